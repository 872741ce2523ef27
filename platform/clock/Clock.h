#pragma once
// The machine's sense of time: wall-clock date and time, the BIOS tick count derived from it,
// sleeping and waiting on descriptors. Real by default; tests install a FakeClock so long
// time-outs take no real time. Code that waits goes through the clock, never around it, so it
// never needs to know which clock it has.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

struct LocalDateTime {
    int year = 1993;  // full year
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
    int dayOfWeek = 5;  // 0 = Sunday
};

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual LocalDateTime Now() = 0;
    virtual uint64_t MonotonicMs() = 0;
    // The same clock finer, for character timing on fast lines.
    virtual uint64_t MonotonicMicros() { return MonotonicMs() * 1000; }
    // Sleeps (real) or moves time on (fake).
    virtual void Sleep(uint32_t ms) = 0;
    // Waits until one of the descriptors is ready or ms of this clock's time have passed, and
    // returns what poll() does. A clock that is not the host's lets at most settleMs of real time
    // pass (with 0, it lets other threads run once and looks), so that a far end in another
    // thread can answer, then moves itself on by ms when nothing became ready.
    virtual int Poll(pollfd* fds, size_t count, uint32_t ms, uint32_t settleMs = 0) = 0;
};

// BIOS timer: 1675/92 ticks per second, counted from local midnight, wrapping here.
constexpr uint32_t TicksPerDay = 1573040;
constexpr uint32_t TickRateNumerator = 1675;
constexpr uint32_t TickRateDenominator = 92;

ClockSource& Clock();
// Installs a clock for the whole machine; nullptr puts the real clock back.
void InstallClock(ClockSource* clock);

// Ticks since local midnight, 0 .. TicksPerDay - 1.
uint32_t BiosTickCount();
// A pause that sleeps on the monotonic clock (or advances a fake one).
void DelayMs(uint32_t ms);

// A clock for tests: starts at the given time and moves only when told, or when slept on.
class FakeClock : public ClockSource {
public:
    explicit FakeClock(LocalDateTime start = {});
    LocalDateTime Now() override;
    uint64_t MonotonicMs() override;
    uint64_t MonotonicMicros() override;
    void Sleep(uint32_t ms) override { Advance(ms); }
    int Poll(pollfd* fds, size_t count, uint32_t ms, uint32_t settleMs = 0) override;

    void Advance(uint64_t ms);
    void AdvanceMicros(uint64_t micros);
    void Set(const LocalDateTime& when);

private:
    std::mutex m_lock;
    LocalDateTime m_start;
    uint64_t m_elapsedMicros = 0;  // since m_start
};

// Installs a fake clock for the lifetime of a scope (a test), then restores the real one.
class ScopedFakeClock {
public:
    explicit ScopedFakeClock(LocalDateTime start = {}) : m_clock(start) { InstallClock(&m_clock); }
    ~ScopedFakeClock() { InstallClock(nullptr); }
    ScopedFakeClock(const ScopedFakeClock&) = delete;
    ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;
    FakeClock& operator*() { return m_clock; }
    FakeClock* operator->() { return &m_clock; }

private:
    FakeClock m_clock;
};
