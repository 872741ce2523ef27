// When the machine thread wakes the program: for what the program can see (an interrupt it takes,
// a chip it reads itself), not for each byte a FIFO holds below its trigger level; and a paced
// line whose machine sleeps until the byte that reaches the trigger is due still hands every
// byte over, the last few below the trigger included.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock/Activity.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/line/Line.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"
#include "platform/uart/UartRegisters.h"

namespace {

constexpr uint16_t Com1 = 0x3F8;

std::mutex g_lock;
std::string g_received;

void Com1Handler() {
    while (!(InPort(Com1 + UartReg::Iir) & Iir::NoInterrupt)) {
        while (InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) {
            const uint8_t byte = InPort(Com1 + UartReg::Rbr);
            std::lock_guard guard(g_lock);
            g_received += static_cast<char>(byte);
        }
    }
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
}

// What the handler sends, one byte per transmitter-empty interrupt as the port driver does.
std::string g_toSend;
size_t g_sentNext = 0;
uint64_t g_transmitInterrupts = 0;

void Com1SendingHandler() {
    for (uint8_t iir = InPort(Com1 + UartReg::Iir); !(iir & Iir::NoInterrupt);
         iir = InPort(Com1 + UartReg::Iir)) {
        if ((iir & Iir::IdMask) == Iir::TransmitterEmpty) {
            std::lock_guard guard(g_lock);
            ++g_transmitInterrupts;
            if (g_sentNext < g_toSend.size()) {
                OutPort(Com1 + UartReg::Thr, static_cast<uint8_t>(g_toSend[g_sentNext++]));
            } else {
                OutPort(Com1 + UartReg::Ier, Ier::ReceivedData);
            }
        }
        while (InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) {
            const uint8_t byte = InPort(Com1 + UartReg::Rbr);
            std::lock_guard guard(g_lock);
            g_received += static_cast<char>(byte);
        }
    }
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
}

std::string Received() {
    std::lock_guard guard(g_lock);
    return g_received;
}

// Waits (for real, at most 10 s) until the condition holds; the test then checks it.
bool WaitUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        WaitForActivity();
    }
    return true;
}

// Bytes that are not a multiple of any trigger level, so that some end below it.
std::string Text() {
    std::string text;
    for (int n = 0; n < 45; ++n) {
        text += static_cast<char>('a' + n % 26);
    }
    return text;
}

class MachineWake : public ::testing::Test {
  protected:
    ScopedMachine m_machine;

    // COM1 at 9600 bps on an in-memory line, paced or not, with the FIFO as given.
    MemoryLine Open(LinePacing pacing, uint8_t fcr, bool interrupts) {
        {
            std::lock_guard guard(g_lock);
            g_received.clear();
        }
        MemoryLine line = MakeMemoryLine();
        AttachUart(Com1, 4, UartChip::Uart16550A, std::move(line.endpoint));
        SetLinePacing(Com1, pacing);
        OutPort(Com1 + UartReg::Fcr, fcr);
        if (interrupts) {
            SetInterruptVector(IrqVector(4), &Com1Handler);
            OutPort(Com1 + UartReg::Ier, Ier::ReceivedData);
            OutPort(Com1 + UartReg::Mcr, Mcr::Dtr | Mcr::Rts | Mcr::Out2);
            OutPort(PicMasterMaskPort, static_cast<uint8_t>(InPort(PicMasterMaskPort) & ~0x10));
        } else {
            OutPort(Com1 + UartReg::Ier, 0);
            OutPort(Com1 + UartReg::Mcr, Mcr::Dtr | Mcr::Rts);
        }
        StartMachine();
        WaitForActivity(0); // take a signal the set-up left
        return line;
    }
};

TEST_F(MachineWake, AProgramThatTakesTheInterruptIsWokenPerInterruptNotPerByte) {
    const struct {
        const char* label;
        LinePacing pacing;
        uint8_t fcr;
    } rows[] = {
        {"paced, trigger 8", LinePacing::Machine, Fcr::Enable | Fcr::Trigger8},
        {"paced, trigger 14", LinePacing::Machine, Fcr::Enable | Fcr::Trigger14},
        {"paced, trigger 1", LinePacing::Machine, Fcr::Enable},
        {"paced, no FIFO", LinePacing::Machine, 0},
        {"unpaced, trigger 8", LinePacing::None, Fcr::Enable | Fcr::Trigger8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ResetMachine();
        MemoryLine line = Open(row.pacing, row.fcr, true);
        const uint64_t signals = ActivitySignalCount();
        const uint64_t interrupts = DispatchedInterruptCount();
        const std::string sent = Text();
        ASSERT_EQ(line.far->Write(sent), sent.size());
        ASSERT_TRUE(WaitUntil([&] { return Received().size() == sent.size(); }))
            << "received " << Received().size() << " of " << sent.size();
        EXPECT_EQ(Received(), sent);
        EXPECT_LE(ActivitySignalCount() - signals, DispatchedInterruptCount() - interrupts);
        EXPECT_GT(ActivitySignalCount() - signals, 0u);
    }
}

// A program that sends by the transmitter's interrupt: every byte reaches the far end in order,
// while the far end's own bytes still come in; the program is woken for the interrupts it takes,
// not for each byte that leaves, and the machine not every few bytes but once the queued ones
// have crossed.
TEST_F(MachineWake, AProgramThatSendsByInterruptIsServedPerQueueNotPerByte) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "the far end sends meanwhile" : "one way");
        ResetMachine();
        MemoryLine line = Open(LinePacing::Machine, Fcr::Enable | Fcr::Trigger8, true);
        SetInterruptVector(IrqVector(4), &Com1SendingHandler);
        std::string upload;
        for (int n = 0; n < 240; ++n) {
            upload += static_cast<char>(n * 7);
        }
        {
            std::lock_guard guard(g_lock);
            g_toSend = upload;
            g_sentNext = 0;
            g_transmitInterrupts = 0;
        }
        const std::string answer = answered ? Text() : std::string();
        const uint64_t signals = ActivitySignalCount();
        const uint64_t interrupts = DispatchedInterruptCount();
        const uint64_t passes = MachinePassCount();
        OutPort(Com1 + UartReg::Ier, Ier::ReceivedData | Ier::TransmitterEmpty);
        ASSERT_EQ(line.far->Write(answer), answer.size());
        std::string arrived;
        ASSERT_TRUE(WaitUntil([&] {
            arrived += line.far->ReadAll();
            return arrived.size() >= upload.size() && Received().size() == answer.size();
        })) << "far end has " << arrived.size() << " of " << upload.size() << ", program "
            << Received().size() << " of " << answer.size();
        EXPECT_EQ(arrived, upload);
        EXPECT_EQ(Received(), answer);
        {
            std::lock_guard guard(g_lock);
            EXPECT_GE(g_transmitInterrupts, upload.size());
        }
        // Once more when the last byte has left: the handler has switched the transmitter's
        // interrupt off, and a program waiting for the transmitter to empty reads the chip.
        EXPECT_LE(ActivitySignalCount() - signals, DispatchedInterruptCount() - interrupts + 1);
        EXPECT_LT(2 * (MachinePassCount() - passes), upload.size());
    }
}

TEST_F(MachineWake, AProgramThatReadsTheChipItselfIsWokenForWhatArrives) {
    for (LinePacing pacing : {LinePacing::Machine, LinePacing::None}) {
        SCOPED_TRACE(pacing == LinePacing::Machine ? "paced" : "unpaced");
        ResetMachine();
        MemoryLine line = Open(pacing, Fcr::Enable | Fcr::Trigger8, false);
        const std::string sent = Text();
        ASSERT_EQ(line.far->Write(sent), sent.size());
        std::string arrived;
        uint64_t wakes = 0;
        // The bytes cross in a few dozen milliseconds; a wait that ends by its own time-out
        // counts for nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
            while (InPort(Com1 + UartReg::Lsr) & Lsr::DataReady) {
                arrived += static_cast<char>(InPort(Com1 + UartReg::Rbr));
            }
            if (arrived.size() < sent.size()) {
                const uint64_t before = ActivitySignalCount();
                WaitForActivity(1000);
                wakes += ActivitySignalCount() > before ? 1 : 0;
            }
        }
        EXPECT_EQ(arrived, sent);
        EXPECT_GT(wakes, 0u);
    }
}

// A far end on a host socket that writes each byte at its character time, as a relay or a
// modem server does: the chip's time-out waits four character times, so the program hears of
// the bytes per trigger level and once for the tail, not once per byte, and the machine looks at
// the line per few bytes rather than per arrival.
TEST_F(MachineWake, AFarEndTricklingAtTheLinesRateIsReportedPerTriggerNotPerByte) {
    ResetMachine();
    {
        std::lock_guard guard(g_lock);
        g_received.clear();
    }
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    std::string error;
    AttachUart(Com1, 4, UartChip::Uart16550A, AdoptFd(pair[1], error));
    SetLinePacing(Com1, LinePacing::Machine);
    // 1200 bps, 8N1: a character every 8.3 ms, so a late writer thread is rarely taken for a
    // pause.
    constexpr uint16_t divisor = 96;
    OutPort(Com1 + UartReg::Lcr, Lcr::DivisorLatch);
    OutPort(Com1 + UartReg::Dll, divisor);
    OutPort(Com1 + UartReg::Dlm, 0);
    OutPort(Com1 + UartReg::Lcr, Lcr::Data8);
    OutPort(Com1 + UartReg::Fcr, Fcr::Enable | Fcr::Trigger8);
    SetInterruptVector(IrqVector(4), &Com1Handler);
    OutPort(Com1 + UartReg::Ier, Ier::ReceivedData);
    OutPort(Com1 + UartReg::Mcr, Mcr::Dtr | Mcr::Rts | Mcr::Out2);
    OutPort(PicMasterMaskPort, static_cast<uint8_t>(InPort(PicMasterMaskPort) & ~0x10));
    StartMachine();
    WaitForActivity(0);

    const std::string sent = Text().substr(0, 44);
    const uint64_t interrupts = DispatchedInterruptCount();
    const uint64_t passes = MachinePassCount();
    std::thread writer([&] {
        const auto start = std::chrono::steady_clock::now();
        for (size_t n = 0; n < sent.size(); ++n) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(8333 * n));
            ASSERT_EQ(write(pair[0], &sent[n], 1), 1);
        }
    });
    const bool arrived = WaitUntil([&] { return Received().size() == sent.size(); });
    writer.join();
    ASSERT_TRUE(arrived) << "received " << Received().size() << " of " << sent.size();
    EXPECT_EQ(Received(), sent);
    // 5 at the trigger and 1 for the tail; a writer thread held up for a pause may add a few.
    EXPECT_LE(DispatchedInterruptCount() - interrupts, sent.size() / 4);
    EXPECT_LT(MachinePassCount() - passes, sent.size());
    StopMachine();
    close(pair[0]);
}

} // namespace
