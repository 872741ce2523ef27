/*
 * Times out and measures intervals against the BIOS tick count, which returns to zero at midnight.
 * StartTimer stores a start tick and an expiry tick that may run past one day's count.
 * TimerExpired and ElapsedTicks treat a current count below the start as a midnight crossing and
 * add one day back.
 */
#include "comm/Timers.h"

namespace {

int32_t Now() {
    return static_cast<int32_t>(BiosTickCount());
}

constexpr int32_t TicksInADay = static_cast<int32_t>(TicksPerDay);

} // namespace

void StartTimer(TickTimer& timer, int32_t ticks) {
    // The cap keeps expiryTick under two days' count, within reach of the single day TimerExpired
    // adds back.
    if (ticks > TicksInADay) {
        ticks = TicksInADay;
    }
    timer.startTick = Now();
    timer.expiryTick = timer.startTick + ticks;
}

void StartTimerSecs(TickTimer& timer, int32_t seconds) {
    StartTimer(timer, SecsToTicks(seconds));
}

bool TimerExpired(TickTimer timer) {
    const int32_t now = Now();
    if (now > timer.expiryTick) {
        return true;
    }
    // A count below the start means midnight has passed since the timer started.
    if (now < timer.startTick) {
        return now + TicksInADay > timer.expiryTick;
    }
    return false;
}

int32_t ElapsedTicks(TickTimer timer) {
    const int32_t now = Now();
    if (now >= timer.startTick) {
        return now - timer.startTick;
    }
    // Example: started 10 ticks before midnight, with now at 5, this gives 10 + 5 = 15.
    return TicksInADay - timer.startTick + now;
}

int32_t ElapsedSecs(TickTimer timer) {
    return TicksToSecs(ElapsedTicks(timer));
}

// 64-bit intermediates: the products overflow 32 bits beyond about 14 days of seconds.
int32_t SecsToTicks(int32_t seconds) {
    return static_cast<int32_t>(static_cast<int64_t>(seconds) * TickRateNumerator /
                                TickRateDenominator);
}

int32_t TicksToSecs(int32_t ticks) {
    return static_cast<int32_t>((static_cast<int64_t>(ticks) + 9) * TickRateDenominator /
                                TickRateNumerator);
}
