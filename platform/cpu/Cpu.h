#pragma once
// The machine's CPU as the program sees it: the interrupt flag, the 256-entry vector table and
// the dispatch of hardware interrupts. Handlers run on the machine thread, one at a time, never
// nested, and never while the main line has interrupts disabled.
//
// The flag is held per thread of control: the main line's flag, and the handler context's flag
// (always disabled while a handler runs, as on entry through an interrupt gate). While any context
// has interrupts disabled it owns the CPU lock, so the other side waits exactly where the real
// machine would.
#include <cstdint>

// An interrupt routine. A vector's previous routine can be called to chain to it.
using InterruptHandler = void (*)();

// Previous state of the interrupt flag, as returned by SaveAndDisableInterrupts.
enum class InterruptState : uint8_t { Disabled, Enabled };

// Reads the handler at a vector (00h..FFh).
InterruptHandler GetInterruptVector(uint8_t vector);
// Points a vector at a handler; nullptr puts the machine's default routine back.
void SetInterruptVector(uint8_t vector, InterruptHandler handler);

// The calling context's interrupt flag.
InterruptState CurrentInterruptState();
// Saves the flag, then disables interrupts (PUSHF; CLI).
InterruptState SaveAndDisableInterrupts();
// Puts the flag back as it was saved (POPF): enables again only if it was enabled.
void RestoreInterrupts(InterruptState previous);
// Disables interrupts (CLI).
void DisableInterrupts();
// Enables interrupts (STI); a pending interrupt is then dispatched on the machine thread.
void EnableInterrupts();

// Save, disable, and restore the previous state at the end of the scope.
class InterruptGuard {
  public:
    InterruptGuard() : m_previous(SaveAndDisableInterrupts()) {}
    ~InterruptGuard() { RestoreInterrupts(m_previous); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

  private:
    InterruptState m_previous;
};

// True while the calling thread is running an interrupt handler.
bool InInterruptHandler();

// Machine thread: runs every interrupt the PICs present, unless the main line has interrupts
// disabled (then it returns false and EnableInterrupts wakes the machine again). Returns true
// when at least one handler ran.
bool DispatchInterrupts();

// Set by the machine: called when STI finds an interrupt waiting, to wake the machine thread.
void SetCpuWakeNotifier(void (*wake)());

// Number of handlers dispatched since the last reset (tests).
uint64_t DispatchedInterruptCount();

// Default vectors, flag enabled on the calling thread, counters zero (between tests). Call only
// when the machine thread is stopped.
void ResetCpu();
