#pragma once
// A paced line between two descriptors: each direction carries at most bitsPerSecond / 10
// bytes a second (10 bits a byte, as on an asynchronous line) and every byte arrives a fixed
// one-way latency after it was sent. A bounded queue in each direction holds the sender back
// the way a full transmit buffer would. Bit errors, when asked for, flip data bits at random
// positions of each direction's byte stream: a seed gives the same positions whatever the
// protocol, so two protocols can be compared on the same noise.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class PacedRelay {
  public:
    PacedRelay(int leftFd, int rightFd, uint32_t bitsPerSecond, uint32_t latencyMs);
    ~PacedRelay();
    PacedRelay(const PacedRelay&) = delete;
    PacedRelay& operator=(const PacedRelay&) = delete;

    // Before Start: each data bit is flipped with this probability.
    void SetBitErrors(double rate, uint32_t seed);
    // Before Start: when the line stops, every byte goes to this file as one line, "L" (left to
    // right) or "R", then when it was taken from its sender and when it was delivered
    // (microseconds since Start, -1 when never), then its value in hex as delivered.
    void SetByteLog(std::string path);
    void Start();
    // Stops relaying; bytes still queued are dropped.
    void Stop();
    uint64_t BytesLeftToRight() const { return m_leftToRight.load(); }
    uint64_t BytesRightToLeft() const { return m_rightToLeft.load(); }
    uint64_t BitsFlipped() const { return m_flipped.load(); }

    // Bytes a direction may hold before it stops reading from its sender.
    static constexpr size_t QueueLimit = 4096;

  private:
    void Run();

    int m_leftFd;
    int m_rightFd;
    uint32_t m_bitsPerSecond;
    uint32_t m_latencyMs;
    double m_bitErrorRate = 0;
    uint32_t m_seed = 0;
    std::string m_byteLog;
    std::atomic<uint64_t> m_flipped{0};
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_leftToRight{0};
    std::atomic<uint64_t> m_rightToLeft{0};
    std::thread m_thread;
};
