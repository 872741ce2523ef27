#pragma once
// The CompuServe simulator's side of the line: the channel the service and its B protocol host
// side share, which can be told to hang up once a number of bytes has gone by, so that a carrier
// drop lands inside a transfer.
#include "sim/ByteChannel.h"

#include <cstdint>
#include <functional>
#include <utility>

class CisLine : public ByteChannel {
  public:
    // hangUp closes the service's side of the line (the caller then sees no carrier).
    CisLine(ByteChannel& inner, std::function<void()> hangUp)
        : m_inner(inner), m_hangUp(std::move(hangUp)) {}

    bool Write(const uint8_t* data, size_t count) override;
    int ReadByte(uint32_t timeoutMs) override;
    using ByteChannel::Write;

    // Hangs up once this many more bytes were written, or read; a new call replaces the last.
    void DropAfterWritten(uint64_t bytes);
    void DropAfterRead(uint64_t bytes);
    // Whether a drop is still waiting for its bytes.
    bool DropArmed() const { return m_writeLeft > 0 || m_readLeft > 0; }
    void Disarm() { m_writeLeft = m_readLeft = 0; }

    void HangUp();
    // Hangs up now, as an armed drop does.
    void DropNow();
    bool HungUp() const { return m_hungUp; }
    // Whether the line was hung up by an armed drop.
    bool Dropped() const { return m_dropped; }

  private:
    ByteChannel& m_inner;
    std::function<void()> m_hangUp;
    uint64_t m_writeLeft = 0; // 0: not armed
    uint64_t m_readLeft = 0;
    bool m_hungUp = false;
    bool m_dropped = false;
};
