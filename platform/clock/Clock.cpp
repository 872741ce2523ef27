/*
 * Supplies the program's time: a real clock over the system and steady clocks, and a fake clock
 * for tests whose time moves only when advanced or when one of its polls finds nothing ready.
 * Clock() hands out whichever source is installed, and InstallClock(nullptr) puts the real one
 * back. BiosTickCount and DelayMs both go through Clock(), so a fake clock drives them too. The
 * fake clock keeps a start date and time plus elapsed microseconds under a mutex, and turns the
 * sum back into a calendar date with the two day-count helpers.
 */
#include "platform/clock/Clock.h"

#include "platform/state/StateReset.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

class RealClock : public ClockSource {
public:
    LocalDateTime Now() override {
        auto now = std::chrono::system_clock::now();
        std::time_t seconds = std::chrono::system_clock::to_time_t(now);
        // The whole milliseconds since the epoch, taken modulo 1000, give the fraction of the
        // current second that to_time_t drops.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
        std::tm local{};
        localtime_r(&seconds, &local);
        LocalDateTime result;
        result.year = local.tm_year + 1900;
        result.month = local.tm_mon + 1;
        result.day = local.tm_mday;
        result.hour = local.tm_hour;
        result.minute = local.tm_min;
        result.second = local.tm_sec;
        result.milliseconds = static_cast<int>(ms.count());
        result.dayOfWeek = local.tm_wday;
        return result;
    }
    uint64_t MonotonicMs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    uint64_t MonotonicMicros() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
    void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    int Poll(pollfd* fds, size_t count, uint32_t ms, uint32_t) override {
        // poll takes an int timeout, so ms is clamped to INT32_MAX; the settle argument has no use
        // for a real clock.
        const uint32_t wait = std::min<uint32_t>(ms, INT32_MAX);
        return poll(fds, static_cast<nfds_t>(count), static_cast<int>(wait));
    }
};

RealClock g_realClock;
// Atomic so that a clock installed on one thread is seen by every thread; the pointer is not
// owned, so an installed clock has to outlive its use.
std::atomic<ClockSource*> g_clock{&g_realClock};
// A fake clock a test installed goes with the test.
const StateReset g_clockReset(CORVID_THIS_LIBRARY, "clock", [] { InstallClock(nullptr); });

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years start in March here, so a leap day falls at the end of a year. Worked: 1970-01-01
    // gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: day 0 comes back as 1970-01-01, and for negative days the
// subtraction makes the era round down rather than toward zero.
LocalDateTime CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    LocalDateTime result;
    result.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    result.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    result.year = static_cast<int>(yoe + era * 400 + (result.month <= 2));
    return result;
}

}  // namespace

ClockSource& Clock() { return *g_clock.load(); }

void InstallClock(ClockSource* clock) { g_clock.store(clock ? clock : &g_realClock); }

uint32_t BiosTickCount() {
    LocalDateTime now = Clock().Now();
    uint64_t msSinceMidnight =
        ((static_cast<uint64_t>(now.hour) * 60 + now.minute) * 60 + now.second) * 1000 +
        now.milliseconds;
    // Milliseconds since midnight are scaled by the tick rate, then wrapped so the count never
    // reaches TicksPerDay.
    uint64_t ticks = msSinceMidnight * TickRateNumerator / (TickRateDenominator * 1000ULL);
    return static_cast<uint32_t>(ticks % TicksPerDay);
}

void DelayMs(uint32_t ms) { Clock().Sleep(ms); }

FakeClock::FakeClock(LocalDateTime start) : m_start(start) {}

LocalDateTime FakeClock::Now() {
    std::lock_guard<std::mutex> guard(m_lock);
    int64_t startDay = DaysFromCivil(m_start.year, m_start.month, m_start.day);
    uint64_t startMs =
        ((static_cast<uint64_t>(m_start.hour) * 60 + m_start.minute) * 60 + m_start.second) *
            1000 +
        m_start.milliseconds;
    // Elapsed time rolls the date over. Worked: a start of 23:59:59.500 plus 600 ms gives total
    // 86400100, so day moves on by one and the time reads 00:00:00.100.
    uint64_t total = startMs + m_elapsedMicros / 1000;
    int64_t day = startDay + static_cast<int64_t>(total / 86400000ULL);
    uint64_t ms = total % 86400000ULL;
    LocalDateTime result = CivilFromDays(day);
    result.hour = static_cast<int>(ms / 3600000);
    result.minute = static_cast<int>(ms / 60000 % 60);
    result.second = static_cast<int>(ms / 1000 % 60);
    result.milliseconds = static_cast<int>(ms % 1000);
    // day % 7 is negative for days before the epoch; adding 7 keeps the sum positive, so day -1
    // gives 3.
    result.dayOfWeek = static_cast<int>(((day % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    return result;
}

uint64_t FakeClock::MonotonicMs() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_elapsedMicros / 1000;
}

uint64_t FakeClock::MonotonicMicros() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_elapsedMicros;
}

void FakeClock::Advance(uint64_t ms) {
    AdvanceMicros(ms * 1000);
}

void FakeClock::AdvanceMicros(uint64_t micros) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_elapsedMicros += micros;
}

// With no settle time the thread yields first and the poll does not block. Fake time moves on by
// the full ms only when no descriptor was ready, so a ready descriptor costs no fake time.
int FakeClock::Poll(pollfd* fds, size_t count, uint32_t ms, uint32_t settleMs) {
    if (settleMs == 0) {
        sched_yield();
    }
    const int ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(settleMs));
    if (ready == 0) {
        Advance(ms);
    }
    return ready;
}

void FakeClock::Set(const LocalDateTime& when) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Elapsed time restarts at zero, so MonotonicMs and MonotonicMicros read 0 again after Set.
    m_start = when;
    m_elapsedMicros = 0;
}
