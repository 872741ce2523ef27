// The machine thread between in-memory lines and UART models, with a small interrupt-driven
// receiver written here so that the machine is tested apart from the real driver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/machine/Wiring.h"
#include "platform/uart/UartRegisters.h"

namespace {

// Base ports; each register is reached as base plus its UartReg offset.
constexpr uint16_t Com1 = 0x3F8;
constexpr uint16_t Com2 = 0x2F8;

// g_lock guards g_received and g_lastModemStatus. Com1Handler writes them on the machine thread,
// and the test thread reads them.
std::mutex g_lock;
std::string g_received;
uint8_t g_lastModemStatus = 0;

// Drains every source the UART at COM1 reports, then acknowledges the controller.
void Com1Handler() {
    // IIR names one source per read, so the handler keeps reading it until NoInterrupt shows. This
    // way a source that arrives during handling is not left behind.
    for (;;) {
        uint8_t iir = InPort(Com1 + UartReg::Iir);
        if (iir & Iir::NoInterrupt) {
            break;
        }
        switch (iir & Iir::IdMask) {
        case Iir::ReceivedData:
            // Reading RBR until DataReady clears empties a FIFO in one pass, not one byte per
            // interrupt.
            while (InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) {
                uint8_t byte = InPort(Com1 + UartReg::Rbr);
                std::lock_guard guard(g_lock);
                g_received += static_cast<char>(byte);
            }
            break;
        case Iir::ModemStatus: {
            uint8_t msr = InPort(Com1 + UartReg::Msr);
            std::lock_guard guard(g_lock);
            g_lastModemStatus = msr;
            break;
        }
        default:
            // Any other source is answered by reading LSR, the register a 16550 line-status
            // interrupt is cleared by.
            InPort(Com1 + UartReg::Lsr);
            break;
        }
    }
    // The EOI comes only after every source is drained, so IRQ 4 stays in service for the whole
    // loop.
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
}

// Waits (for real, at most 10 s) until the condition holds; the test then checks it.
bool WaitUntil(const std::function<bool()>& condition) {
    // The condition is checked before the deadline. A condition that already holds returns at
    // once, and between checks the wait blocks in WaitForActivity rather than spinning.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        WaitForActivity();
    }
    return true;
}

// The string is copied out under the lock, so callers compare it without holding the lock while
// the handler appends.
std::string Received() {
    std::lock_guard guard(g_lock);
    return g_received;
}

class MachineThread : public ::testing::Test {
  protected:
    ScopedMachine m_machine;

    // The row loop calls this again by hand after ResetMachine, because gtest runs SetUp only once
    // per test.
    void SetUp() override {
        std::lock_guard guard(g_lock);
        g_received.clear();
        g_lastModemStatus = 0;
    }

    // COM1 with the test handler on IRQ 4, receive and modem-status interrupts on.
    MemoryLine OpenCom1(uint8_t fcr) {
        // Everything is programmed before StartMachine, so the machine thread begins with the
        // vector, FIFO, interrupt enables, MCR and the open IRQ 4 mask bit 0x10 already in place.
        // The other mask bits are kept.
        MemoryLine line = MakeMemoryLine();
        AttachUart(Com1, 4, UartChip::Uart16550A, std::move(line.endpoint));
        SetInterruptVector(IrqVector(4), &Com1Handler);
        OutPort(Com1 + UartReg::Fcr, fcr);
        OutPort(Com1 + UartReg::Ier, Ier::ReceivedData | Ier::LineStatus | Ier::ModemStatus);
        OutPort(Com1 + UartReg::Mcr, Mcr::Dtr | Mcr::Rts | Mcr::Out2);
        OutPort(PicMasterMaskPort, static_cast<uint8_t>(InPort(PicMasterMaskPort) & ~0x10));
        StartMachine();
        return line;
    }
};

TEST_F(MachineThread, BytesFromTheLineReachTheHandlerInOrder) {
    const struct {
        const char* label;
        uint8_t fcr;
    } rows[] = {
        {"no FIFO", 0},
        {"FIFO, trigger 8", Fcr::Enable | Fcr::Trigger8},
        {"FIFO, trigger 14", Fcr::Enable | Fcr::Trigger14},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ResetMachine();
        SetUp();
        MemoryLine line = OpenCom1(row.fcr);
        std::string sent;
        for (int n = 0; n < 3000; ++n) {
            // The n / 256 term shifts the pattern every 256 bytes; for example, n = 256 gives low
            // byte 0x01 where n = 0 gave 0x00. A lost or repeated block therefore shows up.
            sent += static_cast<char>(n * 7 + n / 256);
        }
        size_t offset = 0;
        ASSERT_TRUE(WaitUntil([&] {
            // Write may take only part of the rest. offset moves by what was taken, and each check
            // offers the remainder again.
            offset += line.far->Write(sent.substr(offset));
            return Received().size() == sent.size();
        }));
        EXPECT_EQ(Received(), sent);
    }
}

TEST_F(MachineThread, BytesWrittenToTheHoldingRegisterReachTheLine) {
    MemoryLine line = OpenCom1(0);
    std::string sent;
    for (int n = 0; n < 2000; ++n) {
        sent += static_cast<char>('A' + n % 26);
    }
    std::string arrived;
    // This is a polled send: each byte waits for HoldingEmpty, and the far end is drained
    // meanwhile so the line never backs up.
    for (char c : sent) {
        ASSERT_TRUE(WaitUntil([&] {
            arrived += line.far->ReadAll();
            return (InPort(Com1 + UartReg::Lsr) & Lsr::HoldingEmpty) != 0;
        }));
        OutPort(Com1 + UartReg::Thr, static_cast<uint8_t>(c));
    }
    ASSERT_TRUE(WaitUntil([&] {
        arrived += line.far->ReadAll();
        return arrived.size() >= sent.size();
    }));
    EXPECT_EQ(arrived, sent);
}

TEST_F(MachineThread, SpeedFramingAndModemLinesFollowBothWays) {
    MemoryLine line = OpenCom1(0);
    {
        InterruptGuard guard;
        // Divisor 48 gives 2400 bit/s, matching wanted. The guard keeps any handler from running
        // between these five writes.
        OutPort(Com1 + UartReg::Lcr, Lcr::DivisorLatch);
        OutPort(Com1 + UartReg::Dll, 48);
        OutPort(Com1 + UartReg::Dlm, 0);
        OutPort(Com1 + UartReg::Lcr, Lcr::Data7 | Lcr::ParityEven | Lcr::TwoStopBits);
        // MCR without Dtr but with Rts gives ModemOutputs{false, true}.
        OutPort(Com1 + UartReg::Mcr, Mcr::Rts | Mcr::Out2);
    }
    const LineSettings wanted{2400, 7, LineParity::Even, 2, false};
    ASSERT_TRUE(WaitUntil([&] { return line.far->GetSettings() == wanted; }));
    ASSERT_TRUE(WaitUntil([&] {
        return line.far->GetModemOutputs() == ModemOutputs{false, true};
    }));

    // With the carrier dropped, the MSR saved by the handler has DeltaDcd set and Dcd clear.
    line.far->SetModemInputs({false, true, true, false}); // carrier lost
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard guard(g_lock);
        return (g_lastModemStatus & (Msr::DeltaDcd | Msr::Dcd)) == Msr::DeltaDcd;
    }));
    EXPECT_EQ(InPort(Com1 + UartReg::Msr), Msr::Cts | Msr::Dsr) << "the handler took the delta";
}

TEST_F(MachineThread, TwoUartsOnANullModemCable) {
    // COM1 and COM2 use different chips and IRQs, 4 and 3, on the two ends of one pair.
    MemoryLinePair cable = MakeMemoryLinePair(16);
    AttachUart(Com1, 4, UartChip::Uart16550A, std::move(cable.first));
    AttachUart(Com2, 3, UartChip::Uart16450, std::move(cable.second));
    StartMachine();
    // The lines cross as in a null-modem cable: COM1's DTR appears at COM2 as DSR and DCD, and
    // COM2's RTS appears at COM1 as CTS.
    OutPort(Com1 + UartReg::Mcr, Mcr::Dtr);
    OutPort(Com2 + UartReg::Mcr, Mcr::Rts);
    ASSERT_TRUE(WaitUntil([] {
        return (InPort(Com2 + UartReg::Msr) & (Msr::Dsr | Msr::Dcd)) == (Msr::Dsr | Msr::Dcd) &&
               (InPort(Com1 + UartReg::Msr) & Msr::Cts) != 0;
    }));
    // Polled, with interrupts left off: every byte sent by one arrives at the other.
    std::string sent = "over the cable, one byte at a time";
    std::string arrived;
    for (size_t index = 0; index < sent.size(); ++index) {
        ASSERT_TRUE(
            WaitUntil([] { return (InPort(Com1 + UartReg::Lsr) & Lsr::HoldingEmpty) != 0; }));
        OutPort(Com1 + UartReg::Thr, static_cast<uint8_t>(sent[index]));
        ASSERT_TRUE(WaitUntil([&] {
            while (InPort(Com2 + UartReg::Lsr) & Lsr::DataReady) {
                arrived += static_cast<char>(InPort(Com2 + UartReg::Rbr));
            }
            return arrived.size() == index + 1;
        }));
    }
    EXPECT_EQ(arrived, sent);
    // A clear overrun bit shows each byte was read before the next one landed.
    EXPECT_EQ(InPort(Com2 + UartReg::Lsr) & Lsr::OverrunError, 0);
}

TEST_F(MachineThread, ArrivingBytesSignalActivity) {
    MemoryLine line = OpenCom1(0);
    // The count is taken before the write, so any rise must come from this byte's arrival.
    uint64_t before = ActivitySignalCount();
    line.far->Write("x");
    ASSERT_TRUE(WaitUntil([] { return Received() == "x"; }));
    EXPECT_GT(ActivitySignalCount(), before);
}

TEST_F(MachineThread, HandlerWaitsForTheMainLineToEnableInterrupts) {
    MemoryLine line = OpenCom1(0);
    uint64_t dispatched = 0;
    {
        InterruptGuard guard;
        line.far->Write("held");
        // The byte waits in the UART with DataReady set, but no handler is dispatched while the
        // guard holds.
        ASSERT_TRUE(WaitUntil([] { return (InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) != 0; }));
        dispatched = DispatchedInterruptCount();
        EXPECT_EQ(Received(), "");
    }
    ASSERT_TRUE(WaitUntil([] { return Received() == "held"; }));
    EXPECT_GT(DispatchedInterruptCount(), dispatched);
}

TEST(ActivityWait, FakeTimeMovesInsteadOfRealTime) {
    ScopedFakeClock clock;
    // The first wait drains any leftover signal. Otherwise a pending one would end the timed wait
    // below at once.
    WaitForActivity(); // take any signal left by an earlier test
    uint64_t start = clock->MonotonicMs();
    // With nothing pending, the fake clock moves by the whole 120000 ms timeout instead of real
    // time passing.
    WaitForActivity(120000);
    EXPECT_EQ(clock->MonotonicMs() - start, 120000u) << "nothing happened: the whole wait";

    SignalActivity();
    start = clock->MonotonicMs();
    WaitForActivity(120000);
    EXPECT_EQ(clock->MonotonicMs(), start) << "a pending signal ends the wait at once";

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    WatchActivityFd(pipeFds[0]);
    ASSERT_EQ(write(pipeFds[1], "k", 1), 1);
    start = clock->MonotonicMs();
    WaitForActivity(120000);
    EXPECT_EQ(clock->MonotonicMs(), start) << "a readable watched descriptor ends it too";
    UnwatchActivityFd(pipeFds[0]);
    // Even though the pipe still holds its byte, the unwatched descriptor no longer ends the wait:
    // the full 1000 ms passes.
    WaitForActivity(1000);
    EXPECT_EQ(clock->MonotonicMs(), start + 1000) << "unwatched, it no longer counts";
    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
