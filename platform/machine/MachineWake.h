#pragma once
// How the machine sleeps and is woken: an event descriptor that WakeMachine writes, beside the
// endpoints' descriptors and the time a paced line next needs it.
#include <cstdint>

// Marks the calling thread as the machine thread (its own wake-ups need no system call).
void MarkMachineThread(bool onMachineThread);

// The machine thread's sleep: until a wake-up, an endpoint has bytes or room, a paced line is
// due, or timeoutMs of real time have passed.
void WaitForWork(uint64_t timeoutMs);
// The same wait on the caller's thread, through the installed clock: a fake clock moves on by
// the time waited when nothing happened, so that a wait with a limit ends.
void WaitForWorkOnClock(uint64_t timeoutMs);
