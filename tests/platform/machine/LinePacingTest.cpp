// A stream line keeps the rate and framing programmed into the UART, timed on the injected
// clock: bytes from the far end reach the receive register one character time apart, and bytes
// the program sends leave for the far end at the same pace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/cpu/Io.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"
#include "platform/uart/LinePacer.h"
#include "platform/uart/UartRegisters.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;
constexpr size_t Bytes = 24;

struct RateRow {
    const char* label;
    uint32_t bitsPerSecond;
    uint8_t lcr;
    LineSettings settings;
};

const RateRow RateRows[] = {
    {"1200 8N1", 1200, Lcr::Data8, {1200, 8, LineParity::None, 1, false}},
    {"1200 7E2",
     1200,
     Lcr::Data7 | Lcr::ParityEven | Lcr::TwoStopBits,
     {1200, 7, LineParity::Even, 2, false}},
    {"19200 8N1", 19200, Lcr::Data8, {19200, 8, LineParity::None, 1, false}},
    {"19200 7E2",
     19200,
     Lcr::Data7 | Lcr::ParityEven | Lcr::TwoStopBits,
     {19200, 7, LineParity::Even, 2, false}},
    {"115200 8N1", 115200, Lcr::Data8, {115200, 8, LineParity::None, 1, false}},
    {"115200 7E2",
     115200,
     Lcr::Data7 | Lcr::ParityEven | Lcr::TwoStopBits,
     {115200, 7, LineParity::Even, 2, false}},
};

// COM1 on one end of a socket pair (an fd: line, paced by the machine); the test holds the
// other end. The machine thread stays off: each step moves the fake clock and runs one pass.
class LinePacing : public ::testing::Test {
  protected:
    ScopedMachine m_machine;
    ScopedFakeClock m_clock;
    int m_far = -1;

    void Open(const RateRow& row) {
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        m_far = pair[0];
        fcntl(m_far, F_SETFL, fcntl(m_far, F_GETFL) | O_NONBLOCK);
        std::string error;
        std::unique_ptr<LineEndpoint> endpoint =
            OpenLineEndpoint("fd:" + std::to_string(pair[1]), error);
        ASSERT_TRUE(endpoint) << error;
        AttachUart(Com1, 4, UartChip::Uart16550A, std::move(endpoint));
        uint16_t divisor = static_cast<uint16_t>(UartBaseRate / row.bitsPerSecond);
        OutPort(Com1 + UartReg::Lcr, Lcr::DivisorLatch);
        OutPort(Com1 + UartReg::Dll, static_cast<uint8_t>(divisor));
        OutPort(Com1 + UartReg::Dlm, static_cast<uint8_t>(divisor >> 8));
        OutPort(Com1 + UartReg::Lcr, row.lcr);
        RunMachineOnce();
    }
    void TearDown() override {
        ResetMachine();
        if (m_far >= 0) {
            close(m_far);
        }
    }
    void Step(uint64_t micros) {
        m_clock->AdvanceMicros(micros);
        RunMachineOnce();
    }
};

// Every gap between arrivals is one character time, within 10 %; so is the first, counted from
// when the far end wrote.
void ExpectCharacterTimes(const std::vector<uint64_t>& arrivals, uint64_t start,
                          uint64_t characterNanos) {
    ASSERT_EQ(arrivals.size(), Bytes);
    const double wanted = static_cast<double>(characterNanos) / 1000.0;
    uint64_t previous = start;
    for (size_t index = 0; index < arrivals.size(); ++index) {
        const double gap = static_cast<double>(arrivals[index] - previous);
        EXPECT_NEAR(gap, wanted, wanted * 0.10) << "byte " << index;
        previous = arrivals[index];
    }
}

TEST_F(LinePacing, ReceivedBytesArriveOneCharacterTimeApart) {
    for (const RateRow& row : RateRows) {
        SCOPED_TRACE(row.label);
        ResetMachine();
        Open(row);
        const uint64_t characterNanos = CharacterNanos(row.settings);
        const uint64_t step = std::max<uint64_t>(1, characterNanos / 1000 / 25);
        const std::string sent(Bytes, 'U');
        const uint64_t start = m_clock->MonotonicMicros();
        ASSERT_EQ(write(m_far, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
        RunMachineOnce();
        std::vector<uint64_t> arrivals;
        for (int steps = 0; arrivals.size() < Bytes && steps < 100000; ++steps) {
            Step(step);
            while (InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) {
                EXPECT_EQ(InPort(Com1 + UartReg::Rbr), 'U');
                arrivals.push_back(m_clock->MonotonicMicros());
            }
        }
        ExpectCharacterTimes(arrivals, start, characterNanos);
        close(m_far);
        m_far = -1;
    }
}

TEST_F(LinePacing, SentBytesLeaveOneCharacterTimeApartAndTheTransmitterWaitsForThem) {
    for (const RateRow& row : RateRows) {
        SCOPED_TRACE(row.label);
        ResetMachine();
        Open(row);
        const uint64_t characterNanos = CharacterNanos(row.settings);
        const uint64_t step = std::max<uint64_t>(1, characterNanos / 1000 / 25);
        const uint64_t start = m_clock->MonotonicMicros();
        size_t written = 0;
        std::vector<uint64_t> arrivals;
        for (int steps = 0; arrivals.size() < Bytes && steps < 100000; ++steps) {
            // The program writes whenever the holding register is empty.
            while (written < Bytes && (InPort(Com1 + UartReg::Lsr) & Lsr::HoldingEmpty)) {
                OutPort(Com1 + UartReg::Thr, 'S');
                ++written;
            }
            // It can run ahead of the line only by the few bytes the transmitter holds.
            const uint64_t elapsed = (m_clock->MonotonicMicros() - start) * 1000;
            EXPECT_LE(written, elapsed / characterNanos + 2 + 2 * 3000000 / characterNanos + 2);
            Step(step);
            char got[64];
            ssize_t count = read(m_far, got, sizeof got);
            for (ssize_t index = 0; index < count; ++index) {
                arrivals.push_back(m_clock->MonotonicMicros());
            }
        }
        ExpectCharacterTimes(arrivals, start, characterNanos);
        close(m_far);
        m_far = -1;
    }
}

TEST_F(LinePacing, ALoweredRtsStopsReadingAndTheRestFollowsAtTheLinesRate) {
    Open(RateRows[4]); // 115200 8N1
    std::string sent;
    for (int index = 0; index < 1500; ++index) {
        sent += static_cast<char>(index % 251);
    }
    ASSERT_EQ(write(m_far, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    std::string arrived;
    auto run = [&](uint64_t micros) {
        for (uint64_t spent = 0; spent < micros; spent += 20) {
            Step(20);
            while (InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) {
                arrived += static_cast<char>(InPort(Com1 + UartReg::Rbr));
            }
        }
    };
    run(300 * 87);
    ASSERT_GE(arrived.size(), 290u);
    OutPort(Com1 + UartReg::Mcr, Mcr::Dtr); // RTS down
    run(200000);
    const size_t held = arrived.size();
    EXPECT_LT(held, sent.size()) << "the line was no longer read";
    run(100000);
    EXPECT_EQ(arrived.size(), held) << "nothing more arrives while RTS is down";
    OutPort(Com1 + UartReg::Mcr, Mcr::Dtr | Mcr::Rts);
    const uint64_t resumed = m_clock->MonotonicMicros();
    while (arrived.size() < sent.size() && m_clock->MonotonicMicros() - resumed < 1000000) {
        run(1000);
    }
    EXPECT_TRUE(arrived == sent) << "every byte, in order";
    const double lineMicros = static_cast<double>(sent.size() - held) * 86.8;
    EXPECT_NEAR(static_cast<double>(m_clock->MonotonicMicros() - resumed), lineMicros,
                lineMicros * 0.10)
        << "the rest came at the line's rate";
}

// A far end that hangs up right after its last packet: the program learns of it (here by a
// byte it sends finding nobody) while that packet is still crossing. The carrier falls only
// once the packet has crossed, as on a wire.
TEST_F(LinePacing, CarrierFallsOnlyOnceTheBytesSentBeforeTheHangUpHaveCrossed) {
    Open(RateRows[0]); // 1200 8N1: 24 bytes take 200 ms
    const std::string sent(Bytes, 'U');
    ASSERT_EQ(write(m_far, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    RunMachineOnce();
    close(m_far);
    m_far = -1;
    OutPort(Com1 + UartReg::Thr, 'A');
    std::string arrived;
    size_t arrivedAtCarrierLoss = 0;
    bool carrierLost = false;
    for (int steps = 0; !carrierLost && steps < 2000; ++steps) {
        Step(1000);
        while (InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) {
            arrived += static_cast<char>(InPort(Com1 + UartReg::Rbr));
        }
        if ((InPort(Com1 + UartReg::Msr) & Msr::Dcd) == 0) {
            carrierLost = true;
            arrivedAtCarrierLoss = arrived.size();
        }
    }
    EXPECT_TRUE(carrierLost) << "the hang-up is told once the bytes have crossed";
    EXPECT_EQ(arrivedAtCarrierLoss, Bytes) << "every byte sent before the hang-up came first";
    EXPECT_TRUE(arrived == sent);
}

} // namespace

namespace {

// The wiring can take stream lines off the line's rate for benchmarks; nothing else can.
TEST(LinePacingWiring, OffRunsAStreamLineUnpacedAndOnlyOnOrOffAreTaken) {
    struct Row {
        const char* label;
        const char* value;
        bool wired;
        size_t arrivedAtOnce; // bytes in the receive register without the clock moving
    };
    const Row rows[] = {
        {"on keeps the line's rate", "on", true, 0},
        {"off hands a burst over at once", "OFF", true, 1},
        {"anything else is refused", "fast", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScopedMachine machine;
        ScopedFakeClock clock;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        setenv("CORVID_LINE_PACING", row.value, 1);
        setenv("CORVID_COM1", ("fd:" + std::to_string(pair[1])).c_str(), 1);
        for (const char* other : {"CORVID_COM2", "CORVID_COM3", "CORVID_COM4"}) {
            setenv(other, "", 1);
        }
        std::string error;
        EXPECT_EQ(WireFromEnvironment(error), row.wired) << error;
        unsetenv("CORVID_LINE_PACING");
        if (row.wired) {
            ASSERT_EQ(write(pair[0], "x", 1), 1);
            RunMachineOnce();
            RunMachineOnce();
            EXPECT_EQ((InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) != 0, row.arrivedAtOnce == 1);
        } else {
            close(pair[1]);
        }
        ResetMachine();
        close(pair[0]);
    }
    for (const char* variable : {"CORVID_COM1", "CORVID_COM2", "CORVID_COM3", "CORVID_COM4"}) {
        unsetenv(variable);
    }
}

} // namespace
