#pragma once
// How long GetByte waits on a silent line, for the length of a scope: ReceivePacket and GetAck
// answer a silent line under B Plus after BQuietSecs instead of waiting out the full time-out.
#include <cstdint>

class BQuietWait {
  public:
    // A value of 0 is the full time-out.
    BQuietWait(int32_t& ticks, int32_t value) : m_ticks(ticks), m_saved(ticks) { ticks = value; }
    ~BQuietWait() { m_ticks = m_saved; }
    BQuietWait(const BQuietWait&) = delete;
    BQuietWait& operator=(const BQuietWait&) = delete;

  private:
    int32_t& m_ticks;
    int32_t m_saved;
};
