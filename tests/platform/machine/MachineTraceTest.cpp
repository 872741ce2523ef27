// The machine's trace channel: a line's life as a trace shows it, and nothing while it is off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"
#include "platform/trace/Trace.h"
#include "platform/uart/UartRegisters.h"

namespace {

// Attaches a line, drops its carrier, paces it and lets a byte raise the UART's interrupt, one
// pass at a time on a fake clock; returns the trace lines written with the channels given.
std::vector<std::string> TraceOfALine(const char* channels) {
    std::vector<std::string> lines;
    ScopedMachine machine;
    ScopedFakeClock clock;
    ConfigureTrace(channels);
    SetTraceSink([&lines](const std::string& line) { lines.push_back(line); });

    MemoryLine line = MakeMemoryLine();
    Uart* uart = AttachUart(0x3F8, 4, UartChip::Uart16550A, std::move(line.endpoint));
    line.far->SetModemInputs(ModemInputs{false, true, true, false});
    RunMachineOnce();
    SetLinePacing(0x3F8, LinePacing::Machine);
    RunMachineOnce();
    uart->Out(0x3F8 + UartReg::Ier, Ier::ReceivedData);
    uart->Out(0x3F8 + UartReg::Mcr, Mcr::Dtr | Mcr::Rts | Mcr::Out2);
    line.far->Write("A");
    RunMachineOnce();
    clock->Advance(1000); // the byte crosses; interrupts are summarised once a second
    RunMachineOnce();

    SetTraceSink(nullptr);
    return lines;
}

TEST(MachineTrace, ALineOpenedItsCarrierPacingAndInterruptsShow) {
    const std::vector<std::string> expected = {
        "corvid: 0.000 machine: COM1: 16550A at 3F8h, IRQ 4, on line memory",
        "corvid: 0.000 machine: COM1: carrier on",
        "corvid: 0.000 machine: COM1: 9600 bps 8N1, not paced",
        "corvid: 0.000 machine: COM1: carrier off",
        "corvid: 0.000 machine: COM1: 9600 bps 8N1, paced by the machine (1042 us a character)",
        "corvid: 1.000 machine: COM1: 1 interrupt raised in 1.000 s: 1 received data",
    };
    EXPECT_EQ(TraceOfALine("machine"), expected);
}

TEST(MachineTrace, NothingWhileTheChannelIsOff) {
    EXPECT_EQ(TraceOfALine("session,bproto"), std::vector<std::string>{});
}

} // namespace
