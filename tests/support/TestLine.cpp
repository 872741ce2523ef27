/*
 * A fresh emulated machine with one UART on an in-memory line whose far end the test drives;
 * construction and destruction reset the machine, the UART driver and the open ports. Without a
 * machine thread, Pump runs passes on the caller's thread until interrupts stop.
 */
#include "tests/support/TestLine.h"

#include "platform/machine/Machine.h"
#include "platform/machine/Wiring.h"

namespace {

// Enough passes for a 4096-byte burst to cross the wire and the FIFO, however it is cut.
constexpr int MaxPumpPasses = 100000;
constexpr int QuietPassesToStop = 3;

} // namespace

TestLine::TestLine(UartChip chip, uint16_t base, int irq, size_t lineCapacity) {
    CloseOpenPorts();
    ResetMachine();
    ResetUartDriver();
    MemoryLine line = MakeMemoryLine(lineCapacity);
    m_far = line.far;
    m_uart = AttachUart(base, irq, chip, std::move(line.endpoint));
}

TestLine::~TestLine() {
    // The machine thread is stopped before the ports and the machine are reset beneath it.
    StopMachine();
    CloseOpenPorts();
    ResetMachine();
    ResetUartDriver();
}

std::unique_ptr<UartPort> TestLine::Open(int32_t baud, uint16_t options, uint16_t ringSize,
                                         uint8_t portIndex) {
    // No parity, 8 data bits and 1 stop bit; ringSize serves for both rings.
    return UartPort::Create(portIndex, baud, ParityNone, 8, 1, ringSize, ringSize, options);
}

size_t TestLine::Feed(const std::string& bytes) {
    return m_far->Write(bytes);
}

void TestLine::Pump() {
    if (MachineRunning()) {
        // With the machine thread running, passes here would run beside it, so nothing is done.
        return;
    }
    int quiet = 0;
    uint64_t dispatched = DispatchedInterruptCount();
    for (int pass = 0; pass < MaxPumpPasses && quiet < QuietPassesToStop; ++pass) {
        RunMachineOnce();
        const uint64_t now = DispatchedInterruptCount();
        // Stops once three passes in a row dispatch no interrupt: counts 5, 7, 7, 7, 7 stop after
        // the fourth pass.
        quiet = now == dispatched ? quiet + 1 : 0;
        dispatched = now;
    }
}

std::string TestLine::TakeSent() {
    Pump();
    return m_far->ReadAll();
}

void TestLine::SetModemInputs(const ModemInputs& inputs) {
    m_far->SetModemInputs(inputs);
}

ModemOutputs TestLine::GetModemOutputs() {
    Pump();
    return m_far->GetModemOutputs();
}

LineSettings TestLine::GetSettings() {
    Pump();
    return m_far->GetSettings();
}

void TestLine::StartThread() {
    StartMachine();
}

void TestLine::StopThread() {
    StopMachine();
}
