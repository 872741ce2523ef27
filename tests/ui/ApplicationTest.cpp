// The application's event fetch (idle hook, waiting, the status line's keys, the right button),
// its palettes per screen mode and what it leaves on the screen.
#include "UiTestSupport.h"

#include "ui/Controls.h"

#include <vector>

namespace {

// An application shaped like the gateway: desktop without background over all but the last
// row, hidden menu bar, hidden status line with "F1 - Help" for contexts 0..9999.
class ShellApplication : public TestApplication {
  public:
    // The desktop stops one row short of the screen, leaving the bottom row to the status line,
    // and draws no background of its own.
    std::unique_ptr<Desktop> InitDesktop(const Rect&) override {
        return std::make_unique<Desktop>(Rect(0, 0, Size().x, Size().y - 1),
                                         DesktopBackground::None);
    }
    std::unique_ptr<MenuBar> InitMenuBar(const Rect& bounds) override {
        auto bar = std::make_unique<MenuBar>(bounds);
        bar->Hide();
        return bar;
    }
    // One definition covers help contexts 0 to 9999 and binds F1 to cmHelp; the line starts hidden
    // but keeps its key binding.
    std::unique_ptr<StatusLine> InitStatusLine(const Rect& bounds) override {
        StatusDef def;
        def.minContext = 0;
        def.maxContext = 9999;
        def.items.push_back({"F1 - Help", KeyF1, cmHelp});
        auto line = std::make_unique<StatusLine>(bounds, std::vector<StatusDef>{def});
        line->Hide();
        return line;
    }
};

class ApplicationTest : public UiTest {
  protected:
    // The fixture's application is released before the shell is built and initialised, so the two
    // never exist at once.
    void UseShell() {
        app.reset();
        auto shell = std::make_unique<ShellApplication>();
        shell->Init();
        app = std::move(shell);
    }
    Event Fetch() {
        Event event;
        app->GetEvent(event);
        return event;
    }
};

TEST_F(ApplicationTest, FetchRunsTheIdleHookOnlyWhenNothingWaitsAndThenWaits) {
    // Queued in this order: one program event, then two keys from the terminal.
    app->PutEvent(Event::Message(EventKind::Command, cmYes));
    terminal.PushKey('a');
    terminal.PushKey(KeyEnter);
    uint64_t start = clock->MonotonicMs();

    struct Expected {
        const char* label;
        EventKind what;
        uint16_t code; // command or key
        int idleCount;
    } steps[] = {
        {"a queued program event comes first", EventKind::Command, cmYes, 0},
        {"then the keyboard, in order", EventKind::KeyDown, 'a', 0},
        {"second key", EventKind::KeyDown, KeyEnter, 0},
        {"nothing left: idle hook, empty event", EventKind::Nothing, 0, 1},
        {"still nothing: idle again", EventKind::Nothing, 0, 2},
    };
    for (const Expected& step : steps) {
        Event event = Fetch();
        EXPECT_EQ(event.what, step.what) << step.label;
        if (step.what == EventKind::Command) {
            EXPECT_EQ(event.command, step.code) << step.label;
        }
        if (step.what == EventKind::KeyDown) {
            EXPECT_EQ(event.keyCode, step.code) << step.label;
        }
        // idleCount stays 0 while anything waits; each fetch that finds nothing runs the hook once
        // more.
        EXPECT_EQ(app->idleCount, step.idleCount) << step.label;
        if (step.idleCount == 0) {
            // With the fake clock, an unchanged time proves the fetch returned without waiting.
            EXPECT_EQ(clock->MonotonicMs(), start) << step.label << ": no wait while events wait";
        }
    }
    // Each idle pass waited for activity (on the fake clock: moved it on) instead of spinning.
    EXPECT_GE(clock->MonotonicMs(), start + 2);
}

TEST_F(ApplicationTest, IdleHookThatPostsAnEventSkipsTheWait) {
    // The hook posts a command during the idle pass; that fetch still returns Nothing but skips
    // the wait, leaving the clock unchanged, and the next fetch returns the command.
    app->onIdle = [&] { app->PutEvent(Event::Message(EventKind::Command, cmNo)); };
    uint64_t start = clock->MonotonicMs();
    EXPECT_EQ(Fetch().what, EventKind::Nothing);
    EXPECT_EQ(clock->MonotonicMs(), start);
    Event posted = Fetch();
    EXPECT_EQ(posted.what, EventKind::Command);
    EXPECT_EQ(posted.command, cmNo);
}

TEST_F(ApplicationTest, HiddenStatusLineStillTurnsItsKeyIntoTheHelpCommand) {
    UseShell();
    ASSERT_FALSE(app->GetStatusLine()->Visible());
    struct Case {
        const char* label;
        uint16_t helpContext;
        uint16_t key;
        EventKind what;
        uint16_t command;
    } cases[] = {
        {"F1 in context 0", 0, KeyF1, EventKind::Command, cmHelp},
        {"F1 in context 9999", 9999, KeyF1, EventKind::Command, cmHelp},
        {"F1 outside the definition stays a key", 10000, KeyF1, EventKind::KeyDown, 0},
        {"another key stays a key", 0, KeyF1 + 0x0100, EventKind::KeyDown, 0},
    };
    for (const Case& c : cases) {
        // Update makes the line pick its definition for the new help context before the key is
        // fetched.
        app->SetHelpCtx(c.helpContext);
        app->GetStatusLine()->Update(app->GetHelpCtx());
        terminal.PushKey(c.key);
        Event event = Fetch();
        EXPECT_EQ(event.what, c.what) << c.label;
        if (c.what == EventKind::Command) {
            EXPECT_EQ(event.command, c.command) << c.label;
        }
    }
}

TEST_F(ApplicationTest, StatusLineOnceShownDrawsItsKeyAndTakesClicks) {
    UseShell();
    // While the line is hidden, no part of its item appears in row 24.
    std::string hidden = Row(24);
    EXPECT_EQ(hidden.find("F1 - Help"), std::string::npos);
    app->GetStatusLine()->Show();
    // The item is drawn with a space on each side, 11 columns; its text takes palette entry 1 of
    // the colour palette.
    EXPECT_EQ(Text(0, 24, 11), " F1 - Help ");
    EXPECT_EQ(Attribute(1, 24), DefaultAppPalette(ScreenMode::Colour)[1]);

    // A left press at column 3 falls inside the item and comes back as its command.
    terminal.PushMouse(InputKind::MouseDown, MouseLeft, 3, 24);
    Event click = Fetch();
    EXPECT_EQ(click.what, EventKind::Command);
    EXPECT_EQ(click.command, cmHelp);
}

TEST_F(ApplicationTest, RightPressIsWaitedOutAndBecomesEsc) {
    terminal.PushMouse(InputKind::MouseDown, MouseRight, 10, 10);
    terminal.PushKey('a'); // typed while the button is held: dropped
    terminal.PushMouse(InputKind::MouseUp, MouseRight, 11, 10);
    terminal.PushKey('b');
    terminal.PushMouse(InputKind::MouseDown, MouseLeft, 5, 5);

    // The press is returned as it came; TurnRightPressIntoEsc then rewrites it to Esc, having used
    // up the key typed while the button was held and the release, so the next fetch gives 'b'.
    Event press = Fetch();
    ASSERT_EQ(press.what, EventKind::MouseDown);
    EXPECT_TRUE(app->TurnRightPressIntoEsc(press));
    EXPECT_EQ(press.what, EventKind::KeyDown);
    EXPECT_EQ(press.keyCode, KeyEsc);

    Event next = Fetch();
    EXPECT_EQ(next.what, EventKind::KeyDown);
    EXPECT_EQ(next.keyCode, 'b');

    Event left = Fetch();
    EXPECT_FALSE(app->TurnRightPressIntoEsc(left)) << "a left press stays what it is";
    EXPECT_EQ(left.what, EventKind::MouseDown);
    EXPECT_EQ(left.where, (Point{5, 5}));
}

// The same dialog is drawn and removed on both desktops; only the cells it covered are compared
// afterwards.
TEST_F(ApplicationTest, DesktopWithoutBackgroundLeavesWhatWasDrawn) {
    struct Case {
        const char* label;
        bool shell;
        std::string expected;
    } cases[] = {
        {"patterned desktop paints over a closed dialog", false, "░░░░"},
        {"desktop without background keeps it", true, "║Hi "},
    };
    for (const Case& c : cases) {
        if (c.shell) {
            UseShell();
        }
        Desktop* desktop = app->GetDesktop();
        Dialog* dialog = desktop->Add(std::make_unique<Dialog>(Rect(0, 2, 20, 8), "Box"));
        dialog->Insert(std::make_unique<StaticText>(Rect(1, 1, 10, 2), "Hi"));
        dialog->Select();
        // Column 0, row 1 of the dialog in screen coordinates: the frame character, then the
        // static text.
        Point origin = dialog->MakeGlobal({0, 1});
        EXPECT_EQ(Text(origin.x, origin.y, 4), "║Hi ") << c.label;
        // Remove hands the dialog back; holding it in gone keeps it alive until the end of the
        // iteration.
        std::unique_ptr<View> gone = desktop->Remove(dialog);
        EXPECT_EQ(Text(origin.x, origin.y, 4), c.expected) << c.label;
    }
}

TEST_F(ApplicationTest, PaletteFollowsTheScreenModeAndAStoredPaletteAfterRedraw) {
    struct Case {
        const char* label;
        ScreenMode mode;
    } cases[] = {
        {"colour", ScreenMode::Colour},
        {"black and white", ScreenMode::BlackWhite},
        {"monochrome", ScreenMode::Monochrome},
    };
    for (const Case& c : cases) {
        // The fixture's application is dropped so the new one draws to this iteration's terminal;
        // ResetAppPalettes clears what an earlier iteration installed.
        app.reset();
        MemoryTerminal screen(80, 25, c.mode);
        ScopedTerminal use(screen);
        ResetAppPalettes();
        auto application = std::make_unique<TestApplication>();
        application->Init();
        application->Render();
        // The desktop pattern shows the first palette entry of the mode.
        EXPECT_EQ(screen.Attribute(10, 10), DefaultAppPalette(c.mode)[0]) << c.label;

        // A stored palette replaces the mode's palette; Redraw shows it everywhere.
        std::string stored(AppPaletteSize, '\x1E');
        // Every entry is 0x1E, so any cell the application draws must show that attribute.
        InstallAppPalette(c.mode, stored);
        application->Redraw();
        application->Render();
        EXPECT_EQ(screen.Attribute(10, 10), 0x1E) << c.label;
        // A far corner cell of the desktop shows the stored palette as well, so Redraw covered the
        // whole area and not just part of it.
        EXPECT_EQ(screen.Attribute(79, 23), 0x1E) << c.label;
        // Released inside the iteration, while this screen is still the current terminal.
        application.reset();
    }
}

} // namespace

namespace {

TEST_F(ApplicationTest, EventFetchDrawsABurstOfChangesOnce) {
    Dialog* dialog = app->GetDesktop()->Add(std::make_unique<Dialog>(Rect(0, 0, 20, 5), "D"));
    auto* text = dialog->Add(std::make_unique<InputLine>(Rect(1, 1, 15, 2), 10));
    Event event;
    terminal.PushKey('k');
    // The first fetch draws the new dialog; presents is the baseline the steps count from.
    app->GetEvent(event); // draws the new dialog
    int presents = terminal.Presents();

    struct Step {
        const char* label;
        uint64_t advanceMs;
        bool change;
        int expectedPresents; // more than before the steps
    } steps[] = {
        {"a change right after drawing waits", 0, true, 0},
        {"still within the interval", Application::RenderIntervalMs - 1, true, 0},
        {"interval over: drawn", 1, false, 1},
        {"nothing changed: nothing drawn", Application::RenderIntervalMs * 3, false, 1},
        {"a change after a quiet spell is drawn at once", 0, true, 2},
    };
    // Each change writes the next number, so steps one, two and five write "1", "2" and "3".
    int changes = 0;
    for (const Step& step : steps) {
        // Trace: two changes within RenderIntervalMs draw nothing, one more millisecond draws "2",
        // three quiet intervals draw nothing, and the change after them, writing "3", is drawn at
        // once.
        clock->Advance(step.advanceMs);
        if (step.change) {
            text->SetText(std::to_string(++changes));
        }
        terminal.PushKey('k'); // an event is waiting: the fetch itself does not wait
        app->GetEvent(event);
        EXPECT_EQ(terminal.Presents() - presents, step.expectedPresents) << step.label;
    }
    // The input line sits at 1,1 inside the dialog at 0,0, so its first character is at 2,2.
    EXPECT_EQ(terminal.Text(2, 2, 1), "3") << "the last change is on the screen";
}

} // namespace

namespace {

TEST_F(ApplicationTest, DisabledCommandsAreAnnouncedWhenIdleAndDisableTheirButtons) {
    Dialog* dialog = app->GetDesktop()->Add(std::make_unique<Dialog>(Rect(0, 0, 30, 6), "C"));
    auto* ok = dialog->Add(std::make_unique<Button>(Rect(2, 2, 12, 4), "OK", cmOK));
    auto* other = dialog->Add(std::make_unique<Button>(Rect(14, 2, 24, 4), "No", cmNo));
    dialog->Select();
    struct Step {
        const char* label;
        std::function<void()> change;
        bool okDisabledBeforeIdle;
        bool okDisabledAfterIdle;
    } steps[] = {
        {"disabling waits for the idle moment", [&] { app->DisableCommand(cmOK); }, false, true},
        {"disabling twice changes nothing", [&] { app->DisableCommand(cmOK); }, true, true},
        {"enabling again", [&] { app->EnableCommand(cmOK); }, true, false},
    };
    for (const Step& step : steps) {
        // Disabling or enabling a command changes a button only in the idle pass of a fetch, not
        // at the call.
        step.change();
        EXPECT_EQ(ok->Disabled(), step.okDisabledBeforeIdle) << step.label;
        Event event;
        app->GetEvent(event); // nothing waits: idle work runs
        EXPECT_EQ(ok->Disabled(), step.okDisabledAfterIdle) << step.label;
        EXPECT_FALSE(other->Disabled()) << step.label;
        // CommandEnabled is checked after the idle pass and must agree with the button's state.
        EXPECT_EQ(app->CommandEnabled(cmOK), !step.okDisabledAfterIdle) << step.label;
    }
    // A disabled button is passed over by the focus.
    app->DisableCommand(cmOK);
    Event event;
    app->GetEvent(event);
    // Clearing the current view lets SelectNext start afresh; it passes over the disabled OK
    // button and lands on the other one.
    dialog->SetCurrent(nullptr);
    dialog->SelectNext(SelectDirection::Forward);
    EXPECT_EQ(dialog->Current(), other);
}

} // namespace
