#pragma once
// Keeps a line to its character rate: bytes cross no faster than one character per character
// time of the speed and framing (start, data, parity and stop bits), as on a real wire. The
// pacer holds no bytes; its owner keeps the queue and asks how many waiting bytes have had
// their time. Times are microseconds of the machine's clock (Clock().MonotonicMicros()).
//
//   pacer.SetSettings(settings);
//   pacer.Start(now);                         // bytes began waiting after a quiet spell
//   size_t ready = pacer.Crossed(now, queued); // how many may go now
//   ... hand over n <= ready ...
//   pacer.Take(n);
//   sleep until pacer.NextDueMicros() while bytes remain
#include <cstddef>
#include <cstdint>

#include "platform/line/Line.h"

// Bits one character occupies on the wire.
int CharacterBits(const LineSettings& settings);
// Nanoseconds one character takes. A speed of 0 (a divisor of 0) runs as slowly as the divisor
// latch can go.
uint64_t CharacterNanos(const LineSettings& settings);

class LinePacer {
  public:
    explicit LinePacer(const LineSettings& settings = {});

    void SetSettings(const LineSettings& settings);
    uint64_t CharacterNanos() const { return m_characterNanos; }

    // Bytes began waiting at nowMicros after the line was quiet: the first of them has crossed
    // one character time later. Bytes that follow without a pause need no new start.
    void Start(uint64_t nowMicros);
    // How many of `waiting` bytes have crossed by nowMicros.
    size_t Crossed(uint64_t nowMicros, size_t waiting);
    // The owner handed `count` bytes over.
    void Take(size_t count);
    // When the last byte handed over finished crossing, as the pacer times it.
    uint64_t LastCrossedMicros() const { return m_nextStartNanos / 1000; }
    // When the next waiting byte will have crossed.
    uint64_t NextDueMicros() const { return DueMicros(1); }
    // When `count` (at least 1) more waiting bytes will have crossed.
    uint64_t DueMicros(size_t count) const;

    // Bytes that were due but could not be handed over (the receiver had no room) catch up at
    // most this far, or this many characters on a slow line (which may hold a few bytes for a
    // character time-out): a stall never turns into a long burst faster than the line.
    static constexpr uint64_t CatchUpMicros = 20000;
    static constexpr uint64_t CatchUpCharacters = 10;
    uint64_t CatchUpNanos() const;

  private:
    uint64_t m_characterNanos;
    uint64_t m_nextStartNanos = 0; // when the next waiting byte began (or begins) to cross
};
