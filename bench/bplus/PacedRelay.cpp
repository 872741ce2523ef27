#include "bench/bplus/PacedRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

// One direction: bytes with the time each one has fully arrived at the far end.
struct Direction {
    int from;
    int to;
    Nanos perByte;
    Nanos latency;
    std::deque<std::pair<Clock::time_point, uint8_t>> queue;
    Clock::time_point lineFreeAt = Clock::now();
    bool fromClosed = false;
    std::atomic<uint64_t>* counter;
    // The far end took none of the due bytes: wait for room there, not for the clock.
    bool blocked = false;
    // Noise: data bits still to pass before the next flipped one; none when the rate is 0.
    double bitErrorRate = 0;
    std::mt19937_64 random{0};
    uint64_t bitsToError = 0;
    std::atomic<uint64_t>* flipped = nullptr;
    // The byte log, when kept: each byte with when it was taken and delivered.
    struct Logged {
        Clock::time_point taken;
        Clock::time_point delivered;
        uint8_t byte;
    };
    bool logging = false;
    std::vector<Logged> log{};
    size_t loggedDelivered = 0;

    void DrawNextError() {
        std::geometric_distribution<uint64_t> gap(bitErrorRate);
        bitsToError = gap(random);
    }

    uint8_t Noise(uint8_t byte) {
        if (bitErrorRate <= 0) {
            return byte;
        }
        while (bitsToError < 8) {
            byte = static_cast<uint8_t>(byte ^ (1u << bitsToError));
            ++*flipped;
            const uint64_t at = bitsToError;
            DrawNextError();
            bitsToError += at + 1;
        }
        bitsToError -= 8;
        return byte;
    }

    // Takes what the sender offers while there is room; each byte occupies the line for its
    // 10 bit times after the previous one, then travels for the latency.
    void Read() {
        if (fromClosed || queue.size() >= PacedRelay::QueueLimit) {
            return;
        }
        uint8_t buffer[PacedRelay::QueueLimit];
        const ssize_t got = ::read(from, buffer, PacedRelay::QueueLimit - queue.size());
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            fromClosed = true;
            return;
        }
        const Clock::time_point now = Clock::now();
        for (ssize_t i = 0; i < got; ++i) {
            lineFreeAt = std::max(lineFreeAt, now) + perByte;
            queue.emplace_back(lineFreeAt + latency, Noise(buffer[i]));
            if (logging) {
                log.push_back({now, {}, queue.back().second});
            }
        }
    }

    // Delivers every byte whose time has come; true when the far end went away.
    bool Deliver() {
        const Clock::time_point now = Clock::now();
        uint8_t buffer[PacedRelay::QueueLimit];
        size_t count = 0;
        while (count < queue.size() && queue[count].first <= now) {
            buffer[count] = queue[count].second;
            ++count;
        }
        size_t done = 0;
        blocked = false;
        while (done < count) {
            const ssize_t put = ::write(to, buffer + done, count - done);
            if (put < 0 && errno == EAGAIN) {
                blocked = true;
                break;
            }
            if (put <= 0) {
                return true;
            }
            done += static_cast<size_t>(put);
        }
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(done));
        if (logging) {
            for (size_t i = 0; i < done; ++i) {
                log[loggedDelivered++].delivered = now;
            }
        }
        *counter += done;
        return false;
    }

    // How long until the next byte is due (capped), for the poll timeout. Not rounded to
    // milliseconds: a byte handed over up to a millisecond late on each crossing would add to
    // every round trip of a protocol that waits for its acknowledgements.
    Nanos Wait() const {
        const Nanos idle = std::chrono::milliseconds(50);
        if (queue.empty() || blocked) {
            return idle;
        }
        return std::clamp<Nanos>(queue.front().first - Clock::now(), Nanos(0), idle);
    }
};

void WriteByteLog(const std::string& path, Clock::time_point start, const Direction& right,
                  const Direction& left) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
        return;
    }
    const auto micros = [start](Clock::time_point t) {
        return t == Clock::time_point{}
                   ? -1LL
                   : static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::microseconds>(t - start).count());
    };
    for (const Direction* d : {&right, &left}) {
        for (const auto& entry : d->log) {
            std::fprintf(out, "%c %lld %lld %02x\n", d == &right ? 'L' : 'R', micros(entry.taken),
                         micros(entry.delivered), entry.byte);
        }
    }
    std::fclose(out);
}

} // namespace

PacedRelay::PacedRelay(int leftFd, int rightFd, uint32_t bitsPerSecond, uint32_t latencyMs)
    : m_leftFd(leftFd), m_rightFd(rightFd), m_bitsPerSecond(bitsPerSecond), m_latencyMs(latencyMs) {
}

void PacedRelay::SetByteLog(std::string path) {
    m_byteLog = std::move(path);
}

void PacedRelay::SetBitErrors(double rate, uint32_t seed) {
    m_bitErrorRate = rate;
    m_seed = seed;
}

PacedRelay::~PacedRelay() {
    Stop();
}

void PacedRelay::Start() {
    for (int fd : {m_leftFd, m_rightFd}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    m_thread = std::thread([this] { Run(); });
}

void PacedRelay::Stop() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void PacedRelay::Run() {
    // Nanoseconds, so that rates like 57600 bps are not rounded up by a truncated microsecond.
    const Nanos perByte(10'000'000'000LL / m_bitsPerSecond);
    const Nanos latency(1'000'000LL * m_latencyMs);
    Direction right{m_leftFd, m_rightFd, perByte, latency, {}, Clock::now(), false, &m_leftToRight};
    Direction left{m_rightFd, m_leftFd, perByte, latency, {}, Clock::now(), false, &m_rightToLeft};
    for (Direction* d : {&right, &left}) {
        d->flipped = &m_flipped;
        if (m_bitErrorRate > 0) {
            d->bitErrorRate = m_bitErrorRate;
            d->random.seed(m_seed * 2 + (d == &left ? 1 : 0));
            d->DrawNextError();
        }
    }
    const Clock::time_point start = Clock::now();
    right.logging = left.logging = !m_byteLog.empty();
    bool rightHungUp = false;
    bool leftHungUp = false;
    while (!m_stop) {
        pollfd fds[2] = {{m_leftFd, 0, 0}, {m_rightFd, 0, 0}};
        if (!right.fromClosed && right.queue.size() < QueueLimit) {
            fds[0].events |= POLLIN;
        }
        if (!left.fromClosed && left.queue.size() < QueueLimit) {
            fds[1].events |= POLLIN;
        }
        if (right.blocked) {
            fds[1].events |= POLLOUT;
        }
        if (left.blocked) {
            fds[0].events |= POLLOUT;
        }
        // Due bytes are written at their time; those the far end had no room for wait for room
        // there (POLLOUT), not for the clock.
        const Nanos wait = std::min(right.Wait(), left.Wait());
        const timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                               static_cast<long>(wait.count() % 1'000'000'000)};
        ::ppoll(fds, 2, &timeout, nullptr);
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            right.Read();
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            left.Read();
        }
        if (right.Deliver() || left.Deliver()) {
            break;
        }
        // A sender that has gone away and whose bytes are all delivered hangs up its side.
        if (right.fromClosed && right.queue.empty() && !rightHungUp) {
            ::shutdown(m_rightFd, SHUT_WR);
            rightHungUp = true;
        }
        if (left.fromClosed && left.queue.empty() && !leftHungUp) {
            ::shutdown(m_leftFd, SHUT_WR);
            leftHungUp = true;
        }
        // Both senders gone and nothing left in flight: the line is finished.
        if (right.fromClosed && left.fromClosed && right.queue.empty() && left.queue.empty()) {
            break;
        }
    }
    ::shutdown(m_leftFd, SHUT_RDWR);
    ::shutdown(m_rightFd, SHUT_RDWR);
    if (!m_byteLog.empty()) {
        WriteByteLog(m_byteLog, start, right, left);
    }
}
