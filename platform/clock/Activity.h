#pragma once
// Wait-for-activity: the one blocking primitive the program's polling loops use so that a silent
// wait does not hold a core. It returns when something may have happened (a key or mouse event,
// a received byte, room to transmit, a modem-line change) or after at most the given time.
// Spurious returns are allowed: callers re-check their condition in a loop.
#include <cstdint>

// The longest a single wait lasts when nothing happens.
constexpr uint32_t ActivityWaitMs = 10;

// Blocks until activity is signalled, a watched descriptor is readable, or maxMs of the
// machine's clock pass (a test's fake clock moves on by maxMs instead of waiting, unless
// activity is already signalled).
void WaitForActivity(uint32_t maxMs = ActivityWaitMs);

// Wakes the current or next WaitForActivity. Safe from any thread, including handlers.
void SignalActivity();

// Also wake when this descriptor becomes readable (a terminal's input, for instance).
void WatchActivityFd(int fd);
void UnwatchActivityFd(int fd);

// Number of SignalActivity calls so far (tests).
uint64_t ActivitySignalCount();
