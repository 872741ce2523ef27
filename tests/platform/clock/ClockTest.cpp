#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

LocalDateTime At(int hour, int minute, int second, int ms = 0) {
    LocalDateTime t;
    t.year = 1993;
    t.month = 7;
    t.day = 30;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.milliseconds = ms;
    return t;
}

TEST(BiosTickCount, FollowsTheWallClockAtTheBiosRate) {
    struct Row {
        const char* label;
        LocalDateTime when;
        uint32_t ticks;
    };
    const Row rows[] = {
        {"midnight", At(0, 0, 0), 0},
        {"one second", At(0, 0, 1), 18},
        {"one hour", At(1, 0, 0), 65543},  // 3600 * 1675 / 92 = 65543.47
        {"last moment of the day wraps", At(23, 59, 59, 999), 1573043 % TicksPerDay},
    };
    for (const Row& row : rows) {
        ScopedFakeClock clock(row.when);
        EXPECT_EQ(BiosTickCount(), row.ticks) << row.label;
    }
}

TEST(FakeClock, DelayMovesTimeWithoutSleepingAndCrossesMidnight) {
    ScopedFakeClock clock(At(23, 59, 59));
    DelayMs(120000);
    LocalDateTime now = Clock().Now();
    EXPECT_EQ(now.day, 31);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.minute, 1);
    EXPECT_EQ(now.second, 59);
    EXPECT_EQ(Clock().MonotonicMs(), 120000u);
    EXPECT_EQ(now.dayOfWeek, 6);  // 31 July 1993 was a Saturday
}

}  // namespace
