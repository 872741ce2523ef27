// Dialogs drawn on an in-memory screen, run modally, ended by commands, and reached by
// broadcasts.
#include "UiTestSupport.h"

#include "ui/Controls.h"
#include "ui/MessageBox.h"

#include <vector>

namespace {

// Commands from 6000 upward are the ones ProbeDialog records; cmProbeCancel is also the Cancel
// button's command.
constexpr uint16_t cmProbeStatus = 6002;
constexpr uint16_t cmProbeEnd = 6005;
constexpr uint16_t cmProbeCancel = 6007;

// Returns count copies of piece joined together, or an empty string when count is zero or
// negative.
std::string Repeat(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// Application entries are 1-based and the array is 0-based, so dialog index 1 reads element 31
// (entry 32), and index 2 reads element 32. Only the Colour palette is used.
uint8_t DialogAttribute(uint8_t dialogIndex) {
    // The dialog palette sits at application entries 32..63.
    return DefaultAppPalette(ScreenMode::Colour)[static_cast<size_t>(32 + dialogIndex - 2)];
}

// A dialog that records the broadcasts it gets and ends its run on cmProbeEnd.
class ProbeDialog : public Dialog {
  public:
    using Dialog::Dialog;
    // The base dialog handles the event first, so a probe broadcast is recorded only if it is
    // still a broadcast afterwards. cmProbeEnd then ends the modal run with cmOK. Otherwise the
    // result is true only when the base dialog consumed the event, leaving it as Nothing.
    bool HandleEvent(Event& event) override {
        Dialog::HandleEvent(event);
        if (event.what == EventKind::Broadcast && event.command >= 6000) {
            received.push_back(event.command);
            if (event.command == cmProbeEnd) {
                EndModal(cmOK);
            }
            return Handled(event, this);
        }
        return event.what == EventKind::Nothing;
    }
    // Probe commands in the order they arrived.
    std::vector<uint16_t> received;
};

// A 40 x 10 dialog: a label linked to an input line, a disabled input line, OK (default) and
// Cancel buttons.
struct SampleDialog {
    // The unique_ptr owns the dialog until a test moves it to the desktop or into ExecuteDialog;
    // the raw control pointers stay valid because the dialog owns the controls.
    std::unique_ptr<ProbeDialog> dialog = std::make_unique<ProbeDialog>(Rect(0, 0, 40, 10), "Test");
    InputLine* name = nullptr;
    InputLine* count = nullptr;
    Label* nameLabel = nullptr;
    Button* ok = nullptr;
    Button* cancel = nullptr;

    SampleDialog() {
        // Insertion order is the Tab order: name, label, count, OK, Cancel. The label is linked to
        // name and lights up while name has the focus.
        name = dialog->Add(std::make_unique<InputLine>(Rect(12, 2, 24, 3), 10));
        nameLabel = dialog->Add(std::make_unique<Label>(Rect(2, 2, 9, 3), "Action", name));
        count = dialog->Add(std::make_unique<InputLine>(Rect(12, 3, 18, 4), 4));
        // Disabled, so Tab skips it; the data test enables it again.
        count->SetState(ViewState::Disabled, true);
        // The tildes mark K as the shortcut letter, drawn in the shortcut colour. Default makes
        // Enter press this button even while an input line has the focus.
        ok = dialog->Add(
            std::make_unique<Button>(Rect(8, 6, 18, 8), "O~K~", cmOK, ButtonFlag::Default));
        // With the Broadcast flag, pressing Cancel sends cmProbeCancel to the dialog as a
        // broadcast instead of ending the run, as the broadcast test shows.
        cancel = dialog->Add(std::make_unique<Button>(Rect(20, 6, 30, 8), "Cancel", cmProbeCancel,
                                                      ButtonFlag::Broadcast));
        // Moving forward from no current view gives the focus to the first selectable, enabled
        // control, which is name.
        dialog->SelectNext(SelectDirection::Forward);
    }
};

class DialogTest : public UiTest {};

TEST_F(DialogTest, DrawsFrameTitleCloseBoxLabelsFieldsAndButtons) {
    SampleDialog sample;
    sample.name->SetText("Hello");
    sample.count->SetText("12345"); // cut to 4
    // After the move, sample.dialog is empty and the desktop owns the dialog.
    ProbeDialog* dialog = app->GetDesktop()->Add(std::move(sample.dialog));
    dialog->Select();

    // The desktop starts on row 1, below the menu bar.
    EXPECT_EQ(Text(0, 1, 40), "╔═[■]" + Repeat("═", 12) + " Test " + Repeat("═", 16) + "╗");
    // Row 3 is dialog row 2. The field text starts at column 13, one past the field's arrow column
    // at 12. The widths add up as 1 + 2 + 6 + 4 + 5 + 21 + 1 = 40.
    EXPECT_EQ(Text(0, 3, 40), "║  Action    Hello" + Repeat(" ", 21) + "║");
    EXPECT_EQ(Text(12, 4, 6), " 1234 ");
    // Each button is ten columns wide, and its last column holds the shadow; the row below holds
    // the shadow shifted one column right.
    EXPECT_EQ(Text(8, 7, 22), "   OK    ▄   Cancel  ▄");
    EXPECT_EQ(Text(8, 8, 22), " ▀▀▀▀▀▀▀▀▀   ▀▀▀▀▀▀▀▀▀");
    EXPECT_EQ(Text(0, 10, 40), "╚" + Repeat("═", 38) + "╝");
    // Column 40 is the first column right of the 40-wide dialog.
    EXPECT_EQ(Text(40, 3, 1), "░") << "the desktop pattern shows beside the dialog";
}

TEST_F(DialogTest, ColoursComeThroughTheDialogPalette) {
    SampleDialog sample;
    ProbeDialog* dialog = app->GetDesktop()->Add(std::move(sample.dialog));
    dialog->Select();
    // The coordinates are screen positions. (3,1) is the mark inside "[■]". (12,7) is the K of
    // "OK", since the button face starts at column 8 with three blanks before "OK". (10,7) is a
    // blank inside the default button's face.
    struct Case {
        const char* label;
        int x, y;
        uint8_t dialogIndex;
    } cases[] = {
        {"active frame", 0, 1, DialogFrameActive},
        {"close box mark", 3, 1, DialogFrameIcons},
        {"label of the focused field", 3, 3, DialogLabelSelected},
        {"focused input line", 13, 3, DialogInputNormal},
        {"default button", 10, 7, DialogButtonDefault},
        {"button shortcut letter", 12, 7, DialogButtonShortcut},
        {"other button", 22, 7, DialogButtonNormal},
        {"button shadow", 9, 8, DialogButtonShadow},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Attribute(c.x, c.y), DialogAttribute(c.dialogIndex)) << c.label;
    }
}

TEST_F(DialogTest, FocusSkipsDisabledControlsAndLabelFollowsItsLink) {
    SampleDialog sample;
    ProbeDialog* dialog = app->GetDesktop()->Add(std::move(sample.dialog));
    dialog->Select();
    // The first selectable, enabled control in insertion order.
    EXPECT_EQ(dialog->Current(), sample.name);
    // The label is lit because its linked field holds the focus.
    EXPECT_TRUE(sample.nameLabel->Lit());
    EXPECT_EQ(Attribute(3, 3), DialogAttribute(DialogLabelSelected));

    struct Step {
        const char* label;
        uint16_t key;
        View* expected;
    };
    std::vector<Step> steps = {
        {"Tab skips the disabled field", KeyTab, sample.ok},
        {"Tab to Cancel", KeyTab, sample.cancel},
        {"Tab wraps to the first field", KeyTab, sample.name},
        {"Shift-Tab wraps back", KeyShiftTab, sample.cancel},
    };
    for (const Step& step : steps) {
        Event key = Event::Key(step.key);
        dialog->HandleEvent(key);
        EXPECT_EQ(dialog->Current(), step.expected) << step.label;
    }
    // Once the focus is on Cancel, the linked field no longer has it, so the label goes dark.
    EXPECT_FALSE(sample.nameLabel->Lit());
}

// One modal run per row: the input that ends it, and the command it ends with.
struct EndCase {
    const char* label;
    std::function<void(MemoryTerminal&, Application&)> input;
    uint16_t expected;
};

// Every case builds a new SampleDialog because ExecuteDialog takes ownership of the dialog.
TEST_F(DialogTest, ModalRunEndsWithTheCommandOfItsInput) {
    // The dialog is placed at the desktop's top left: screen row = dialog row + 1.
    std::vector<EndCase> cases = {
        {"Esc cancels", [](MemoryTerminal& t, Application&) { t.PushKey(KeyEsc); }, cmCancel},
        {"Enter presses the default button",
         [](MemoryTerminal& t, Application&) {
             t.PushKey(KeyTab); // focus on OK, Enter presses it
             t.PushKey(KeyEnter);
         },
         cmOK},
        {"Enter in a field presses the default button",
         [](MemoryTerminal& t, Application&) { t.PushKey(KeyEnter); }, cmOK},
        {"click on the close box",
         [](MemoryTerminal& t, Application&) {
             // The close box mark is at dialog (3,0), which is screen (3,1).
             t.PushMouse(InputKind::MouseDown, MouseLeft, 3, 1);
             t.PushMouse(InputKind::MouseUp, MouseLeft, 3, 1);
         },
         cmCancel},
        {"click on OK",
         [](MemoryTerminal& t, Application&) {
             // OK's face row is dialog row 6, so screen row 7.
             t.PushMouse(InputKind::MouseDown, MouseLeft, 10, 7);
             t.PushMouse(InputKind::MouseUp, MouseLeft, 10, 7);
         },
         cmOK},
        {"a command event put by the program",
         [](MemoryTerminal&, Application& a) {
             // A command event waiting in the queue ends the run with its own code, here one that
             // no button has.
             a.PutEvent(Event::Message(EventKind::Command, cmYes));
         },
         cmYes},
        {"release away from the button does not press it",
         [](MemoryTerminal& t, Application&) {
             // The press is on OK but the release is at (35,3), off the button, so OK is not
             // pressed and only the later Esc ends the run.
             t.PushMouse(InputKind::MouseDown, MouseLeft, 10, 7);
             t.PushMouse(InputKind::MouseUp, MouseLeft, 35, 3);
             t.PushKey(KeyEsc);
         },
         cmCancel},
    };
    for (const EndCase& c : cases) {
        SampleDialog sample;
        c.input(terminal, *app);
        uint16_t command = app->ExecuteDialog(std::move(sample.dialog));
        EXPECT_EQ(command, c.expected) << c.label;
        // Nothing but a button release may be left: the run ended at the expected input.
        TerminalInput left;
        // Any input still queued must be a mouse release. For example, the close box run ends on
        // the press, which leaves its release behind.
        while (terminal.PollInput(left)) {
            EXPECT_EQ(left.kind, InputKind::MouseUp) << c.label;
        }
    }
}

TEST_F(DialogTest, BroadcastButtonAndBroadcastsToTheFocusedViewReachTheDialog) {
    SampleDialog sample;
    // The raw pointer stays usable after the move because ExecuteDialog keeps the dialog alive
    // until the run returns.
    ProbeDialog* probe = sample.dialog.get();
    std::vector<uint16_t> seen;
    // Like a program that reports to whatever view has the desktop's focus while idle.
    app->onIdle = [&] {
        // During the run, the desktop's current view is the dialog being executed, so the
        // broadcasts reach the probe.
        View* focused = app->GetDesktop()->Current();
        if (app->idleCount == 2) {
            Message(focused, EventKind::Broadcast, cmProbeStatus);
        }
        // received is copied before cmProbeEnd is sent, so seen holds only what arrived earlier:
        // the Cancel click's broadcast and the status broadcast.
        if (app->idleCount == 3) {
            seen = probe->received;
            Message(focused, EventKind::Broadcast, cmProbeEnd);
        }
    };
    // Cancel is a broadcasting button: clicking it must not end the run.
    terminal.PushMouse(InputKind::MouseDown, MouseLeft, 22, 7);
    terminal.PushMouse(InputKind::MouseUp, MouseLeft, 22, 7);
    uint16_t command = app->ExecuteDialog(std::move(sample.dialog));
    // cmOK comes from ProbeDialog ending the run on cmProbeEnd, not from any button.
    EXPECT_EQ(command, cmOK);
    EXPECT_EQ(seen, (std::vector<uint16_t>{cmProbeCancel, cmProbeStatus}));
}

TEST_F(DialogTest, ExecuteDialogFillsAndReadsBackData) {
    struct Case {
        const char* label;
        std::vector<uint16_t> keys;
        std::vector<std::string> expected;
    } cases[] = {
        {"typed text is read back on OK", {'x', 'y', KeyEnter}, {"abcxy", "de"}},
        {"backspace edits", {KeyBackspace, KeyBackspace, KeyEnter}, {"a", "de"}},
        {"a field holds no more than its length",
         {'1', '2', '3', '4', '5', '6', '7', '8', KeyEnter},
         {"abc1234567", "de"}},
        {"cancel leaves the data alone", {'x', KeyEsc}, {"abc", "de"}},
    };
    for (const Case& c : cases) {
        SampleDialog sample;
        sample.count->SetState(ViewState::Disabled, false);
        // One string for each input line in insertion order, name then count; the label and
        // buttons take none. The cursor starts at the end, so "abc" plus "xy" gives "abcxy". With
        // the name field's length of 10, the characters '1'..'7' fit and '8' is refused.
        std::vector<std::string> data = {"abc", "de"};
        for (uint16_t key : c.keys) {
            terminal.PushKey(key);
        }
        app->ExecuteDialog(std::move(sample.dialog), &data);
        EXPECT_EQ(data, c.expected) << c.label;
    }
}

TEST_F(DialogTest, ExecuteDialogWithoutADialogReportsOutOfMemory) {
    struct CountingApplication : TestApplication {
        void OutOfMemory() override { ++reports; }
        int reports = 0;
    };
    // The fixture's application is released before another one is created and initialised.
    app.reset();
    auto counting = std::make_unique<CountingApplication>();
    counting->Init();
    // A null dialog returns cmCancel and reports exactly one out-of-memory condition.
    EXPECT_EQ(counting->ExecuteDialog(nullptr), cmCancel);
    EXPECT_EQ(counting->reports, 1);
}

TEST_F(DialogTest, MessageBoxShowsItsTextAndReturnsTheChosenButton) {
    struct Case {
        const char* label;
        uint16_t buttons;
        std::vector<uint16_t> keys;
        uint16_t expected;
    } cases[] = {
        {"OK by Enter", MessageOK, {KeyEnter}, cmOK},
        {"Esc cancels", MessageOK, {KeyEsc}, cmCancel},
        {"Yes is the default of Yes/No", MessageYes | MessageNo, {KeyEnter}, cmYes},
        {"Tab to No", MessageYes | MessageNo, {KeyTab, KeyEnter}, cmNo},
    };
    for (const Case& c : cases) {
        // The keys are queued before MessageBox runs its own modal loop, which reads them. For
        // Yes/No, Yes is the default, and Tab moves the focus to No.
        for (uint16_t key : c.keys) {
            terminal.PushKey(key);
        }
        EXPECT_EQ(MessageBox("No More Memory!", MessageKind::Error, c.buttons), c.expected)
            << c.label;
    }
    // The 40 x 9 box is centred on the 23-row desktop (rows 1..23): screen rows 8..16.
    std::string title;
    std::string text;
    // Rows 8 and 10 hold the box's top frame with its title and the first row of its text,
    // captured while the box is on screen.
    app->onIdle = [&] {
        title = Row(8);
        text = Row(10);
    };
    app->idleCount = 0;
    app->idleLimit = 1;
    MessageBox("No More Memory!", MessageKind::Error);
    EXPECT_NE(title.find(" Error "), std::string::npos) << title;
    EXPECT_NE(text.find("No More Memory!"), std::string::npos) << text;
}

} // namespace
