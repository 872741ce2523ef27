#pragma once
// A CompuServe session against a scripted service on the test line, under the fake clock. The
// service answers each line CORVID sends with the text the test gave for it, in order; lines
// it did not expect are kept for the test to see. Transfers are played by a stand-in for the
// service's side of the protocol: it takes the file CORVID offers, or writes the file CORVID
// receives, says whether the transfer completed and then lets the service print what follows.
#include <deque>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/trace/Trace.h"
#include "session/CisConvert.h"
#include "session/CisSession.h"
#include "tests/session/cis/CisWorkFixture.h"

// One transfer as the service plays it.
struct TransferPlan {
    bool started = true;   // the service starts the protocol within its 10 seconds
    bool completed = true; // the protocol ends in success
    std::string file;      // what a download writes into the work file (the whole of it)
    std::string after;     // what the service prints once the transfer is over
    uint64_t afterDelayMs = 0; // ... this long after it (the frame has stopped reading by then)
};

struct TransferCall {
    std::string text;
    TransferDirection direction = TransferDirection::Send;
    std::string offered;
    std::string uploaded; // the offered file's bytes when the transfer ran
};

class CisSessionTest : public CisWorkTest {
  protected:
    void SetUp() override {
        CisWorkTest::SetUp();
        ForgetRecords();
        OpenIncoming();
        m_out = OpenFolder("MAIL.OUT", WhenEmpty::Keep);
        ASSERT_TRUE(m_out);
        Session().OutFolder = m_out.get();
        Parameters().HostInfo.Password = "SECRET";
        Parameters().SendMail = true;
        Parameters().ReceiveMail = true;
        StartApplication();
        m_app->onIdle = [this] { Serve(); };
        ResetCisScript();
        InstallCisScript();
        SetCisTransfer({[this](const std::string& text, TransferDirection direction,
                               const std::string& offered) {
                            return Transfer(text, direction, offered);
                        },
                        [this] { return m_lastCompleted; }});
        ResetTrace();
        ConfigureTrace("session");
        SetTraceSink([this](const std::string& line) { m_trace.push_back(line); });
        m_startMs = NowMs();
    }
    void TearDown() override {
        ResetTrace();
        ResetCisScript();
        m_out.reset();
        CisWorkTest::TearDown();
    }

    // A fresh session in the same test, for a table of cases.
    void Restart() {
        TearDown();
        SetUp();
    }

    // The service's answer to the next line CORVID sends ("\x03" stands for the Ctrl-C).
    void Expect(const std::string& line, const std::string& reply) {
        m_exchanges.push_back({line, reply});
    }
    void Plan(TransferPlan plan) { m_plans.push_back(std::move(plan)); }
    // Text the service prints by itself once the fake clock has moved on by delayMs.
    void PrintLater(uint64_t delayMs, const std::string& text) {
        m_later.push_back({NowMs() + delayMs, text});
    }

    // The usual log-in at the user-id prompt, up to the mail prompt.
    void ExpectLogIn() {
        Expect("\x03", "\r\nUser ID: ");
        Expect("70000,1;TTY/GO:MAIL", "\r\nPassword: ");
        Expect("SECRET", "\r\nCompuServe Mail\r\nMAIL!");
    }
    // SCAN with the listing given (lines of the service's layout), then OFF.
    void ExpectScan(const std::string& listing) {
        Expect("SCAN", "\r\n\r\n" + listing + "\r\nMAIL!");
    }
    void ExpectOff() { Expect("OFF", "\r\nOff at 14:05 EDT 30-Jul-93\r\n"); }

    void AddOutgoing(const std::string& to, const std::string& subject,
                     const std::vector<std::string>& lines, const std::string& attachPath = {},
                     uint8_t options = 0) {
        FolderMessage message;
        message.Header.BBS = "CIS";
        message.Header.From = "Ann Lee";
        message.Header.To = to;
        message.Header.Subject = subject;
        message.Header.Options = options;
        if (!attachPath.empty()) {
            message.Header.AttachPath = attachPath;
            message.Header.AttachName = "REPORT.ZIP";
        }
        for (const std::string& line : lines) {
            message.AddLine(line);
        }
        ASSERT_TRUE(m_out->AddMessage(message, 0, AttachmentCopy::Keep));
    }

    // Runs the script from state 3 until it has ended the dialog (or a bound fails the test).
    void RunSession() {
        Session().SessionState = static_cast<uint8_t>(CisState::Start);
        for (int i = 0; i < 100; i++) {
            const auto state = static_cast<CisState>(Session().SessionState);
            m_path.push_back(CisStateName(state));
            SessionStep();
            if (state == CisState::End) {
                return;
            }
        }
        ADD_FAILURE() << "the session did not end";
    }

    bool Sent(const std::string& line) const {
        for (const std::string& sent : m_lines) {
            if (sent == line) {
                return true;
            }
        }
        return false;
    }
    bool Reported(const std::string& text) const {
        for (const std::string& shown : m_dialog->texts) {
            if (shown == text) {
                return true;
            }
        }
        return false;
    }
    uint64_t ElapsedSecs() { return (NowMs() - m_startMs) / 1000; }

    // Every exchange was used and nothing else was sent.
    void ExpectScriptFollowed() {
        EXPECT_TRUE(m_exchanges.empty())
            << "never sent: " << (m_exchanges.empty() ? "" : m_exchanges.front().line);
        EXPECT_TRUE(m_unexpected.empty())
            << "sent out of turn: " << (m_unexpected.empty() ? "" : m_unexpected.front());
        EXPECT_TRUE(m_plans.empty()) << "a planned transfer did not run";
    }

    MessageFolderPtr m_out;
    std::vector<std::string> m_lines;      // every line CORVID sent, without its CR
    std::vector<std::string> m_unexpected; // lines no exchange was waiting for
    std::vector<TransferCall> m_transfers;
    std::vector<std::string> m_path; // states run, by name
    std::vector<std::string> m_trace;
    uint64_t m_startMs = 0;

  private:
    struct Exchange {
        std::string line;
        std::string reply;
    };
    struct Later {
        uint64_t atMs;
        std::string text;
    };

    void ForgetRecords() {
        m_lines.clear();
        m_unexpected.clear();
        m_transfers.clear();
        m_path.clear();
        m_trace.clear();
        m_exchanges.clear();
        m_plans.clear();
        m_later.clear();
        m_pending.clear();
        m_lastCompleted = false;
    }

    void Reply(const std::string& text) {
        if (!text.empty()) {
            Receive(text);
        }
    }

    // Runs on every pass of the script's waits: takes what CORVID sent and answers it.
    void Serve() {
        m_line.Pump();
        m_pending += m_line.TakeSent();
        for (;;) {
            std::string unit;
            if (!m_pending.empty() && m_pending[0] == '\x03') {
                unit = "\x03";
                m_pending.erase(0, 1);
            } else {
                const std::size_t end = m_pending.find('\r');
                if (end == std::string::npos) {
                    break;
                }
                unit = m_pending.substr(0, end);
                m_pending.erase(0, end + 1);
            }
            m_lines.push_back(unit);
            if (!m_exchanges.empty() && m_exchanges.front().line == unit) {
                const std::string reply = m_exchanges.front().reply;
                m_exchanges.pop_front();
                Reply(reply);
            } else {
                m_unexpected.push_back(unit);
            }
        }
        for (auto it = m_later.begin(); it != m_later.end();) {
            if (NowMs() >= it->atMs) {
                const std::string text = it->text;
                it = m_later.erase(it);
                Reply(text);
            } else {
                ++it;
            }
        }
    }

    bool Transfer(const std::string& text, TransferDirection direction,
                  const std::string& offered) {
        Serve();
        TransferCall call{text, direction, offered, {}};
        if (direction == TransferDirection::Send) {
            std::string host;
            DosToHostPath(offered, host);
            std::ifstream in(host, std::ios::binary);
            call.uploaded.assign(std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>());
        }
        m_transfers.push_back(call);
        m_lastCompleted = false;
        if (m_plans.empty()) {
            ADD_FAILURE() << "unplanned transfer of " << text << offered;
            return false;
        }
        const TransferPlan plan = m_plans.front();
        m_plans.pop_front();
        // The frame gives the service 10 seconds to start.
        Clock().Sleep(plan.started ? 200 : 10000);
        if (!plan.started) {
            return false;
        }
        if (direction == TransferDirection::Receive) {
            WriteHost(text, plan.file);
        }
        m_lastCompleted = plan.completed;
        if (plan.afterDelayMs > 0) {
            PrintLater(plan.afterDelayMs, plan.after);
        } else {
            Reply(plan.after);
        }
        return true;
    }

    std::deque<Exchange> m_exchanges;
    std::deque<TransferPlan> m_plans;
    std::vector<Later> m_later;
    std::string m_pending;
    bool m_lastCompleted = false;
};

// A listing entry as SCAN and the binary download print it.
inline std::string TextEntry(int n, const std::string& from, const std::string& subject) {
    return "  " + std::to_string(n) + " " + from + "/" + subject + "\r\n" +
           "30-Jul-93 14:05 EDT 70001,3 LENGTH 300\r\n";
}
inline std::string BinaryEntry(int n, const std::string& from, const std::string& subject) {
    return "  " + std::to_string(n) + " " + from + "/" + subject + "\r\n" +
           "30-Jul-93 14:05 EDT 70001,2 LENGTH 10240 * BINARY *\r\n";
}
