/*
 * Tests the tick timers against the fake clock. SetTick turns a BIOS tick number into a time of
 * day and confirms the clock reports that tick. The rows cover clamping a timer to one day of
 * 1573040 ticks, strict expiry, counting across midnight, and the seconds/ticks conversions.
 */
#include <gtest/gtest.h>

#include "comm/Timers.h"
#include "platform/clock/Clock.h"

namespace {

// Moves the fake clock to the first millisecond of the given BIOS tick.
void SetTick(FakeClock& clock, uint32_t tick) {
    // Rounds up so the time lands on the first millisecond inside the tick. For example, tick 1000
    // gives (92000000 + 1674) / 1675 = 54926 ms, or 0:00:54.926.
    uint64_t ms = (static_cast<uint64_t>(tick) * 92000 + 1674) / 1675;
    LocalDateTime when;
    when.hour = static_cast<int>(ms / 3600000);
    when.minute = static_cast<int>(ms / 60000 % 60);
    when.second = static_cast<int>(ms / 1000 % 60);
    when.milliseconds = static_cast<int>(ms % 1000);
    clock.Set(when);
    ASSERT_EQ(BiosTickCount(), tick);
}

// Lengths above 1573040 ticks are cut to exactly that. Zero and negative lengths are stored
// unchanged.
TEST(Timers, StartTimerStoresStartAndCutsLengthToOneDay) {
    struct Row {
        const char* label;
        int32_t length;
        int32_t expectedLength;
    };
    const Row rows[] = {
        {"ordinary length", 91, 91},           {"zero length", 0, 0},
        {"exactly one day", 1573040, 1573040}, {"longer than a day is cut", 2000000, 1573040},
        {"negative is not clamped", -5, -5},
    };
    ScopedFakeClock clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetTick(*clock, 1000);
        TickTimer timer;
        StartTimer(timer, row.length);
        EXPECT_EQ(timer.startTick, 1000);
        EXPECT_EQ(timer.expiryTick, 1000 + row.expectedLength);
    }
}

TEST(Timers, StartTimerSecsConvertsSeconds) {
    ScopedFakeClock clock;
    SetTick(*clock, 500);
    TickTimer timer;
    StartTimerSecs(timer, 60);
    EXPECT_EQ(timer.startTick, 500);
    // 60 seconds become 1092 ticks, the same value SecsToTicks(60) gives below.
    EXPECT_EQ(timer.expiryTick, 500 + 1092);
}

// A timer expires only once the tick is past its expiry tick. For example, a start of 1573000 plus
// 100 runs 40 ticks to midnight, so tick 60 of the next day is still live and tick 61 is expired.
TEST(Timers, TimerExpiredIsStrictAndSeesMidnight) {
    struct Row {
        const char* label;
        uint32_t startTick;
        int32_t length;
        uint32_t nowTick;
        bool expired;
    };
    const Row rows[] = {
        {"zero-length timer on its own tick", 100, 0, 100, false},
        {"zero-length timer one tick later", 100, 0, 101, true},
        {"at the expiry tick", 100, 10, 110, false},
        {"one past the expiry tick", 100, 10, 111, true},
        {"after midnight, within the length", 1573000, 100, 20, false},
        {"after midnight, exactly at expiry", 1573000, 100, 60, false},
        {"after midnight, past expiry", 1573000, 100, 61, true},
        {"short timer, then midnight", 1573030, 5, 0, true},
    };
    ScopedFakeClock clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetTick(*clock, row.startTick);
        TickTimer timer;
        StartTimer(timer, row.length);
        SetTick(*clock, row.nowTick);
        EXPECT_EQ(TimerExpired(timer), row.expired);
    }
}

TEST(Timers, ElapsedCountsAcrossMidnightAndRoundsSeconds) {
    struct Row {
        const char* label;
        uint32_t startTick;
        uint32_t nowTick;
        int32_t ticks;
        int32_t seconds;
    };
    // Across midnight, 1573030 to 5 is 10 + 5 = 15 ticks. Seconds are rounded rather than cut, so
    // 9 ticks give 0 s, 10 give 1 s and 50 give 3 s.
    const Row rows[] = {
        {"same day", 100, 150, 50, 3},          {"across midnight", 1573030, 5, 15, 1},
        {"9 ticks round down", 200, 209, 9, 0}, {"10 ticks round up", 200, 210, 10, 1},
        {"a minute", 0, 1092, 1092, 60},
    };
    ScopedFakeClock clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        SetTick(*clock, row.startTick);
        TickTimer timer;
        // The timer length plays no part in the elapsed count.
        StartTimer(timer, 10);
        SetTick(*clock, row.nowTick);
        EXPECT_EQ(ElapsedTicks(timer), row.ticks);
        EXPECT_EQ(ElapsedSecs(timer), row.seconds);
    }
}

TEST(Timers, ConversionsTruncateAfterMultiplying) {
    struct Row {
        const char* label;
        int32_t seconds;
        int32_t ticks;
    };
    // Seconds to ticks keeps only the whole ticks. For example, 10 s gives 182, not 182.07.
    const Row toTicks[] = {
        {"1 s", 1, 18}, {"10 s", 10, 182}, {"30 s", 30, 546}, {"60 s", 60, 1092}, {"0 s", 0, 0},
    };
    for (const Row& row : toTicks) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(SecsToTicks(row.seconds), row.ticks);
    }
    // In these rows the seconds field is the expected result. With 8 ticks giving 0 s and 10 ticks
    // giving 1 s, the cut-off falls between 8 and 10 ticks.
    const Row toSecs[] = {
        {"8 ticks", 0, 8},        {"10 ticks", 1, 10},         {"18 ticks", 1, 18},
        {"1092 ticks", 60, 1092}, {"one day", 86400, 1573040},
    };
    for (const Row& row : toSecs) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(TicksToSecs(row.ticks), row.seconds);
    }
}

} // namespace
