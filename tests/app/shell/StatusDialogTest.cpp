// The session window: its layout, the engine's broadcasts and how a run ends.
#include "tests/app/shell/ShellFixture.h"

#include "session/DialogLink.h"

#include <vector>

namespace {

TEST_F(ShellTest, EveryPartSitsAtItsBounds) {
    Parameters().SendMail = true;
    Parameters().ReceiveMail = true;
    Session().ReceivedCount = 7;
    bool checked = false;
    const uint16_t ended = Run([&] {
        ReportStatus("Logging in");
        for (char c : std::string("User ID: ")) {
            ShowTerminalChar(static_cast<uint8_t>(c));
        }
        struct Case {
            const char* label;
            int x, y, count;
            std::string text;
        } cases[] = {
            {"Action label", 2, 2, 7, " Action"},
            {"Action field", 19, 2, 32, " Receive & Send E-Mail          "},
            {"sent label and field", 2, 3, 23, " Messages Sent    0    "},
            {"of label and total field", 25, 3, 10, " of  0    "},
            {"received label and field", 2, 4, 23, " Messages Rcvd.   7    "},
            {"Status label", 2, 6, 7, " Status"},
            {"first status line", 3, 7, 12, " Logging in "},
            {"Terminal View label", 2, 11, 14, " Terminal View"},
            {"terminal", 3, 12, 10, "User ID:  "},
            {"Cancel button", 35, 21, 8, " Cancel "},
            {"close box", 2, 0, 3, "[■]"},
            {"bottom frame", 0, 23, 3, "╚══"},
            {"status line hidden: last row untouched", 0, 24, 80, std::string(80, ' ')},
        };
        for (const Case& c : cases) {
            EXPECT_EQ(Text(c.x, c.y, c.count), c.text) << c.label;
        }
        EXPECT_NE(Row(0).find(" CORVID - Telvane Gateway for CIS "), std::string::npos) << Row(0);
        StatusDialog* dialog = Running();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->Current(), dialog->StatusList()) << "the list has the focus";
        EXPECT_FALSE(dialog->StatusBar()->Visible()) << "the status scroll bar is hidden";
        checked = true;
        CloseStatusDialog();
    });
    EXPECT_TRUE(checked);
    EXPECT_FALSE(s_runaway);
    EXPECT_EQ(ended, cmOK) << "the engine ends the run with OK";
}

TEST_F(ShellTest, ControlsHaveTheirBoundsAndOnlyCancelTakesTheKeyboard) {
    StatusDialog dialog("MCI");
    EXPECT_EQ(dialog.Title(), "CORVID - Telvane Gateway for MCI");
    EXPECT_EQ(dialog.Bounds(), Rect(0, 0, 80, 24));
    EXPECT_EQ(dialog.Flags(), static_cast<uint8_t>(WindowFlag::Close));
    EXPECT_EQ(Session().SessionState, StateStart) << "creating the window starts the session";
    struct Case {
        const char* label;
        View* view;
        Rect bounds;
        bool disabled;
    } cases[] = {
        {"action field", dialog.ActionField(), Rect(19, 2, 51, 3), true},
        {"sent field", dialog.SentField(), Rect(19, 3, 25, 4), true},
        {"total field", dialog.TotalField(), Rect(29, 3, 35, 4), true},
        {"received field", dialog.ReceivedField(), Rect(19, 4, 25, 5), true},
        {"status scroll bar", dialog.StatusBar(), Rect(77, 7, 78, 11), false},
        {"status list", dialog.StatusList(), Rect(3, 7, 77, 11), true},
        {"terminal", dialog.TerminalPane(), Rect(3, 12, 77, 20), true},
        {"Cancel", dialog.CancelButton(), Rect(35, 21, 45, 23), false},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.view, nullptr) << c.label;
        EXPECT_EQ(c.view->Bounds(), c.bounds) << c.label;
        EXPECT_EQ(c.view->Disabled(), c.disabled) << c.label;
    }
    EXPECT_EQ(dialog.ActionField()->MaxLength(), 30);
    EXPECT_EQ(dialog.SentField()->MaxLength(), 4);
    EXPECT_EQ(dialog.TerminalPane()->BufferSize(), StatusTerminalBuffer);
    EXPECT_TRUE(dialog.TerminalReady());
    EXPECT_EQ(dialog.CancelButton()->Command(), cmCancelSession);
    EXPECT_EQ(dialog.CancelButton()->Flag(), ButtonFlag::Broadcast);
    EXPECT_EQ(dialog.Current(), dialog.CancelButton());
    EXPECT_EQ(dialog.StatusList()->List()->Limit(), 4);
    EXPECT_EQ(dialog.StatusList()->List()->Delta(), 1);
    // The terminal shows in the list's colours of the dialog palette.
    EXPECT_EQ(
        dialog.TerminalPane()->GetPalette(),
        std::string({static_cast<char>(DialogListNormal), static_cast<char>(DialogListSelected)}));
}

TEST_F(ShellTest, ActionTextFollowsTheTwoFlags) {
    struct Case {
        const char* label;
        bool send, receive;
        const char* text;
    } cases[] = {
        {"both", true, true, "Receive & Send E-Mail"},
        {"send only", true, false, "Send E-Mail only"},
        {"receive only", false, true, "Receive E-Mail only"},
        {"neither", false, false, "I'd like to buy a vowel?"},
    };
    for (const Case& c : cases) {
        Parameters().SendMail = c.send;
        Parameters().ReceiveMail = c.receive;
        std::string shown;
        Run([&] {
            shown = Running()->ActionField()->Text();
            CloseStatusDialog();
        });
        EXPECT_EQ(ActionText(), c.text) << c.label;
        EXPECT_EQ(shown, c.text) << c.label << ": the field after cmInitStatus";
    }
}

struct Report {
    bool progress;
    std::string text;
};

std::vector<Report> ManyProgressLines(int count) {
    std::vector<Report> reports{{false, "Downloading"}};
    for (int i = 0; i < count; ++i) {
        reports.push_back({true, std::to_string(i)});
    }
    return reports;
}

TEST_F(ShellTest, StatusListKeepsFourLinesAndReplacesProgressInPlace) {
    struct Case {
        const char* label;
        std::vector<Report> reports;
        std::vector<std::string> shown;
    } cases[] = {
        {"five status lines: the last four",
         {{false, "s1"}, {false, "s2"}, {false, "s3"}, {false, "s4"}, {false, "s5"}},
         {"s2", "s3", "s4", "s5"}},
        {"progress lines follow one another in one line",
         {{false, "Uploading"}, {true, "10%"}, {true, "50%"}, {true, "100%"}},
         {"Uploading", "100%"}},
        {"the next status line comes after the progress line",
         {{false, "Uploading"}, {true, "10%"}, {true, "100%"}, {false, "Sent"}},
         {"Uploading", "100%", "Sent"}},
        {"a second transfer gets a line of its own",
         {{true, "a 10%"}, {true, "a 100%"}, {false, "next"}, {true, "b 5%"}, {true, "b 9%"}},
         {"a 100%", "next", "b 9%"}},
        {"a progress line on a full list pushes the oldest out",
         {{false, "s1"}, {false, "s2"}, {false, "s3"}, {false, "s4"}, {true, "p1"}, {true, "p2"}},
         {"s2", "s3", "s4", "p2"}},
        {"empty texts are not lines", {{false, ""}, {true, ""}, {false, "x"}}, {"x"}},
        {"a long transfer's 300 progress lines stay one line",
         ManyProgressLines(300),
         {"Downloading", "299"}},
    };
    for (const Case& c : cases) {
        const auto plainBefore = static_cast<std::ptrdiff_t>(terminal.PlainLines().size());
        std::vector<std::string> shown;
        std::vector<std::string> drawn;
        Run([&] {
            for (const Report& r : c.reports) {
                if (r.progress) {
                    ShowTransferStatus(r.text);
                } else {
                    ReportStatus(r.text);
                }
            }
            shown = Running()->StatusLines();
            for (int y = 7; y < 11; ++y) {
                drawn.push_back(Text(4, y, 12));
            }
            CloseStatusDialog();
        });
        EXPECT_EQ(shown, c.shown) << c.label;
        // Without a screen every status and progress line is a plain line of its own.
        std::vector<std::string> plain;
        for (const Report& r : c.reports) {
            if (!r.text.empty()) {
                plain.push_back(r.text);
            }
        }
        const std::vector<std::string>& all = terminal.PlainLines();
        EXPECT_EQ(std::vector<std::string>(all.begin() + plainBefore, all.end()), plain) << c.label;
        for (size_t i = 0; i < c.shown.size() && i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].substr(0, c.shown[i].size()), c.shown[i])
                << c.label << ": row " << i << " on the screen";
        }
    }
}

TEST_F(ShellTest, CountersShowSessionCountsAndTotalStaysAtTheStartCount) {
    MessageFolder outgoing;
    outgoing.Count = 3;
    Session().OutFolder = &outgoing;
    std::vector<std::string> seen;
    Run([&] {
        StatusDialog* dialog = Running();
        auto snapshot = [&] {
            seen.push_back(dialog->SentField()->Text() + " of " + dialog->TotalField()->Text() +
                           " / " + dialog->ReceivedField()->Text());
        };
        snapshot();
        Session().SentCount = 1;
        Session().ReceivedCount = 12;
        outgoing.Count = 2; // the sent message left the folder
        RefreshCounters();
        snapshot();
        CloseStatusDialog();
    });
    Session().OutFolder = nullptr;
    EXPECT_EQ(seen, (std::vector<std::string>{"0 of 3 / 0", "1 of 3 / 12"}));
}

TEST_F(ShellTest, TerminalShowsTheCharactersHandedToIt) {
    std::vector<std::string> lines;
    Run([&] {
        for (char c : std::string("Host Name: CIS\r\nUser ID:")) {
            Session().TerminalChar = static_cast<uint8_t>(c);
            BroadcastToDialog(cmTerminalChar);
        }
        lines = Running()->TerminalPane()->Lines();
        CloseStatusDialog();
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"Host Name: CIS", "User ID:"}));
}

struct EndCase {
    const char* label;
    std::function<void(MemoryTerminal&)> input;
    uint16_t expected;
    bool aborted;
};

TEST_F(ShellTest, UserEndsTheRunWithCancelOrFlagsTheAbort) {
    const EndCase cases[] = {
        // Ending the run by cancel also flags the abort, so a waiting step ends at once.
        {"Esc", [](MemoryTerminal& t) { t.PushKey(KeyEsc); }, cmCancel, true},
        {"right click",
         [](MemoryTerminal& t) {
             t.PushMouse(InputKind::MouseDown, MouseRight, 40, 15);
             t.PushMouse(InputKind::MouseUp, MouseRight, 40, 15);
         },
         cmCancel, true},
        {"close box", [](MemoryTerminal& t) { t.PushMouse(InputKind::MouseDown, MouseLeft, 3, 0); },
         cmCancel, true},
        {"Cancel button clicked: abort flagged, the script ends the run",
         [](MemoryTerminal& t) {
             t.PushMouse(InputKind::MouseDown, MouseLeft, 38, 21);
             t.PushMouse(InputKind::MouseUp, MouseLeft, 38, 21);
         },
         cmOK, true},
        {"a request from outside (interrupt, kill) acts as Esc and flags the abort",
         [](MemoryTerminal&) { RequestCancelFromOutside(); }, cmCancel, true},
    };
    for (const EndCase& c : cases) {
        ResetSession();
        InstallScript(ScriptRange::CompuServe, &ScriptStep);
        Session().Host = ScriptHost::CompuServe;
        s_steps = 0;
        s_runaway = false;
        bool pushed = false;
        const uint16_t ended = Run([&] {
            if (!pushed) {
                pushed = true;
                c.input(terminal);
                return;
            }
            // The script notices the abort and ends the run itself.
            if (Session().Aborted) {
                CloseStatusDialog();
            }
        });
        EXPECT_EQ(ended, c.expected) << c.label;
        EXPECT_EQ(Session().Aborted, c.aborted) << c.label;
        if (c.expected == cmCancel) {
            EXPECT_FALSE(s_runaway) << c.label;
        }
        EXPECT_FALSE(CancelRequested()) << c.label << ": the request is used up";
    }
}

TEST_F(ShellTest, BroadcastsOtherThanTheSessionsStopAtTheDialog) {
    bool reachedDesktop = true;
    Run([&] {
        Event event = Event::Message(EventKind::Broadcast, 4321);
        Running()->HandleEvent(event);
        reachedDesktop = event.what != EventKind::Nothing;
        CloseStatusDialog();
    });
    EXPECT_FALSE(reachedDesktop);
}

} // namespace

namespace {

TEST_F(ShellTest, AWindowThatCouldNotBeMadeGivesTheMemoryReportAndCancel) {
    // The script states run from the message box's idle moments too.
    Session().SessionState = CompuServeEntryState;
    std::string shown;
    s_step = [&] {
        if (shown.empty()) {
            shown = Screen();
            terminal.PushKey(KeyEnter);
        }
    };
    const uint16_t ended = ExecuteDialog(nullptr);
    EXPECT_EQ(ended, cmCancel);
    EXPECT_NE(shown.find("No More Memory!"), std::string::npos) << shown;
    EXPECT_FALSE(s_runaway);
}

} // namespace
