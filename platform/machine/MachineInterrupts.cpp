/*
 * Points the PIC and CPU notifications at the machine's wake-up, tells whether a UART event
 * reaches the program by interrupt, and traces each UART's interrupts as differences between
 * snapshots. SummariseInterrupts keeps its baseline in MachineState. The first call while the
 * trace is on, or after the timestamp is cleared, only records each UART's counts. Later calls
 * report what was raised since then and move the baseline forward.
 */
#include "platform/machine/MachineInterrupts.h"

#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/cpu/Pic.h"
#include "platform/machine/MachineState.h"
#include "platform/machine/MachineTrace.h"
#include "platform/trace/Trace.h"

namespace {

constexpr uint64_t InterruptSummaryMicros = 1000000;

UartInterruptCounts Since(const UartInterruptCounts& now, const UartInterruptCounts& before) {
    return {now.lineStatus - before.lineStatus, now.receivedData - before.receivedData,
            now.characterTimeout - before.characterTimeout,
            now.transmitterEmpty - before.transmitterEmpty, now.modemStatus - before.modemStatus};
}

} // namespace

void ConnectNotifiers() {
    SetInterruptRequestNotifier(&WakeMachine);
    SetCpuWakeNotifier(&WakeMachine);
}

bool ReportedByInterrupt(Uart& uart, uint8_t ierBit) {
    // Both gates must be open: the event's enable bit in IER, and OUT2 in MCR, which on the PC
    // gates the UART's interrupt onto the bus. With either off, the program has to poll.
    return (uart.PeekIer() & ierBit) != 0 && (uart.PeekMcr() & Mcr::Out2) != 0;
}

void SummariseInterrupts(SummaryTime when) {
    if (!TraceOn(TraceChannel::Machine)) {
        return;
    }
    MachineState& state = State();
    const uint64_t now = Clock().MonotonicMicros();
    if (!state.interruptsTracedMicros) {
        // The trace starts counting here: what was raised before it is no part of a rate.
        state.interruptsTracedMicros = now;
        for (auto& [base, position] : state.positions) {
            position.tracedInterrupts = position.serial.uart->RaisedInterrupts();
        }
        return;
    }
    const uint64_t window = now - *state.interruptsTracedMicros;
    // A WhenDue call inside the second returns before touching the baseline, so the window keeps
    // growing. Calls at 0.4 s and 0.9 s report nothing; one at 1.2 s reports all 1.2 s.
    if (when == SummaryTime::WhenDue && window < InterruptSummaryMicros) {
        return;
    }
    state.interruptsTracedMicros = now;
    for (auto& [base, position] : state.positions) {
        const UartInterruptCounts raised = position.serial.uart->RaisedInterrupts();
        const UartInterruptCounts counts = Since(raised, position.tracedInterrupts);
        position.tracedInterrupts = raised;
        if (counts.Total() > 0) {
            TraceInterruptsRaised(position, counts, window);
        }
    }
}
