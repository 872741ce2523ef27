// The carrier lost while the script waits for the service to confirm a message or an attachment
// (after the last "Y" of its dialogue): the confirmation never came, so the message stays in the
// outgoing folder and goes again next session.
#include "tests/session/cis/CisSessionFixture.h"

#include <poll.h>

#include <functional>

namespace {

// A clock whose waits are where the carrier goes, as a real line's carrier goes while the
// program sleeps between its polls, not during one.
class DroppingClock : public FakeClock {
  public:
    void Sleep(uint32_t ms) override {
        Advance(ms);
        Drop();
    }
    int Poll(pollfd* fds, size_t count, uint32_t ms, uint32_t settleMs) override {
        const int ready = FakeClock::Poll(fds, count, ms, settleMs);
        Drop();
        return ready;
    }
    std::function<void()> armedDrop;

  private:
    void Drop() {
        if (armedDrop) {
            const std::function<void()> drop = std::move(armedDrop);
            armedDrop = nullptr;
            drop();
        }
    }
};

class CisCarrierLoss : public CisSessionTest {
  protected:
    void SetUp() override {
        CisSessionTest::SetUp();
        InstallClock(&m_dropping);
        m_dropAfter = 0;
        m_dropped = false;
        std::function<void()> serve = m_app->onIdle;
        m_app->onIdle = [this, serve] {
            serve();
            std::size_t ys = 0;
            for (const std::string& line : m_lines) {
                ys += line == "Y" ? 1 : 0;
            }
            if (m_dropAfter > 0 && ys >= m_dropAfter && !m_dropped) {
                m_dropped = true;
                m_dropping.armedDrop = [this] { SetCarrier(false); };
            }
        };
    }
    void TearDown() override {
        InstallClock(&*m_clock);
        CisSessionTest::TearDown();
    }

    DroppingClock m_dropping;
    // The carrier goes in the first wait after the n-th "Y" has been sent.
    std::size_t m_dropAfter = 0;
    bool m_dropped = false;
};

TEST_F(CisCarrierLoss, MessageUnconfirmedWhenTheCarrierWentStaysQueued) {
    struct Row {
        const char* label;
        std::size_t dropAfter; // "Y"s: future, confirm, then the attachment's confirm
    };
    const Row rows[] = {
        {"waiting for the message to be confirmed", 2},
        {"waiting for the attachment to be confirmed", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Restart();
        Parameters().ReceiveMail = false;
        WriteHost("REPORT.ZIP", "zip bytes");
        AddOutgoing("Bob [70001,3]", "Figures", {"See the file"}, "REPORT.ZIP");
        ExpectLogIn();
        ExpectScan("");
        Expect("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG", "");
        Plan({true, true, "", "\r\nSEND!"});
        Expect("Send", "\r\nHold for delivery in the future? ");
        Expect("Y", "\r\nYOUR NAME: ");
        Expect("Ann Lee", "\r\nAttention: ");
        Expect("Bob [70001,3]", "\r\nSend (Y or N)!");
        Expect("Y", row.dropAfter == 2 ? "" : "\r\nMessage sent\r\nMAIL!");
        Expect("UPLOAD /PRO:B /TYP:BIN REPORT.ZIP", "");
        Plan({true, true, "", "\r\nSend to (User ID): "});
        Expect("70001,3", "\r\nSubject: ");
        Expect("REPORT.ZIP", "\r\nSend it (Y or N)!");
        Expect("Y", "");
        m_dropAfter = row.dropAfter;
        RunSession();
        EXPECT_EQ(m_out->Count, 1) << "the message stays queued";
        EXPECT_FALSE(Reported(row.dropAfter == 2 ? "E-Mail delivered!"
                                                 : "Attachment sent to: 70001,3"));
        EXPECT_TRUE(HostExists("REPORT.ZIP")) << "and so does its attachment";
    }
}

} // namespace
