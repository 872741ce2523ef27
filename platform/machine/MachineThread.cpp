// The machine thread: passes over every position, then a sleep until there is work.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/clock/Activity.h"
#include "platform/clock/Clock.h"
#include "platform/cpu/Cpu.h"
#include "platform/machine/LineService.h"
#include "platform/machine/MachineInterrupts.h"
#include "platform/machine/MachineState.h"
#include "platform/machine/MachineWake.h"
#include "platform/machine/Wiring.h"
#include "platform/state/StateReset.h"

namespace {

// The longest idle sleep.
constexpr uint64_t IdlePollMs = 50;

void MachineThread() {
    // A far end that goes away must show as a lost carrier, never as a signal.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);
    pthread_setname_np(pthread_self(), "corvid-machine"); // shows in top -H and profiles

    MachineState& state = State();
    MarkMachineThread(true);
    while (!state.stopRequested.load()) {
        // A wake-up after this writes the descriptor again, so the wait below cannot miss it.
        state.wakePending.store(false);
        state.lookAgain = false;
        if (Pass() || state.lookAgain) {
            continue; // something moved: look again before sleeping
        }
        WaitForWork(IdlePollMs);
    }
    SummariseInterrupts(SummaryTime::Now);
    MarkMachineThread(false);
}

} // namespace

MachineState& State() {
    static MachineState state;
    return state;
}

bool Pass() {
    MachineState& state = State();
    Moved moved;
    const uint64_t nowMs = Clock().MonotonicMs();
    const uint64_t nowMicros = Clock().MonotonicMicros();
    for (auto& [base, position] : state.positions) {
        moved |= ServicePosition(position, nowMs, nowMicros, Dispatch::WhenFull);
    }
    if (DispatchInterrupts()) {
        moved.any = moved.visible = true;
    }
    SummariseInterrupts(SummaryTime::WhenDue);
    state.passes.fetch_add(1, std::memory_order_relaxed);
    if (moved.visible) {
        SignalActivity();
    }
    return moved.any;
}

void RunMachineOnce() {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    ConnectNotifiers();
    Pass();
}

uint64_t MachinePassCount() {
    return State().passes.load();
}

void StartMachine() {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    if (state.running.load()) {
        return;
    }
    ConnectNotifiers();
    state.stopRequested.store(false);
    state.running.store(true);
    state.thread = std::thread(MachineThread);
}

void StopMachine() {
    MachineState& state = State();
    std::lock_guard guard(state.setupLock);
    if (!state.running.load()) {
        return;
    }
    state.stopRequested.store(true);
    uint64_t one = 1;
    ssize_t written = write(state.wakeFd, &one, sizeof one);
    (void)written;
    state.thread.join();
    state.running.store(false);
}

bool MachineRunning() {
    return State().running.load();
}

namespace {
// Stopped before anything is put back, so that no interrupt handler runs while state changes.
const StateStop g_machineStop(CORVID_THIS_LIBRARY, "machine thread", &StopMachine);
} // namespace
