// Letting every byte leave before a line is let go.
#include "platform/clock/Clock.h"
#include "platform/machine/MachineInterrupts.h"
#include "platform/machine/MachineState.h"
#include "platform/machine/MachineWake.h"
#include "platform/machine/Wiring.h"

namespace {

// How often a drain looks whether the far end has taken what the host holds for it.
constexpr uint64_t DrainPollMs = 2;

// Nothing left anywhere between the UARTs and the far ends. Each endpoint counts what the far
// end has not taken yet as the host system sees it, so empty is final: no settling time, which
// a loaded machine can outlast.
bool AllDrained() {
    for (auto& [base, position] : State().positions) {
        Uart& uart = *position.serial.uart;
        if ((uart.PeekLsr() & Lsr::HoldingEmpty) == 0 || uart.TransmittedWaiting() != 0 ||
            !position.outgoing.empty() || position.serial.endpoint->OutputPending() != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

bool DrainLines(uint32_t limitMs) {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    // The passes run here, on the caller's thread, so that nothing moves between the look at
    // what is left and the decision.
    const bool wasRunning = MachineRunning();
    StopMachine();
    ConnectNotifiers();
    const uint64_t deadline = Clock().MonotonicMs() + limitMs;
    bool drained = false;
    for (;;) {
        Pass();
        drained = AllDrained();
        if (drained || Clock().MonotonicMs() >= deadline) {
            break;
        }
        WaitForWorkOnClock(DrainPollMs);
    }
    if (wasRunning) {
        StartMachine();
    }
    return drained;
}
