// Cabling the machine: UARTs put at their addresses with an endpoint behind each, and taken
// away again on reset.
#include "platform/bios/Bios.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"
#include "platform/machine/LineService.h"
#include "platform/machine/MachineInterrupts.h"
#include "platform/machine/MachineState.h"
#include "platform/machine/MachineTrace.h"
#include "platform/machine/PositionPacing.h"
#include "platform/machine/Wiring.h"
#include "platform/state/StateReset.h"

namespace {

// As a terminal program leaves a connection it hands over: 9600 bps, 8N1, DTR and RTS on.
void LeaveAsHostDid(Uart& uart) {
    // The divisor latch goes on first, so that the next two writes set the divisor instead of the
    // data and interrupt-enable registers. Writing Data8 to LCR then turns the latch off again.
    // The divisor is UartBaseRate / 9600, with its low byte in DLL and 0 in DLM.
    const uint16_t base = uart.Base();
    uart.Out(base + UartReg::Lcr, Lcr::DivisorLatch);
    uart.Out(base + UartReg::Dll, static_cast<uint8_t>(UartBaseRate / 9600));
    uart.Out(base + UartReg::Dlm, 0);
    uart.Out(base + UartReg::Lcr, Lcr::Data8);
    uart.Out(base + UartReg::Mcr, Mcr::Dtr | Mcr::Rts);
}

void RemovePosition(uint16_t base) {
    MachineState& state = State();
    auto existing = state.positions.find(base);
    if (existing != state.positions.end()) {
        UnmapIoDevice(existing->second.serial.uart.get());
        // Lowered after unmapping, so that a UART taken away leaves no request held on its IRQ
        // line. A base with nothing attached is left alone.
        SetIrqLine(existing->second.serial.uart->Irq(), IrqLevel::Low);
        state.positions.erase(existing);
    }
}

} // namespace

Uart* AttachUart(uint16_t base, int irq, UartChip chip, std::unique_ptr<LineEndpoint> endpoint,
                 UartStartState start) {
    MachineState& state = State();
    // setupLock is recursive, so the StopMachine and StartMachine calls below can take it again
    // without blocking. The thread is stopped so that the positions and the I/O map change with no
    // pass running, and it is restarted only if it ran before.
    std::lock_guard guard(state.setupLock);
    bool wasRunning = MachineRunning();
    StopMachine();
    ConnectNotifiers();
    RemovePosition(base);
    Position& position = state.positions[base];
    position.serial.uart = std::make_unique<Uart>(base, irq, chip);
    // A null endpoint is replaced with a dead line, so every position has an endpoint.
    position.serial.endpoint = endpoint ? std::move(endpoint) : MakeDeadLine("nothing attached");
    Uart& uart = *position.serial.uart;
    MapIoRange(base, UartReg::Count, &uart);
    if (start == UartStartState::LeftByHost) {
        LeaveAsHostDid(uart);
    }
    // An endpoint with a descriptor to poll gets the large host chunk; one without gets the small
    // in-memory chunk.
    position.chunk = position.serial.endpoint->PollFd() >= 0 ? HostLineChunk : MemoryLineChunk;
    uart.SetTransmitLineCapacity(position.chunk);
    position.pacing = position.serial.endpoint->Pacing();
    // Called after pacing is taken from the endpoint, since ApplyPacing reads it.
    ApplyPacing(position);
    uart.SetLineNotifier(&WakeMachine);
    position.serial.endpoint->SetNotifier(&WakeMachine);
    TraceLineAttached(position);
    // The endpoint learns the UART's lines and settings, and the UART the endpoint's inputs,
    // before anyone looks.
    ServicePosition(position, Clock().MonotonicMs(), Clock().MonotonicMicros(), Dispatch::Never);
    // The cable was there before the machine was switched on: no modem-status change is pending.
    uart.In(base + UartReg::Msr);
    if (wasRunning) {
        StartMachine();
    }
    return &uart;
}

void SetLinePacing(uint16_t base, LinePacing pacing) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    bool wasRunning = MachineRunning();
    StopMachine();
    auto found = state.positions.find(base);
    if (found != state.positions.end()) {
        found->second.pacing = pacing;
        ApplyPacing(found->second);
    }
    if (wasRunning) {
        StartMachine();
    }
}

// The UART stays owned by its position and is destroyed when RemovePosition or ResetMachine
// removes it. Returns nullptr for a base with nothing attached.
Uart* UartAt(uint16_t base) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    auto found = state.positions.find(base);
    return found == state.positions.end() ? nullptr : found->second.serial.uart.get();
}

LineEndpoint* EndpointAt(uint16_t base) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    auto found = state.positions.find(base);
    return found == state.positions.end() ? nullptr : found->second.serial.endpoint.get();
}

// The thread is stopped before anything is torn down. Clearing interruptsTracedMicros makes the
// next trace summary start a new baseline instead of counting across the reset.
void ResetMachine() {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    StopMachine();
    ResetCpu();
    for (auto& [base, position] : state.positions) {
        UnmapIoDevice(position.serial.uart.get());
        position.serial.uart->SetLineNotifier(nullptr);
    }
    state.positions.clear();
    ResetIoBus();
    ResetPics();
    ResetBios();
    ConnectNotifiers();
    state.passes.store(0);
    state.interruptsTracedMicros.reset();
}

namespace {
const StateReset g_machineReset(CORVID_THIS_LIBRARY, "machine", &ResetMachine);
} // namespace
