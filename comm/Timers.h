#pragma once
// Time-outs measured in BIOS ticks (1675/92 per second, wrapping to 0 at midnight).
// Pauses in milliseconds are DelayMs of platform/clock/Clock.h.
#include <cstdint>

#include "platform/clock/Clock.h"

// A plain value owned by its user; only StartTimer writes it.
struct TickTimer {
    int32_t startTick = 0;
    int32_t expiryTick = 0; // may pass TicksPerDay when the timer runs across midnight
};

// Starts a timer of the given length, cut to one day; a negative length is kept as given.
void StartTimer(TickTimer& timer, int32_t ticks);
void StartTimerSecs(TickTimer& timer, int32_t seconds);
// True once the tick count has strictly passed the expiry tick, across midnight.
bool TimerExpired(TickTimer timer);
// Ticks since the timer was started, across midnight.
int32_t ElapsedTicks(TickTimer timer);
// Nearest whole second of ElapsedTicks.
int32_t ElapsedSecs(TickTimer timer);
// seconds * 1675 / 92, truncated: 1 s -> 18, 10 s -> 182, 60 s -> 1092.
int32_t SecsToTicks(int32_t seconds);
// (ticks + 9) * 92 / 1675, truncated: the nearest second.
int32_t TicksToSecs(int32_t ticks);
