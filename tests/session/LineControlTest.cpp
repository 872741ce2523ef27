// Sending lines, the carrier by port type, and hanging up, timed on a recording fake clock.
#include "tests/session/EngineFixture.h"

#include "session/Primitives.h"

#include <functional>

namespace {

enum class Dtr { Low, High };

struct Pause {
    uint32_t ms;
    Dtr dtr;
    bool operator==(const Pause&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pause& pause) {
    return out << pause.ms << (pause.dtr == Dtr::Low ? " ms DTR low" : " ms DTR high");
}

class LineControlTest : public EngineTest {
  protected:
    // A fake clock that notes every pause with the DTR level during it, and can let the modem
    // hang up when DTR has been low for the n-th time.
    class RecordingClock : public FakeClock {
      public:
        explicit RecordingClock(LineControlTest& test) : m_test(test) {}
        void Sleep(uint32_t ms) override {
            const bool dtr = m_test.m_line.GetModemOutputs().dataTerminalReady;
            pauses.push_back({ms, dtr ? Dtr::High : Dtr::Low});
            sentBeforePause += m_test.m_line.TakeSent();
            if (!dtr && ++lowCount == carrierDropsOnLow) {
                m_test.SetCarrier(false);
            }
            Advance(ms);
        }
        std::vector<Pause> pauses;
        std::string sentBeforePause;
        int lowCount = 0;
        int carrierDropsOnLow = 0; // 0: the carrier stays up

      private:
        LineControlTest& m_test;
    };

    void SetUp() override {
        EngineTest::SetUp();
        InstallClock(&m_recording);
    }
    void TearDown() override {
        InstallClock(&*m_clock);
        EngineTest::TearDown();
    }

    RecordingClock m_recording{*this};
};

TEST_F(LineControlTest, SendLinePausesASecondThenSendsTheTextAndCarriageReturn) {
    struct Row {
        const char* label;
        std::string text;
        std::string sent;
    };
    const Row rows[] = {
        {"command", "SCAN", "SCAN\r"},
        {"empty text is a lone carriage return", "", "\r"},
        {"nothing else appended", "70000,1;TTY/GO:MAIL", "70000,1;TTY/GO:MAIL\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        m_recording.pauses.clear();
        m_recording.sentBeforePause.clear();
        SendLine(row.text);
        EXPECT_EQ(m_recording.pauses, (std::vector<Pause>{{1000, Dtr::High}}));
        EXPECT_EQ(m_recording.sentBeforePause, "") << "nothing leaves before the pause";
        EXPECT_EQ(m_line.TakeSent(), row.sent);
    }
}

TEST_F(LineControlTest, CarrierByPortType) {
    struct Row {
        const char* label;
        uint8_t portType;
        bool carrier;
        bool up;
    };
    const Row rows[] = {
        {"UART with carrier", 1, true, true},        {"UART without carrier", 1, false, false},
        {"BIOS driver cannot tell", 2, false, true}, {"network driver", 3, false, false},
        {"buffered BIOS driver", 4, false, false},   {"extended BIOS driver", 5, false, false},
        {"second network driver", 6, false, false},  {"unknown type", 7, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Parameters().HostInfo.PortType = row.portType;
        SetCarrier(row.carrier);
        EXPECT_EQ(CarrierUp(), row.up);
    }
    Session().Port = nullptr;
    Parameters().HostInfo.PortType = 2;
    EXPECT_FALSE(CarrierUp()) << "no port, no connection";
}

TEST_F(LineControlTest, HangUpDropsDtrUntilTheCarrierGoes) {
    const std::vector<Pause> fiveAttempts = {
        {1200, Dtr::Low}, {500, Dtr::High}, {1400, Dtr::Low},  {500, Dtr::High},
        {1600, Dtr::Low}, {500, Dtr::High}, {1800, Dtr::Low},  {500, Dtr::High},
        {2000, Dtr::Low}, {500, Dtr::High}, {1000, Dtr::High},
    };
    struct Row {
        const char* label;
        int carrierDropsOnLow;
        std::vector<Pause> pauses;
    };
    const Row rows[] = {
        {"modem hangs up at once", 1, {{1200, Dtr::Low}, {500, Dtr::High}, {1000, Dtr::High}}},
        {"modem hangs up on the third drop",
         3,
         {{1200, Dtr::Low},
          {500, Dtr::High},
          {1400, Dtr::Low},
          {500, Dtr::High},
          {1600, Dtr::Low},
          {500, Dtr::High},
          {1000, Dtr::High}}},
        {"carrier never goes: five attempts", 0, fiveAttempts},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetCarrier(true);
        m_recording.pauses.clear();
        m_recording.lowCount = 0;
        m_recording.carrierDropsOnLow = row.carrierDropsOnLow;
        HangUp();
        EXPECT_EQ(m_recording.pauses, row.pauses);
        EXPECT_TRUE(m_line.GetModemOutputs().dataTerminalReady) << "DTR is left up";
        EXPECT_EQ(m_port->ModemStatus(0xFF) & 0x0F, 0) << "modem deltas cleared";
    }
}

// What the installed line drain saw when it ran.
struct DrainSeen {
    int calls = 0;
    bool dtrUp = false;
    size_t pausesBefore = 0;
};
DrainSeen g_drainSeen;
std::function<bool()> g_dtrUp;
std::function<size_t()> g_pauseCount;

TEST_F(LineControlTest, HangUpLetsWhatWasSentDrainBeforeDtrFalls) {
    g_drainSeen = {};
    g_dtrUp = [this] { return m_line.GetModemOutputs().dataTerminalReady; };
    g_pauseCount = [this] { return m_recording.pauses.size(); };
    SetLineDrainHook([] {
        ++g_drainSeen.calls;
        g_drainSeen.dtrUp = g_dtrUp();
        g_drainSeen.pausesBefore = g_pauseCount();
    });
    SetCarrier(true);
    m_recording.carrierDropsOnLow = 1;
    HangUp();
    SetLineDrainHook(nullptr);
    EXPECT_EQ(g_drainSeen.calls, 1);
    EXPECT_TRUE(g_drainSeen.dtrUp) << "the drain runs while the line is still up";
    EXPECT_EQ(g_drainSeen.pausesBefore, 0u) << "before the first DTR drop";
}

TEST_F(LineControlTest, HangUpWithoutCarrierDoesNothing) {
    SetCarrier(false);
    HangUp();
    EXPECT_TRUE(m_recording.pauses.empty());
    EXPECT_TRUE(m_line.GetModemOutputs().dataTerminalReady);
}

} // namespace
