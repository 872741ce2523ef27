#include "platform/cpu/Cpu.h"

#include <array>
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/cpu/Io.h"
#include "platform/cpu/Pic.h"

namespace {

// Whoever has interrupts disabled owns this lock: the main line between CLI and STI, the machine
// thread while a handler runs.
std::mutex g_cpuLock;
// The calling context's flag: true while it holds g_cpuLock.
thread_local bool t_holdsCpu = false;
// True on the machine thread while a handler runs; the flag then stays off until it returns.
thread_local bool t_inHandler = false;
// The handler's own view of IF (STI/POPF inside a handler change only this).
thread_local bool t_handlerFlag = false;

std::array<std::atomic<InterruptHandler>, 256> g_vectors;
std::atomic<uint64_t> g_dispatched{0};
std::atomic<void (*)()> g_wakeMachine{nullptr};

// The BIOS's routines for hardware vectors acknowledge the controller and return, so an interrupt
// nobody claimed never blocks its controller.
template <int Irq> void DefaultIrqHandler() {
    if (Irq >= 8) {
        OutPort(PicSlaveCommandPort, PicNonSpecificEoi);
    }
    OutPort(PicMasterCommandPort, PicNonSpecificEoi);
}

void IgnoreInterrupt() {}

template <int... Irqs>
constexpr std::array<InterruptHandler, 16> MakeIrqDefaults(std::integer_sequence<int, Irqs...>) {
    return {&DefaultIrqHandler<Irqs>...};
}
constexpr std::array<InterruptHandler, 16> IrqDefaults =
    MakeIrqDefaults(std::make_integer_sequence<int, 16>{});

InterruptHandler DefaultHandler(uint8_t vector) {
    if (vector >= PicMasterVectorBase && vector < PicMasterVectorBase + 8) {
        return IrqDefaults[vector - PicMasterVectorBase];
    }
    if (vector >= PicSlaveVectorBase && vector < PicSlaveVectorBase + 8) {
        return IrqDefaults[8 + vector - PicSlaveVectorBase];
    }
    return &IgnoreInterrupt;
}

void ResetVectors() {
    for (int vector = 0; vector < 256; ++vector) {
        g_vectors[vector].store(DefaultHandler(static_cast<uint8_t>(vector)));
    }
}

const bool g_vectorsReady = (ResetVectors(), true);

} // namespace

// Called by the machine so that STI can hand it a pending interrupt.
void SetCpuWakeNotifier(void (*wake)()) {
    g_wakeMachine.store(wake);
}

InterruptHandler GetInterruptVector(uint8_t vector) {
    return g_vectors[vector].load();
}

void SetInterruptVector(uint8_t vector, InterruptHandler handler) {
    g_vectors[vector].store(handler ? handler : DefaultHandler(vector));
}

InterruptState CurrentInterruptState() {
    if (t_inHandler) {
        return t_handlerFlag ? InterruptState::Enabled : InterruptState::Disabled;
    }
    return t_holdsCpu ? InterruptState::Disabled : InterruptState::Enabled;
}

void DisableInterrupts() {
    if (t_inHandler) {
        t_handlerFlag = false;
        return;
    }
    if (!t_holdsCpu) {
        g_cpuLock.lock();
        t_holdsCpu = true;
    }
}

void EnableInterrupts() {
    if (t_inHandler) {
        // Handlers are never nested here, so STI inside one only changes what it reads back.
        t_handlerFlag = true;
        return;
    }
    if (!t_holdsCpu) {
        return;
    }
    t_holdsCpu = false;
    g_cpuLock.unlock();
    auto wake = g_wakeMachine.load();
    if (wake && InterruptPending()) {
        wake();
    }
}

InterruptState SaveAndDisableInterrupts() {
    InterruptState previous = CurrentInterruptState();
    DisableInterrupts();
    return previous;
}

void RestoreInterrupts(InterruptState previous) {
    if (previous == InterruptState::Enabled) {
        EnableInterrupts();
    } else {
        DisableInterrupts();
    }
}

bool InInterruptHandler() {
    return t_inHandler;
}

bool DispatchInterrupts() {
    if (t_inHandler || t_holdsCpu) {
        return false;
    }
    if (!g_cpuLock.try_lock()) {
        return false;
    }
    t_holdsCpu = true;
    t_inHandler = true;
    bool ran = false;
    // Bounded so that a device that keeps interrupting cannot starve the line side.
    for (int round = 0; round < 1024; ++round) {
        int vector = AcknowledgeInterrupt();
        if (vector < 0) {
            break;
        }
        t_handlerFlag = false;
        InterruptHandler handler = g_vectors[vector].load();
        handler();
        g_dispatched.fetch_add(1, std::memory_order_relaxed);
        ran = true;
    }
    t_inHandler = false;
    t_holdsCpu = false;
    g_cpuLock.unlock();
    return ran;
}

uint64_t DispatchedInterruptCount() {
    return g_dispatched.load();
}

void ResetCpu() {
    ResetVectors();
    g_dispatched.store(0);
    if (t_holdsCpu && !t_inHandler) {
        t_holdsCpu = false;
        g_cpuLock.unlock();
    }
}
