#pragma once
// What the simulator tests share on the caller's side: one end of a socketpair whose other end a
// service plays on a thread of its own, read byte by byte in real time, and small file helpers.
#include "sim/ByteChannel.h"
#include "tests/support/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace simtest {

// The caller's end of the line; reads wait in real time, a few seconds at most.
class CallerLine {
  public:
    CallerLine() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        m_fd = fds[0];
        m_serviceFd = fds[1];
    }
    ~CallerLine() {
        ::close(m_fd);
        ::close(m_serviceFd);
    }
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;

    int ServiceFd() const { return m_serviceFd; }
    void HangUpServiceSide() { ::shutdown(m_serviceFd, SHUT_RDWR); }
    void HangUp() { ::shutdown(m_fd, SHUT_RDWR); }

    // True when all of it went; a service that hung up fails the write instead of raising
    // SIGPIPE.
    bool SendBytes(const std::string& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // The next byte; -1 when none came within waitMs, -2 at the end of the stream.
    int Read(int waitMs = 5000) {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0) {
            return -1;
        }
        unsigned char c = 0;
        const ssize_t got = ::read(m_fd, &c, 1);
        if (got == 0) {
            return -2;
        }
        return got == 1 ? c : -1;
    }

    // Everything up to and including text, found without regard to case as the gateway looks
    // for prompts; what was read when it did not come.
    std::string ReadThrough(const std::string& text, bool* found = nullptr) {
        std::string seen;
        auto same = [](char a, char b) {
            return std::toupper(static_cast<unsigned char>(a)) ==
                   std::toupper(static_cast<unsigned char>(b));
        };
        for (;;) {
            if (seen.size() >= text.size() &&
                std::equal(text.begin(), text.end(), seen.end() - static_cast<long>(text.size()),
                           same)) {
                if (found != nullptr) {
                    *found = true;
                }
                return seen;
            }
            const int c = Read();
            if (c < 0) {
                if (found != nullptr) {
                    *found = false;
                }
                return seen;
            }
            seen.push_back(static_cast<char>(c));
        }
    }

    // Reads until the end of the stream; false when a time-out comes first.
    bool ReadToEnd(std::string& rest, int waitMs = 10000) {
        rest.clear();
        for (;;) {
            const int c = Read(waitMs);
            if (c == -2) {
                return true;
            }
            if (c < 0) {
                return false;
            }
            rest.push_back(static_cast<char>(c));
        }
    }

  private:
    int m_fd = -1;
    int m_serviceFd = -1;
};

// Runs a service on a thread over the service side of the line; hanging up shuts that side, so
// the caller reads the end of the stream.
template <typename Service, typename Options, typename Message, typename Outcome>
class ServiceOnThread {
  public:
    ServiceOnThread(CallerLine& line, Options options, std::vector<Message> mailbox = {})
        : m_line(line), m_channel(line.ServiceFd(), line.ServiceFd()) {
        m_future = std::async(std::launch::async, [this, options, mailbox]() {
            Service service(m_channel, options, mailbox, [this]() { m_line.HangUpServiceSide(); });
            return service.Run();
        });
    }
    // A test that ends early cuts the line, so the service stops at once.
    ~ServiceOnThread() {
        if (m_future.valid()) {
            m_line.HangUp();
            m_future.wait();
        }
    }
    ServiceOnThread(const ServiceOnThread&) = delete;
    ServiceOnThread& operator=(const ServiceOnThread&) = delete;

    Outcome Result() { return m_future.get(); }

  private:
    CallerLine& m_line;
    FdChannel m_channel;
    std::future<Outcome> m_future;
};

// Every byte value, so that each quoted or escaped character crosses the line.
inline std::string AllBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    }
    return bytes;
}

// A temporary folder for a test.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/corvid-sim-test-XXXXXX";
        EXPECT_NE(::mkdtemp(pattern), nullptr);
        m_path = pattern;
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

} // namespace simtest
