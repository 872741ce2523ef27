// The frame around a B-protocol transfer, against scripted host bytes on a UART line: the
// line's data bits, the service's 10 seconds to start, the file offered for an upload, the
// prompt read after a transfer, a download with its progress lines, and the abort hook.
#include "tests/session/cis/CisWorkFixture.h"

#include <vector>

#include "session/Primitives.h"
#include "session/TransferFrame.h"
#include "tests/transfer/BProbe.h"

namespace {

class TransferFrame : public CisWorkTest {
  protected:
    // A fake clock that delivers the far end's bytes once the given time has passed.
    class LateClock : public FakeClock {
      public:
        explicit LateClock(TransferFrame& test) : m_test(test) {}
        void Sleep(uint32_t ms) override {
            Advance(ms);
            DeliverWhenDue();
        }
        // Waits move this clock on through its poll as well as through sleeps.
        int Poll(pollfd* fds, size_t count, uint32_t ms, uint32_t settleMs) override {
            const int ready = FakeClock::Poll(fds, count, ms, settleMs);
            DeliverWhenDue();
            return ready;
        }
        std::string pending;
        uint64_t deliverAtMs = 0;

      private:
        void DeliverWhenDue() {
            if (!pending.empty() && MonotonicMs() >= deliverAtMs) {
                const std::string bytes = pending;
                pending.clear();
                m_test.Receive(bytes);
            }
        }
        TransferFrame& m_test;
    };

    void TearDown() override {
        InstallClock(&*m_clock);
        CisWorkTest::TearDown();
    }

    void SetPortFraming(uint8_t dataBits, uint8_t parity, uint8_t stopBits) {
        m_port->SetLineParams(0, parity, dataBits, stopBits);
    }
    static std::string Upload(const std::string& name) {
        return Frame(1, "TUA" + name, Variant::Classic);
    }
    // What a Classic B upload of data sends: its data packet and the end packet.
    static std::string UploadPackets(const std::string& data) {
        return Frame(2, "N" + data, Variant::Classic) + Frame(3, "TC", Variant::Classic);
    }
};

TEST_F(TransferFrame, EightDataBitsOnlyWhenTheSessionUsesFewer) {
    struct Row {
        const char* label;
        uint8_t dataBits;
        uint8_t parity;
        uint8_t stopBits;
        LineSettings during;
    };
    const Row rows[] = {
        {"8 data bits: the line is left alone, odd parity and all", 8, ParityOdd, 1,
         {9600, 8, LineParity::Odd, 1, false}},
        {"7 data bits, even parity", 7, ParityEven, 1, {9600, 8, LineParity::None, 1, false}},
        {"7 data bits, two stop bits kept", 7, ParityMark, 2,
         {9600, 8, LineParity::None, 2, false}},
    };
    for (const Row& row : rows) {
        Parameters().HostInfo.DataBits = row.dataBits;
        Parameters().HostInfo.Parity = row.parity;
        SetPortFraming(row.dataBits, row.parity, row.stopBits);
        const LineSettings before = m_line.GetSettings();
        LineTo8Bits();
        EXPECT_EQ(m_line.GetSettings(), row.during) << row.label;
        RestoreLineBits();
        EXPECT_EQ(m_line.GetSettings(), before) << row.label;
    }
}

TEST_F(TransferFrame, ServiceHasTenSecondsToStart) {
    struct Row {
        const char* label;
        uint64_t startAfterMs;
        bool transfer;
    };
    const Row rows[] = {
        {"starts after 9 s", 9000, true},
        {"starts after 11 s", 11000, false},
    };
    for (const Row& row : rows) {
        WriteHost("CISTEMP.MSG", "hello");
        LateClock clock(*this);
        InstallClock(&clock);
        const std::string host = Upload("CISTEMP.MSG") + Ack(2) + Ack(3);
        clock.pending = host;
        clock.deliverAtMs = clock.MonotonicMs() + row.startAfterMs;
        const uint64_t start = clock.MonotonicMs();

        EXPECT_EQ(RunTransfer("", TransferDirection::Send, "CISTEMP.MSG"), row.transfer)
            << row.label;

        if (!row.transfer) {
            EXPECT_LT(clock.MonotonicMs() - start, 10500u) << row.label;
            EXPECT_EQ(m_line.TakeSent(), "") << row.label;
            // The late packets are left for the script's next waits.
            clock.Sleep(2000);
            ASSERT_TRUE(m_port->InputReady());
            uint8_t c = 0;
            m_port->ReadChar(c);
            EXPECT_EQ(c, BDle) << row.label;
        } else {
            EXPECT_NE(m_line.TakeSent().find(UploadPackets("hello")), std::string::npos);
        }
        InstallClock(&*m_clock);
        while (m_port->InputReady()) {
            uint8_t c = 0;
            m_port->ReadChar(c);
        }
    }
}

// A service that answers the upload command with an error and its prompt never starts the
// protocol; the prompt it showed meanwhile is there for the script's next wait.
TEST_F(TransferFrame, WhatTheServicePrintsInsteadIsCaptured) {
    ClearCapture();
    Receive("UPLOAD /PRO:B /TYP:BIN C:\\NOFILE.ZIP\r\n%File not found\r\nCompuServe Mail!");
    EXPECT_FALSE(RunTransfer("", TransferDirection::Send, "C:\\NOFILE.ZIP"));
    EXPECT_FALSE(LastTransferCompleted());
    EXPECT_TRUE(WaitFor("MAIL!", 0));
    EXPECT_TRUE(WaitFor("%File not found", 0));
    EXPECT_EQ(m_line.TakeSent(), "");
}

TEST_F(TransferFrame, UploadSendsOnlyTheOfferedFile) {
    struct Row {
        const char* label;
        std::string requested;
        std::string offered;
        bool completed;
    };
    const Row rows[] = {
        {"the offered file, named with a path", "C:\\WORK\\cistemp.msg", "CISTEMP.MSG", true},
        {"another file of the folder", "SECRET.TXT", "CISTEMP.MSG", false},
        {"the message file while an attachment is offered", "CISTEMP.MSG", "SECRET.TXT", false},
    };
    WriteHost("CISTEMP.MSG", "TO: 70000,2\r\n");
    WriteHost("SECRET.TXT", "not for the service");
    for (const Row& row : rows) {
        Receive(Upload(row.requested) + Ack(2) + Ack(3));
        EXPECT_TRUE(RunTransfer("", TransferDirection::Send, row.offered)) << row.label;
        EXPECT_EQ(LastTransferCompleted(), row.completed) << row.label;
        const std::string sent = m_line.TakeSent();
        EXPECT_EQ(sent.find("not for the service"), std::string::npos) << row.label;
        if (row.completed) {
            EXPECT_EQ(sent, UploadPackets("TO: 70000,2\r\n")) << row.label;
        } else {
            EXPECT_NE(sent.find("MFile not found"), std::string::npos) << row.label;
        }
        ClearCapture();
    }
}

// After an upload the frame reads on for the service's next prompt and leaves it in the
// capture: the attachment's address question included, which a service may ask at once.
TEST_F(TransferFrame, PromptAfterTheTransferStaysInTheCapture) {
    struct Row {
        const char* label;
        std::string prompt;
        bool endsWait;
    };
    const Row rows[] = {
        {"mail prompt", "\r\nCompuServe Mail!", true},
        {"send prompt", "\r\nSEND!", true},
        {"next file's question", "\r\nFile name on your computer:", true},
        {"attachment address", "\r\nRecipient's (User ID):", true},
        {"no prompt", "\r\nThank you", false},
    };
    WriteHost("CISTEMP.MSG", "x");
    for (const Row& row : rows) {
        ClearCapture();
        Receive(Upload("CISTEMP.MSG") + Ack(2) + Ack(3) + row.prompt);
        const uint64_t start = NowMs();
        EXPECT_TRUE(RunTransfer("", TransferDirection::Send, "CISTEMP.MSG")) << row.label;
        const uint64_t elapsed = NowMs() - start;
        EXPECT_NE(Session().CaptureBuffer.find(row.prompt.substr(2)), std::string::npos)
            << row.label;
        if (row.endsWait) {
            EXPECT_LT(elapsed, 1000u) << row.label;
        } else {
            EXPECT_GE(elapsed, 9900u) << row.label;
        }
        m_line.TakeSent();
    }
}

// A service that never started the last upload prints its mail prompt late, after the frame
// gave up; the next upload must still wait for its own "Send!", not take that prompt.
TEST_F(TransferFrame, PromptFromBeforeTheTransferDoesNotAnswerAfterIt) {
    struct Row {
        const char* label;
        std::string captured; // in the capture when the frame is called
        std::string early;    // on the line before the service starts the transfer
    };
    const Row rows[] = {
        {"late prompt on the line", "", "\r\nTransfer not started.\r\nMail!"},
        {"late prompt already read", "\r\nTransfer not started.\r\nMail!", ""},
    };
    WriteHost("CISTEMP.MSG", "x");
    for (const Row& row : rows) {
        Session().CaptureBuffer = row.captured;
        Receive(row.early + Upload("CISTEMP.MSG") + Ack(2) + Ack(3) +
                "\r\nMessage text received\r\nSend!");
        EXPECT_TRUE(RunTransfer("", TransferDirection::Send, "CISTEMP.MSG")) << row.label;
        const std::string& capture = Session().CaptureBuffer;
        EXPECT_EQ(capture.find("Mail!"), std::string::npos) << row.label << ": " << capture;
        EXPECT_NE(capture.find("Send!"), std::string::npos) << row.label << ": " << capture;
        m_line.TakeSent();
    }
}

TEST_F(TransferFrame, DownloadAnswersTheQuestionAndShowsProgressAtEightBits) {
    struct Row {
        const char* label;
        std::string afterData;
        bool completed;
    };
    const Row rows[] = {
        {"complete", Frame(4, "N0123456789", Variant::Classic) + Frame(5, "TC", Variant::Classic),
         true},
        {"host gives up half-way", Frame(4, "FEHost failure", Variant::Classic), false},
    };
    RecordingDialog& dialog = StartApplication();
    Parameters().HostInfo.DataBits = 7;
    Parameters().HostInfo.Parity = ParityEven;
    for (const Row& row : rows) {
        SetPortFraming(7, ParityEven, 1);
        std::vector<LineSettings> seen;
        m_app->onIdle = [&] { seen.push_back(m_line.GetSettings()); };
        dialog.texts.clear();
        Receive(Frame(1, "TDAcistemp.msg", Variant::Classic) +
                Frame(2, "TI00" + std::string("20"), Variant::Classic) +
                Frame(3, "Nabcdefghij", Variant::Classic) + row.afterData + "\r\nMAIL!");

        EXPECT_TRUE(RunTransfer("CISTEMP.MSG", TransferDirection::Receive)) << row.label;
        m_app->onIdle = nullptr;

        EXPECT_EQ(LastTransferCompleted(), row.completed) << row.label;
        EXPECT_EQ(m_line.TakeSent().rfind("CISTEMP.MSG\r", 0), 0u) << row.label;
        const std::string expected = row.completed ? "abcdefghij0123456789" : "abcdefghij";
        EXPECT_EQ(ReadHost("CISTEMP.MSG"), expected) << row.label;
        // Status, then the transfer lines: empty at the start, half way, full at the end.
        ASSERT_GE(dialog.texts.size(), 3u) << row.label;
        EXPECT_EQ(dialog.texts[0], "Receiving E-Mail");
        EXPECT_EQ(dialog.texts[1], TransferProgressLine(0)) << row.label;
        EXPECT_NE(std::find(dialog.texts.begin(), dialog.texts.end(), TransferProgressLine(0.5)),
                  dialog.texts.end())
            << row.label;
        EXPECT_EQ(dialog.texts.back(), TransferProgressLine(1)) << row.label;
        ASSERT_FALSE(seen.empty()) << row.label;
        for (const LineSettings& settings : seen) {
            EXPECT_EQ(settings.dataBits, 8) << row.label;
            EXPECT_EQ(settings.parity, LineParity::None) << row.label;
        }
        EXPECT_EQ(m_line.GetSettings().dataBits, 7) << row.label;
        EXPECT_EQ(m_line.GetSettings().parity, LineParity::Even) << row.label;
        ClearCapture();
    }
}

TEST_F(TransferFrame, LostCarrierEndsTheWaitAndTheAbortHookIsTakenBack) {
    SetCarrier(false);
    const uint64_t start = NowMs();
    EXPECT_FALSE(RunTransfer("", TransferDirection::Send, "CISTEMP.MSG"));
    EXPECT_LT(NowMs() - start, 1000u);
    EXPECT_TRUE(Session().Aborted);
    EXPECT_FALSE(m_port->AbortRequested());
}

TEST_F(TransferFrame, CancelDuringADownloadReachesTheProtocol) {
    StartApplication();
    // The host names a file and then sends nothing more: only the user can end it early.
    Receive(Frame(1, "TDAcistemp.msg", Variant::Classic));
    int idles = 0;
    m_app->onIdle = [&] {
        if (++idles == 5) {
            Session().Aborted = true;
        }
    };
    EXPECT_TRUE(RunTransfer("CISTEMP.MSG", TransferDirection::Receive));
    EXPECT_FALSE(LastTransferCompleted());
    EXPECT_NE(m_line.TakeSent().find("AAborted by user"), std::string::npos);
}

} // namespace
