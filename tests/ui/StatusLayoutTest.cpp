// A full-screen dialog laid out like the session's status window, on an application shaped like
// the gateway's (desktop without background over all but the last row, hidden menu bar, hidden
// status line with F1, right button as Esc). Shows that the toolkit draws it in place and ends
// or keeps its modal run as the session needs.
#include "UiTestSupport.h"

#include "ui/Controls.h"
#include "ui/ListBox.h"
#include "ui/TerminalView.h"

#include <vector>

namespace {

// Session commands. Cancel is broadcast by the dialog's Cancel button, and end is broadcast from
// the idle hook in the flow test to stand for the engine finishing.
constexpr uint16_t cmSessionEnd = 6005;
constexpr uint16_t cmSessionCancel = 6007;

class GatewayLikeApplication : public TestApplication {
  public:
    // A right mouse press reaches the dialog as Esc. A cmHelp command is counted, shows the hidden
    // status line, and is cleared here so the dialog never sees it and the modal run goes on.
    void GetEvent(Event& event) override {
        TestApplication::GetEvent(event);
        TurnRightPressIntoEsc(event);
        if (event.what == EventKind::Command && event.command == cmHelp) {
            ++helpRequests;
            GetStatusLine()->Show();
            event.Clear();
        }
    }
    // On the 80 x 25 test terminal this gives rows 0 to 23, which the 80 x 24 dialog fills
    // exactly, leaving row 24 to the status line.
    std::unique_ptr<Desktop> InitDesktop(const Rect&) override {
        return std::make_unique<Desktop>(Rect(0, 0, Size().x, Size().y - 1),
                                         DesktopBackground::None);
    }
    std::unique_ptr<MenuBar> InitMenuBar(const Rect& bounds) override {
        auto bar = std::make_unique<MenuBar>(bounds);
        bar->Hide();
        return bar;
    }
    std::unique_ptr<StatusLine> InitStatusLine(const Rect& bounds) override {
        // The single item binds F1 to cmHelp. The F1 flow case expects the key to arrive as cmHelp
        // even while this line is hidden.
        StatusDef def{0, 9999, {{"F1 - Help", KeyF1, cmHelp}}};
        auto line = std::make_unique<StatusLine>(bounds, std::vector<StatusDef>{def});
        line->Hide();
        return line;
    }
    int helpRequests = 0;
};

class StatusLikeDialog : public Dialog {
  public:
    StatusLikeDialog() : Dialog(Rect(0, 0, 80, 24), "Gateway for CIS") {
        // Only the close flag is set; the layout test expects no move or resize icons on the right
        // of the top frame.
        SetFlags(static_cast<uint8_t>(WindowFlag::Close));
        action = Field(Rect(19, 2, 51, 3), 30, "Action", Rect(2, 2, 9, 3));
        sent = Field(Rect(19, 3, 25, 4), 4, "Messages Sent", Rect(2, 3, 16, 4));
        total = Field(Rect(29, 3, 35, 4), 4, "of", Rect(25, 3, 28, 4));
        received = Field(Rect(19, 4, 25, 5), 4, "Messages Rcvd.", Rect(2, 4, 17, 5));
        statusBar = Add(std::make_unique<ScrollBar>(Rect(77, 7, 78, 11)));
        list = Add(std::make_unique<ListBox>(Rect(3, 7, 77, 11), statusBar));
        // Both the list and the terminal view below are disabled, like the input fields, so that
        // the Cancel button is the only view left to take the focus.
        list->NewList(std::make_unique<TextCollection>(4, 1));
        list->SetState(ViewState::Disabled, true);
        Insert(std::make_unique<Label>(Rect(2, 6, 9, 7), "Status", list));
        auto* vertical = Add(std::make_unique<ScrollBar>(Rect(77, 12, 78, 20)));
        auto* horizontal = Add(std::make_unique<ScrollBar>(Rect(3, 20, 77, 21)));
        terminal =
            Add(std::make_unique<TerminalView>(Rect(3, 12, 77, 20), horizontal, vertical, 1024));
        terminal->SetState(ViewState::Disabled, true);
        Insert(std::make_unique<Label>(Rect(2, 11, 16, 12), "Terminal View", terminal));
        // With the broadcast flag, pressing the button broadcasts cmSessionCancel instead of
        // ending the modal run; HandleEvent turns that broadcast into the aborted flag.
        cancel = Add(std::make_unique<Button>(Rect(35, 21, 45, 23), "Cancel", cmSessionCancel,
                                              ButtonFlag::Broadcast));
        // Every other selectable view is disabled, so this lands on Cancel, as the layout test
        // checks.
        SelectNext(SelectDirection::Forward);
    }

    // The dialog handles the event first; any broadcast still present afterwards is then taken
    // here. Cancel only sets aborted and leaves the run going. End finishes the run with cmOK.
    // Either way the broadcast is cleared as handled by this dialog, and the return is true once
    // the event is consumed.
    bool HandleEvent(Event& event) override {
        Dialog::HandleEvent(event);
        if (event.what == EventKind::Broadcast) {
            if (event.command == cmSessionCancel) {
                aborted = true;
            } else if (event.command == cmSessionEnd) {
                EndModal(cmOK);
            }
            event.Clear(this);
        }
        return event.what == EventKind::Nothing;
    }

    InputLine* action = nullptr;
    InputLine* sent = nullptr;
    InputLine* total = nullptr;
    InputLine* received = nullptr;
    ScrollBar* statusBar = nullptr;
    ListBox* list = nullptr;
    TerminalView* terminal = nullptr;
    Button* cancel = nullptr;
    bool aborted = false;

  private:
    // Adds a disabled input line and inserts its label linked to it. The dialog owns both, and the
    // returned pointer is kept for the tests to fill in the text.
    InputLine* Field(const Rect& bounds, int length, const char* label, const Rect& labelBounds) {
        auto* field = Add(std::make_unique<InputLine>(bounds, length));
        field->SetState(ViewState::Disabled, true);
        Insert(std::make_unique<Label>(labelBounds, label, field));
        return field;
    }
};

class StatusLayoutTest : public UiTest {
  protected:
    // The plain application built by UiTest::SetUp is destroyed before the gateway-shaped one is
    // built, so the two never exist together. shell keeps a typed pointer for helpRequests, while
    // app keeps ownership.
    void SetUp() override {
        UiTest::SetUp();
        app.reset();
        auto gateway = std::make_unique<GatewayLikeApplication>();
        gateway->Init();
        shell = gateway.get();
        app = std::move(gateway);
    }
    GatewayLikeApplication* shell = nullptr;
};

TEST_F(StatusLayoutTest, DrawsEveryPartInItsPlace) {
    // The raw pointer stays usable after ownership moves to the desktop at the Insert below.
    auto owned = std::make_unique<StatusLikeDialog>();
    StatusLikeDialog* dialog = owned.get();
    dialog->action->SetText("Receive & Send E-Mail");
    dialog->sent->SetText("0");
    dialog->total->SetText("3");
    dialog->received->SetText("12");
    for (const char* line : {"Logging in", "Sending 1 of 3"}) {
        dialog->list->List()->Insert(line);
    }
    // The range is set to the item count, 2, so both status lines are shown.
    dialog->list->SetRange(dialog->list->List()->Count());
    // CR LF ends the first line, so "Password: " stays as the current line on the row below.
    dialog->terminal->Write("User ID: 70000,1\r\nPassword: ");
    app->GetDesktop()->Insert(std::move(owned));
    dialog->Select();

    struct Case {
        const char* label;
        int x, y, count;
        std::string text;
    } cases[] = {
        {"title centred in the top frame", 31, 0, 17, " Gateway for CIS "},
        {"close box", 2, 0, 3, "[■]"},
        {"no move or resize icons on the right", 74, 0, 6, "═════╗"},
        {"Action label", 2, 2, 7, " Action"},
        {"Action field", 19, 2, 32, " Receive & Send E-Mail          "},
        {"sent label and field", 2, 3, 23, " Messages Sent    0    "},
        {"of label and total", 25, 3, 10, " of  3    "},
        {"received", 2, 4, 23, " Messages Rcvd.   12   "},
        {"Status label", 2, 6, 7, " Status"},
        {"first status line", 3, 7, 12, " Logging in "},
        {"second status line", 3, 8, 16, " Sending 1 of 3 "},
        {"status scroll bar top", 77, 7, 1, "▲"},
        {"Terminal View label", 2, 11, 14, " Terminal View"},
        {"terminal first line", 3, 12, 17, "User ID: 70000,1 "},
        {"terminal current line", 3, 13, 11, "Password:  "},
        {"terminal vertical bar", 77, 19, 1, "▼"},
        {"terminal horizontal bar ends", 3, 20, 1, "◄"},
        {"Cancel button", 35, 21, 10, " Cancel  ▄"},
        {"Cancel shadow", 35, 22, 10, " ▀▀▀▀▀▀▀▀▀"},
        {"bottom frame", 0, 23, 3, "╚══"},
        {"status line hidden: last row untouched", 0, 24, 10, "          "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(c.x, c.y, c.count), c.text) << c.label;
    }
    EXPECT_EQ(dialog->Current(), dialog->cancel) << "only the button takes the focus";
    // Column 37 lies inside the focused Cancel button, so its cell must carry the palette entry
    // for a selected dialog button.
    EXPECT_EQ(Attribute(37, 21),
              DefaultAppPalette(ScreenMode::Colour)[32 + DialogButtonSelected - 2]);
}

// input queues terminal events before the run starts; expected is the command ExecuteDialog
// returns; aborted is the dialog's flag as last seen on an idle pass.
struct FlowCase {
    const char* label;
    std::function<void(MemoryTerminal&, Application&)> input;
    // Sent by the engine on the idle pass after the input has been read.
    bool engineEnds;
    uint16_t expected;
    bool aborted;
    int helpRequests;
};

TEST_F(StatusLayoutTest, UserAndEngineEndTheRunAsTheSessionNeeds) {
    std::vector<FlowCase> cases = {
        {"Esc cancels", [](MemoryTerminal& t, Application&) { t.PushKey(KeyEsc); }, false, cmCancel,
         false, 0},
        {"a right click cancels",
         [](MemoryTerminal& t, Application&) {
             t.PushMouse(InputKind::MouseDown, MouseRight, 40, 15);
             t.PushMouse(InputKind::MouseUp, MouseRight, 40, 15);
         },
         false, cmCancel, false, 0},
        {"the close box cancels",
         [](MemoryTerminal& t, Application&) {
             t.PushMouse(InputKind::MouseDown, MouseLeft, 3, 0);
         },
         false, cmCancel, false, 0},
        {"the Cancel button only flags the abort; the engine ends the run",
         [](MemoryTerminal& t, Application&) {
             t.PushMouse(InputKind::MouseDown, MouseLeft, 38, 21);
             t.PushMouse(InputKind::MouseUp, MouseLeft, 38, 21);
         },
         true, cmOK, true, 0},
        {"Enter on the focused Cancel button does the same",
         [](MemoryTerminal& t, Application&) { t.PushKey(KeyEnter); }, true, cmOK, true, 0},
        {"F1 asks for help and the run goes on",
         [](MemoryTerminal& t, Application&) { t.PushKey(KeyF1); }, true, cmOK, false, 1},
        {"clicks on disabled fields do nothing",
         [](MemoryTerminal& t, Application&) {
             t.PushMouse(InputKind::MouseDown, MouseLeft, 25, 2);
             t.PushMouse(InputKind::MouseUp, MouseLeft, 25, 2);
             t.PushKey(KeyTab);
         },
         true, cmOK, false, 0},
    };
    // shell is shared by every case, so its counters and idle hook are reset for each fresh
    // dialog.
    for (const FlowCase& c : cases) {
        auto dialog = std::make_unique<StatusLikeDialog>();
        StatusLikeDialog* running = dialog.get();
        bool aborted = false;
        shell->helpRequests = 0;
        shell->idleCount = 0;
        // aborted is sampled on each idle pass rather than after the run, because the dialog is
        // handed over to ExecuteDialog.
        shell->onIdle = [&] {
            aborted = running->aborted;
            // The end broadcast goes once, on the first idle pass, to the desktop's current view,
            // which is the running dialog. Cases that must end by cancelling never get it. A run
            // that nothing ends is stopped by the idle limit with cmRunaway, which fails the
            // expected-command check.
            if (c.engineEnds && shell->idleCount == 1) {
                Message(shell->GetDesktop()->Current(), EventKind::Broadcast, cmSessionEnd);
            }
        };
        c.input(terminal, *app);
        uint16_t command = app->ExecuteDialog(std::move(dialog));
        EXPECT_EQ(command, c.expected) << c.label;
        EXPECT_EQ(aborted, c.aborted) << c.label;
        EXPECT_EQ(shell->helpRequests, c.helpRequests) << c.label;
        // Only mouse releases may remain. A right press becomes Esc and ends the run before its
        // release is read, and the release is left in the queue.
        TerminalInput left;
        while (terminal.PollInput(left)) {
            EXPECT_EQ(left.kind, InputKind::MouseUp) << c.label << ": input left unread";
        }
    }
    // The F1 case showed the status line, and nothing hides it again before this check on the last
    // row.
    EXPECT_EQ(Text(0, 24, 11), " F1 - Help ") << "shown once help was asked for, and stays";
}

} // namespace
