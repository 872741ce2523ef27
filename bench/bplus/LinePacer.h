#pragma once
// A paced line between two descriptors: each direction carries at most bitsPerSecond / 10
// bytes a second (10 bits a byte, as on an asynchronous line) and every byte arrives a fixed
// one-way latency after it was sent. A bounded queue in each direction holds the sender back
// the way a full transmit buffer would.
#include <atomic>
#include <cstdint>
#include <thread>

class LinePacer {
  public:
    LinePacer(int leftFd, int rightFd, uint32_t bitsPerSecond, uint32_t latencyMs);
    ~LinePacer();
    LinePacer(const LinePacer&) = delete;
    LinePacer& operator=(const LinePacer&) = delete;

    void Start();
    // Stops relaying; bytes still queued are dropped.
    void Stop();
    uint64_t BytesLeftToRight() const { return m_leftToRight.load(); }
    uint64_t BytesRightToLeft() const { return m_rightToLeft.load(); }

    // Bytes a direction may hold before it stops reading from its sender.
    static constexpr size_t QueueLimit = 4096;

  private:
    void Run();

    int m_leftFd;
    int m_rightFd;
    uint32_t m_bitsPerSecond;
    uint32_t m_latencyMs;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_leftToRight{0};
    std::atomic<uint64_t> m_rightToLeft{0};
    std::thread m_thread;
};
