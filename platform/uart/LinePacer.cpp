/*
 * A character's time comes from its framing and speed. The pacer keeps one schedule point, when
 * the next waiting byte starts crossing: Crossed counts whole character times since then, Take
 * moves it on, and a catch-up bound keeps a stall from turning into a burst.
 */
#include "platform/uart/LinePacer.h"

#include <algorithm>

#include "platform/uart/UartRegisters.h"

int CharacterBits(const LineSettings& settings) {
    const int parityBits = settings.parity == LineParity::None ? 0 : 1;
    // 8 data bits, no parity, 1 stop bit: 1 + 8 + 0 + 1 = 10 bits.
    return 1 + settings.dataBits + parityBits + settings.stopBits;
}

uint64_t CharacterNanos(const LineSettings& settings) {
    const uint64_t bits = static_cast<uint64_t>(CharacterBits(settings));
    if (settings.bitsPerSecond == 0) {
        // Divisor 0 counts as 65536 on the divisor latch.
        return bits * 65536u * 1000000000ULL / UartBaseRate;
    }
    // 10 bits at 9600 bit/s: 10 * 1e9 / 9600 = 1,041,666 ns.
    return bits * 1000000000ULL / settings.bitsPerSecond;
}

LinePacer::LinePacer(const LineSettings& settings) : m_characterNanos(::CharacterNanos(settings)) {}

void LinePacer::SetSettings(const LineSettings& settings) {
    m_characterNanos = ::CharacterNanos(settings);
}

void LinePacer::Start(uint64_t nowMicros) {
    // The max keeps a Start during ongoing traffic from pulling the schedule back.
    m_nextStartNanos = std::max(m_nextStartNanos, nowMicros * 1000);
}

size_t LinePacer::Crossed(uint64_t nowMicros, size_t waiting) {
    const uint64_t now = nowMicros * 1000;
    const uint64_t catchUp = CatchUpNanos();
    // The now > catchUp test keeps the unsigned subtraction from wrapping early in the clock.
    if (now > catchUp && m_nextStartNanos < now - catchUp) {
        m_nextStartNanos = now - catchUp;
    }
    // The first waiting byte needs one full character time after its start.
    if (now < m_nextStartNanos + m_characterNanos) {
        return 0;
    }
    // Start 0, 1,041,666 ns per character, now 3.5 ms: 3 characters have crossed, capped by
    // waiting.
    const uint64_t crossed = (now - m_nextStartNanos) / m_characterNanos;
    return static_cast<size_t>(std::min<uint64_t>(crossed, waiting));
}

void LinePacer::Take(size_t count) {
    m_nextStartNanos += count * m_characterNanos;
}

uint64_t LinePacer::CatchUpNanos() const {
    // At 9600 bit/s, 10 characters take 10.4 ms, so 20 ms wins; at 300 bit/s, 10 characters take
    // 333 ms.
    return std::max(CatchUpMicros * 1000, CatchUpCharacters * m_characterNanos);
}

uint64_t LinePacer::DueMicros(size_t count) const {
    // Rounding up to whole microseconds means a sleep until this time never wakes before the byte
    // is due; a count of 0 counts as 1.
    return (m_nextStartNanos + std::max<uint64_t>(count, 1) * m_characterNanos + 999) / 1000;
}
