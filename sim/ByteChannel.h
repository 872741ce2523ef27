#pragma once
// The simulator's end of the line: a byte stream with timed reads. The host side of the B
// protocol runs over it, in-process over a socketpair in tests or over standard input and
// output from the command line.
#include <cstddef>
#include <cstdint>
#include <vector>

// ReadByte results other than a byte value.
constexpr int ChannelTimeout = -1;
constexpr int ChannelClosed = -2;

class ByteChannel {
  public:
    virtual ~ByteChannel() = default;
    // Writes every byte or fails (the far end went away).
    virtual bool Write(const uint8_t* data, size_t count) = 0;
    // The next byte (0..255), ChannelTimeout when none arrived within the time, or
    // ChannelClosed at the end of the stream. Time is the machine clock's (platform/clock/Clock.h).
    virtual int ReadByte(uint32_t timeoutMs) = 0;

    bool Write(const std::vector<uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }
};

// A channel over a pair of file descriptors (the same one twice for a socket). The descriptors
// stay owned by the caller.
class FdChannel : public ByteChannel {
  public:
    FdChannel(int readFd, int writeFd) : m_readFd(readFd), m_writeFd(writeFd) {}
    bool Write(const uint8_t* data, size_t count) override;
    int ReadByte(uint32_t timeoutMs) override;

    // A read waits in slices of this much of the clock's time (20 ms unless set). Under a test's
    // fake clock each idle slice moves the clock on by that much after at most a millisecond of
    // real time, so that long time-outs take little real time.
    void SetFakeClockStep(uint32_t ms) { m_sliceMs = ms; }

  private:
    // Fills the buffer with what is there after waiting at most waitMs of the machine clock's
    // time; false at end of stream.
    bool Fill(uint32_t waitMs);

    int m_readFd;
    int m_writeFd;
    uint8_t m_buffer[4096] = {};
    size_t m_head = 0;
    size_t m_tail = 0;
    bool m_closed = false;
    bool m_writeIsSocket = true; // until a send says otherwise
    uint32_t m_sliceMs = 20;
};
