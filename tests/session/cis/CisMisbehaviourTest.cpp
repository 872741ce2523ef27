// A CompuServe service that misbehaves without end: text that never reaches a prompt, a SCAN
// listing that never ends, a SEND dialogue that asks for ever, binary messages offered for ever.
// Each is given up on at its limit with its status line and the session logs off at once;
// just inside each limit, the session goes on as with a real service.
#include "tests/session/cis/CisSessionFixture.h"

#include <deque>
#include <functional>

namespace {

// Text with no prompt in it: no "!", no ":" and no question.
std::string Chatter(std::size_t bytes) {
    const std::string line = "Please wait, your mail area is being prepared.\r\n";
    std::string text;
    while (text.size() < bytes) {
        text += line;
    }
    return text.substr(0, bytes);
}

std::string Listing(int entries) {
    std::string text;
    for (int i = 0; i < entries; i++) {
        text += TextEntry(i % 900 + 1, "Bob", "Lunch");
    }
    return text;
}

class CisMisbehaviour : public CisSessionTest {
  protected:
    void SetUp() override {
        CisSessionTest::SetUp();
        m_trickles.clear();
        m_linesSeen = 0;
        std::function<void()> serve = m_app->onIdle;
        m_app->onIdle = [this, serve] {
            serve();
            Trickle();
        };
    }

    // The service's answer to the line, too long for the port's receive ring at once: it is
    // handed over a piece at a time, whenever the ring is empty, as a paced line would bring it.
    void ExpectLong(const std::string& line, const std::string& reply) {
        Expect(line, "");
        m_trickles.push_back({line, reply, false});
    }

    // OFF went out, whether or not the service's stand-in has read it yet.
    bool OffSent() {
        m_line.Pump();
        return Sent("OFF") || m_line.TakeSent().find("OFF\r") != std::string::npos;
    }

    // The session ended by giving up: its status line, OFF typed without waiting, no mail
    // deleted, and well within the time-outs of the steps it skipped.
    void ExpectGivenUp(const std::string& status) {
        EXPECT_TRUE(Reported(status)) << status;
        EXPECT_TRUE(OffSent());
        EXPECT_FALSE(Sent("DELETE ALL"));
        EXPECT_FALSE(Cis().DeleteSent);
        EXPECT_EQ(m_path.back(), "End");
        EXPECT_LT(ElapsedSecs(), 60u);
    }

  private:
    struct Pending {
        std::string after; // the line it answers
        std::string text;
        bool started;
    };

    void Trickle() {
        constexpr std::size_t Piece = 1024;
        if (m_trickles.empty()) {
            return;
        }
        Pending& next = m_trickles.front();
        for (; m_linesSeen < m_lines.size() && !next.started; m_linesSeen++) {
            next.started = m_lines[m_linesSeen] == next.after;
        }
        if (!next.started || m_port->InputReady()) {
            return;
        }
        Receive(next.text.substr(0, Piece));
        next.text.erase(0, Piece);
        if (next.text.empty()) {
            m_trickles.pop_front();
        }
    }

    std::deque<Pending> m_trickles;
    std::size_t m_linesSeen = 0;
};

TEST_F(CisMisbehaviour, TextWithoutAPromptIsAFloodAtItsLimit) {
    struct Row {
        const char* label;
        std::size_t bytes;
        bool flood;
    };
    const Row rows[] = {
        {"just inside the limit", CisTextBeforePrompt - 100, false},
        {"past the limit", CisTextBeforePrompt + 100, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        Parameters().SendMail = false;
        // Before the user-id prompt, after the password and before the download's question.
        ExpectLong("\x03", "\r\n" + Chatter(row.bytes) + "User ID: ");
        Expect("70000,1;TTY/GO:MAIL", "\r\nPassword: ");
        ExpectLong("SECRET", "\r\n" + Chatter(row.bytes) + "MAIL!");
        ExpectScan(TextEntry(1, "Bob", "Lunch"));
        ExpectLong("DOWNLOAD /PRO:B /TYP:ASC ALL", "\r\n" + Chatter(row.bytes) + "COMPUTER: ");
        Plan({true, true,
              "Date:  30-Jul-93 14:05 EDT\r\nFrom:  Bob [70001,3]\r\nSubj:  Lunch\r\n\r\nNoon?\r\n",
              "\r\nMAIL!"});
        Expect("DELETE ALL", "\r\nMAIL!");
        ExpectOff();
        RunSession();
        if (row.flood) {
            ExpectGivenUp(CisFloodStatus);
            EXPECT_FALSE(Sent("70000,1;TTY/GO:MAIL")) << "given up before the log-in";
        } else {
            ExpectScriptFollowed();
            EXPECT_FALSE(Reported(CisFloodStatus));
            EXPECT_EQ(m_in->Count, 1);
            EXPECT_TRUE(Cis().DeleteSent);
        }
    }
}

TEST_F(CisMisbehaviour, ScanListingThatNeverEndsIsGivenUpOnAtItsLimit) {
    struct Row {
        const char* label;
        std::string listing;
        const char* status; // none: the listing is read as it is
    };
    const Row rows[] = {
        {"a line just inside the limit", std::string(CisScanLineLimit - 2, 'x') + "\r\n", nullptr},
        {"a line past the limit", std::string(CisScanLineLimit + 1, 'x'), CisScanFloodStatus},
        {"carriage returns only", std::string(CisScanLineLimit + 1, '\r'), CisScanFloodStatus},
        {"lines just inside the limit", Listing(CisScanLinesLimit / 2 - 2), nullptr},
        {"lines past the limit", Listing(CisScanLinesLimit / 2 + 1), CisScanFloodStatus},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        Parameters().SendMail = false;
        Parameters().ReceiveMail = false;
        ExpectLogIn();
        ExpectLong("SCAN", "\r\n\r\n" + row.listing + "\r\nMAIL!");
        ExpectOff();
        RunSession();
        if (row.status != nullptr) {
            ExpectGivenUp(row.status);
        } else {
            ExpectScriptFollowed();
            EXPECT_FALSE(Reported(CisScanFloodStatus));
        }
    }
}

TEST_F(CisMisbehaviour, SendDialogueThatAsksForEverLeavesTheMessageQueued) {
    struct Row {
        const char* label;
        int repeats; // times the name question is asked again
        bool delivered;
    };
    const Row rows[] = {
        {"asked again after each answer, within the limit", CisSendAnswersLimit - 3, true},
        {"asked for ever", CisSendAnswersLimit, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        Parameters().ReceiveMail = false;
        AddOutgoing("Bob [70001,3]", "Hello", {"Hi Bob"});
        ExpectLogIn();
        ExpectScan("");
        Expect("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG", "");
        Plan({true, true, "", "\r\nSEND!"});
        Expect("Send", "\r\nHold for delivery in the future? ");
        Expect("Y", "\r\nYOUR NAME: ");
        for (int i = 0; i < row.repeats; i++) {
            Expect("Ann Lee", "\r\nYOUR NAME: ");
        }
        Expect("Ann Lee", "\r\nAttention: ");
        Expect("Bob [70001,3]", "\r\nSend (Y or N)!");
        Expect("Y", "\r\nMessage sent\r\nMAIL!");
        ExpectOff();
        RunSession();
        if (row.delivered) {
            ExpectScriptFollowed();
            EXPECT_EQ(m_out->Count, 0);
        } else {
            ExpectGivenUp(CisSendLoopStatus);
            EXPECT_EQ(m_out->Count, 1);
            EXPECT_EQ(Session().SentCount, 0);
            EXPECT_FALSE(Sent("Bob [70001,3]"));
        }
    }
}

TEST_F(CisMisbehaviour, BinaryMessagesOfferedForEverAreStoppedAtTheLimit) {
    Parameters().SendMail = false;
    ExpectLogIn();
    ExpectScan(BinaryEntry(1, "Print Shop", "REPORT.ZIP"));
    const std::string offer = BinaryEntry(1, "Print Shop", "REPORT.ZIP") + "Name on your COMPUTER: ";
    Expect("DOWNLOAD /PRO:B /TYP:BIN ALL", "\r\n" + offer);
    const int offers = 1 + CisExtraBinariesLimit + 5;
    for (int i = 0; i < offers; i++) {
        Plan({true, true, "file " + std::to_string(i), "\r\n" + offer});
    }
    ExpectOff();
    RunSession();
    ExpectGivenUp(CisBinaryLoopStatus);
    // Those within the limit are stored: they are mail like any other.
    EXPECT_EQ(m_in->Count, 1 + CisExtraBinariesLimit);
    EXPECT_EQ(m_transfers.size(), 1u + CisExtraBinariesLimit);
}

} // namespace
