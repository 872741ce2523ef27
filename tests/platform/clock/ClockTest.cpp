/*
 * Tests the clock module under a fake clock and under the real one. It covers the BIOS tick count
 * derived from wall-clock time, a fake delay that moves the date and monotonic time without
 * sleeping, and Poll on a pipe. Each test installs its fake clock by scope, which is what lets
 * Poll be checked to move time by the whole wait only when no descriptor is ready.
 */
#include "platform/clock/Clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

namespace {

// The date is fixed to 30 July 1993, so only the time of day differs between rows.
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
    // Ticks run at 1675/92 a second, about 18.2, so one second truncates to 18. The last
    // millisecond of the day, 86399.999 s, gives 1573043.46, which is truncated to 1573043 and
    // then taken modulo TicksPerDay.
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
    // 120000 ms is two minutes, so 23:59:59 becomes 00:01:59 the next day and monotonic time goes
    // from 0 to 120000.
    DelayMs(120000);
    LocalDateTime now = Clock().Now();
    EXPECT_EQ(now.day, 31);
    EXPECT_EQ(now.hour, 0);
    EXPECT_EQ(now.minute, 1);
    EXPECT_EQ(now.second, 59);
    EXPECT_EQ(Clock().MonotonicMs(), 120000u);
    EXPECT_EQ(now.dayOfWeek, 6);  // 31 July 1993 was a Saturday
}

// A pipe whose read end is the descriptor waited on.
class Pipe {
public:
    // pipe() fills index 0 with the read end and index 1 with the write end.
    Pipe() { EXPECT_EQ(pipe(m_fds.data()), 0); }
    ~Pipe() {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    // Writing one byte makes the read end readable.
    void Put() { EXPECT_EQ(write(m_fds[1], "x", 1), 1); }
    pollfd Readable() const { return {m_fds[0], POLLIN, 0}; }

private:
    std::array<int, 2> m_fds{};
};

TEST(ClockPoll, AFakeClockMovesOnByTheWholeWaitOnlyWhenNothingIsReady) {
    const struct {
        const char* label;
        bool ready;
        uint32_t settleMs;
    } rows[] = {
        {"nothing ready, a look", false, 0},
        {"nothing ready, a millisecond for the far end", false, 1},
        {"ready, a look", true, 0},
        {"ready, a millisecond for the far end", true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        ScopedFakeClock clock;
        Pipe pipe;
        if (row.ready) {
            pipe.Put();
        }
        pollfd fd = pipe.Readable();
        // Under the fake clock, a 600000 ms wait with nothing ready ends at once with 0 and moves
        // monotonic time by the full wait. A ready pipe returns 1 and leaves time at 0, and the
        // settle time changes neither outcome.
        const int result = Clock().Poll(&fd, 1, 600000, row.settleMs);
        EXPECT_EQ(result, row.ready ? 1 : 0);
        EXPECT_EQ((fd.revents & POLLIN) != 0, row.ready);
        EXPECT_EQ(Clock().MonotonicMs(), row.ready ? 0u : 600000u);
    }
}

TEST(ClockPoll, TheRealClockReturnsOnceADescriptorIsReady) {
    Pipe pipe;
    pollfd fd = pipe.Readable();
    // A zero wait returns 0 at once when nothing is there.
    EXPECT_EQ(Clock().Poll(&fd, 1, 0), 0) << "nothing there yet";
    pipe.Put();
    // A wait far longer than any test: it can only end because the pipe is readable.
    EXPECT_EQ(Clock().Poll(&fd, 1, 3600000), 1);
    EXPECT_NE(fd.revents & POLLIN, 0);
}

}  // namespace
