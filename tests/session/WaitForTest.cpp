// Receiving into the capture buffer and waiting for prompts, over a real port with a fake clock.
#include "tests/session/EngineFixture.h"

#include "session/DialogLink.h"
#include "session/Primitives.h"

namespace {

using WaitForTestF = EngineTest;

TEST_F(WaitForTestF, FindsPromptsWithoutRegardToCaseOrTimesOutAfterItsSeconds) {
    struct Row {
        const char* label;
        std::string received;
        std::string prompt;
        uint16_t seconds;
        bool found;
    };
    const Row rows[] = {
        {"prompt waiting", "CompuServe\r\nUSER ID:", "USER ID:", 120, true},
        {"lower-case prompt matches", "\r\nuser id:", "USER ID:", 120, true},
        {"lower-case text matches an upper-case prompt", "HOST NAME:", "host name:", 120, true},
        {"other text times out", "PASSWORD:", "USER ID:", 120, false},
        {"silence times out", "", "USER ID:", 120, false},
        {"short wait times out", "", "MAIL!", 2, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearCapture();
        Receive(row.received);
        TickTimer since;
        StartTimer(since, 0);
        EXPECT_EQ(WaitFor(row.prompt, row.seconds), row.found);
        const int32_t ticks = ElapsedTicks(since);
        if (row.found) {
            EXPECT_LE(ticks, 1) << "a waiting prompt is found at once";
        } else {
            // The timer has expired once the tick count has passed its length.
            EXPECT_GT(ticks, SecsToTicks(row.seconds));
            EXPECT_LE(ticks, SecsToTicks(row.seconds) + 2);
        }
        EXPECT_FALSE(Session().Aborted);
    }
}

TEST_F(WaitForTestF, HundredTwentySecondsOfSilenceIs2184Ticks) {
    TickTimer since;
    StartTimer(since, 0);
    EXPECT_FALSE(WaitFor("USER ID:", 120));
    EXPECT_GE(ElapsedTicks(since), 2185);
    EXPECT_LE(ElapsedTicks(since), 2186);
}

TEST_F(WaitForTestF, ZeroSecondsTestsTheCaptureWithoutReceiving) {
    Receive("MAIL!");
    ClearCapture();
    EXPECT_FALSE(WaitFor("MAIL!", 0)) << "the prompt is still in the port";
    EXPECT_EQ(m_port->InputCount(), 5u);
    EXPECT_TRUE(WaitFor("mail!", 5));
    EXPECT_TRUE(WaitFor("MAIL!", 0)) << "a match does not clear the capture";
    ClearCapture();
    EXPECT_FALSE(WaitFor("MAIL!", 0));
}

TEST_F(WaitForTestF, CaptureHoldsTheLast254Characters) {
    const std::string prompt = "USER ID:";
    struct Row {
        const char* label;
        std::size_t after; // characters received after the prompt
        bool found;
    };
    const Row rows[] = {
        {"prompt at the end", 0, true},
        {"prompt fills the window's start", CaptureLimit - 1 - prompt.size(), true},
        {"first letter dropped", CaptureLimit - prompt.size(), false},
        {"far out of the window", 1000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearCapture();
        Receive(std::string(300, '.') + prompt + std::string(row.after, 'x'));
        while (ReceiveChar()) {
        }
        EXPECT_EQ(Session().CaptureBuffer.size(), CaptureLimit - 1);
        EXPECT_EQ(WaitFor(prompt, 0), row.found);
    }
}

TEST_F(WaitForTestF, PromptArrivingInPiecesAcrossPassesIsFound) {
    EngineTestApp& app = (StartApplication(), *m_app);
    const uint64_t start = NowMs();
    const std::string pieces[] = {"Enter user", " i", "d:"};
    std::size_t next = 0;
    app.onIdle = [&] {
        // A piece every ten seconds of silence.
        if (next < 3 && NowMs() - start >= 10000 * (next + 1)) {
            Receive(pieces[next++]);
        }
    };
    EXPECT_TRUE(WaitFor("USER ID:", 120));
    EXPECT_EQ(next, 3u);
    EXPECT_GE(NowMs() - start, 30000u);
    EXPECT_LT(NowMs() - start, 31000u);
}

// What ends a wait early, each arriving 30 s into a 120 s wait.
TEST_F(WaitForTestF, CancelAndCarrierLossEndTheWaitAtOnce) {
    struct Row {
        const char* label;
        std::function<void(EngineTestApp&)> happen;
        bool found;
        bool aborted;
    };
    const Row rows[] = {
        {"the prompt arrives", [this](EngineTestApp&) { Receive("WORD:"); }, true, false},
        {"Cancel is pressed",
         [](EngineTestApp& app) {
             app.PutEvent(Event::Message(EventKind::Broadcast, cmCancelSession));
         },
         false, true},
        {"the carrier drops", [this](EngineTestApp&) { SetCarrier(false); }, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ResetSession();
        Session().Port = m_port.get();
        SetCarrier(true);
        EngineTestApp& app = (StartApplication(), *m_app);
        const uint64_t start = NowMs();
        bool done = false;
        app.onIdle = [&] {
            if (!done && NowMs() - start >= 30000) {
                done = true;
                row.happen(app);
            }
        };
        EXPECT_EQ(WaitFor("WORD:", 120), row.found);
        EXPECT_EQ(Session().Aborted, row.aborted);
        EXPECT_TRUE(done);
        EXPECT_LT(NowMs() - start, 31000u) << "ended soon after the event";
    }
}

TEST_F(WaitForTestF, EscReadFromTheKeyboardAborts) {
    struct Row {
        const char* label;
        uint16_t key;
        bool aborted;
    };
    const Row rows[] = {
        {"Esc aborts", KeyEsc, true},
        {"another key is left for the dialog", 0x1E61, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Session().Aborted = false;
        m_terminal.PushKey(row.key);
        PollAbort();
        EXPECT_EQ(Session().Aborted, row.aborted);
        EXPECT_FALSE(m_terminal.InputWaiting()) << "the key was read";
    }
}

TEST_F(WaitForTestF, AClickReadWhileLookingForEscStillReachesTheDialog) {
    RecordingDialog& dialog = StartApplication();
    m_terminal.PushKey(0x1E61);
    m_terminal.PushMouse(InputKind::MouseDown, MouseLeft, 40, 22);
    PollAbort();
    EXPECT_EQ(dialog.keys, std::vector<uint16_t>{0x1E61}) << "the pumped event";
    EXPECT_TRUE(dialog.clicks.empty());
    EXPECT_FALSE(Session().Aborted);
    EXPECT_TRUE(PumpEvent());
    ASSERT_EQ(dialog.clicks.size(), 1u);
    EXPECT_EQ(dialog.clicks[0].x, 40);
    EXPECT_EQ(dialog.clicks[0].y, 22);
}

TEST_F(WaitForTestF, AKeyReadWhileLookingForEscStillReachesTheDialog) {
    RecordingDialog& dialog = StartApplication();
    m_terminal.PushKey(0x1E61); // pumped to the dialog
    m_terminal.PushKey(0x3B00); // F1, read while looking for Esc
    PollAbort();
    EXPECT_EQ(dialog.keys, std::vector<uint16_t>{0x1E61});
    EXPECT_FALSE(Session().Aborted);
    EXPECT_TRUE(PumpEvent());
    EXPECT_EQ(dialog.keys, (std::vector<uint16_t>{0x1E61, 0x3B00}));
}

TEST_F(WaitForTestF, CharactersAreCapturedSevenBitAndOnlyPrintableOnesShown) {
    struct Row {
        const char* label;
        uint8_t received;
        char captured;
        bool shown;
    };
    const Row rows[] = {
        {"high bit cleared", 200, 'H', true},
        {"bell captured, not shown", 7, 7, false},
        {"tab captured, not shown", 9, 9, false},
        {"line feed shown", 10, 10, true},
        {"carriage return shown", 13, 13, true},
        {"CR with the high bit", 13 + 128, 13, true},
        {"29 not shown", 29, 29, false},
        {"30 shown", 30, 30, true},
        {"31 shown", 31, 31, true},
        {"plain letter", 'a', 'a', true},
    };
    RecordingDialog& dialog = StartApplication();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ClearCapture();
        dialog.shown.clear();
        Receive(std::string(1, static_cast<char>(row.received)));
        ASSERT_TRUE(ReceiveChar());
        EXPECT_EQ(Session().CaptureBuffer, std::string(1, row.captured));
        EXPECT_EQ(dialog.shown, row.shown ? std::string(1, row.captured) : std::string());
    }
}

TEST_F(WaitForTestF, UpperReceiveCapturesCapitalsAndShowsNothing) {
    RecordingDialog& dialog = StartApplication();
    Receive(std::string("user id:") + static_cast<char>('h' + 128) + "\x7b");
    while (ReceiveCharUpper()) {
    }
    EXPECT_EQ(Session().CaptureBuffer, "USER ID:H{");
    EXPECT_TRUE(dialog.shown.empty());
    EXPECT_TRUE(WaitForUpper("ID:H", 0));
}

TEST_F(WaitForTestF, AnEchoedPasswordIsShownAsAsterisks) {
    struct Row {
        const char* label;
        std::string received;
        std::string shown;
    };
    const Row rows[] = {
        {"echo masked", "Password: Secret1\r\nOK", "Password: *******\r\nOK"},
        {"echo in another case masked", "SECRET1!", "*******!"},
        {"near miss shown", "Secrets!", "Secrets!"},
        {"repeated first letter", "SSecret1", "S*******"},
        {"twice", "Secret1 Secret1", "******* *******"},
        {"start held back until it is decided", "x Secr", "x "},
    };
    RecordingDialog& dialog = StartApplication();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Parameters().HostInfo.Password = "Secret1";
        Session().HeldEcho.clear();
        ClearCapture();
        dialog.shown.clear();
        Receive(row.received);
        while (ReceiveChar()) {
        }
        EXPECT_EQ(dialog.shown, row.shown);
        EXPECT_EQ(Session().CaptureBuffer, row.received) << "the capture keeps what came";
    }
}

TEST_F(WaitForTestF, NothingWaitingReadsNothing) {
    EXPECT_FALSE(ReceiveChar());
    EXPECT_TRUE(Session().CaptureBuffer.empty());
}

} // namespace
