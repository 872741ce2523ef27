#include "sim/SimLineRelay.h"

#include "platform/line/LineTelnet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Bytes waiting for either end beyond which the other end is not read.
constexpr size_t BufferLimit = 65536;
constexpr size_t ReadChunk = 4096;
// How long what the service said last may take to reach a caller that does not read it.
constexpr std::chrono::seconds FlushLimit{10};

void SetNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool WouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// One call's bytes, both ways, until either end is gone and what it left is delivered.
class Relay {
  public:
    Relay(int caller, int service, CallerProtocol protocol, uint32_t idleMs)
        : m_caller(caller), m_service(service), m_idle(idleMs) {
        if (protocol == CallerProtocol::Telnet) {
            m_telnet = std::make_unique<TelnetCodec>();
        }
    }

    void Run() {
        // The last sign of a call in progress, and what the caller sent since.
        Clock::time_point lastHeard = Clock::now();
        size_t callerBytes = 0;
        for (;;) {
            std::string& wire = ToCaller();
            if (!m_serviceOpen && wire.empty() && Held() == 0) {
                break; // the service hung up and all it said has gone
            }
            if (!m_callerOpen && m_toService.empty()) {
                break; // the caller hung up and all it said has been delivered
            }
            pollfd waits[2] = {{m_caller, 0, 0}, {m_service, 0, 0}};
            if (m_callerOpen && m_toService.size() < BufferLimit) {
                waits[0].events |= POLLIN;
            }
            if (m_callerOpen && !wire.empty()) {
                waits[0].events |= POLLOUT;
            }
            if (m_serviceOpen && m_callerOpen && wire.size() + Held() < BufferLimit) {
                waits[1].events |= POLLIN;
            }
            if (!m_toService.empty()) {
                waits[1].events |= POLLOUT;
            }
            const Clock::time_point now = Clock::now();
            Clock::time_point due = Clock::time_point::max();
            if (m_idle.count() > 0) {
                due = lastHeard + m_idle;
            }
            if (m_telnet && m_telnet->Held() > 0) {
                due = std::min(due, m_telnet->HeldUntil());
            }
            if (!m_serviceOpen) {
                if (now >= m_serviceGone + FlushLimit) {
                    break;
                }
                due = std::min(due, m_serviceGone + FlushLimit);
            }
            int timeoutMs = -1;
            if (due != Clock::time_point::max()) {
                if (now >= due && m_idle.count() > 0 && now >= lastHeard + m_idle) {
                    break; // idle: hang up on the caller
                }
                timeoutMs = static_cast<int>(std::max<std::chrono::milliseconds::rep>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1));
            }
            if (::poll(waits, 2, timeoutMs) < 0 && errno != EINTR) {
                break;
            }
            if (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                callerBytes += FromCaller();
                if (callerBytes >= IdleCallerBytes) {
                    lastHeard = Clock::now();
                    callerBytes = 0;
                }
            }
            if (waits[1].revents & (POLLIN | POLLHUP | POLLERR)) {
                if (FromService()) {
                    lastHeard = Clock::now();
                    callerBytes = 0;
                }
            }
            if (m_callerOpen && !ToCaller().empty()) {
                WriteCaller();
            }
            if (!m_toService.empty()) {
                WriteService();
            }
        }
        ::shutdown(m_service, SHUT_RDWR);
        ::close(m_service);
        ::shutdown(m_caller, SHUT_RDWR);
        ::close(m_caller);
    }

  private:
    std::string& ToCaller() { return m_telnet ? m_telnet->Wire() : m_toCaller; }
    size_t Held() { return m_telnet ? m_telnet->Held() : 0; }

    // How many bytes came.
    size_t FromCaller() {
        uint8_t chunk[ReadChunk];
        const ssize_t got = ::read(m_caller, chunk, sizeof chunk);
        if (got > 0) {
            if (m_telnet) {
                m_telnet->Receive(chunk, static_cast<size_t>(got), m_toService);
            } else {
                m_toService.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
            }
            return static_cast<size_t>(got);
        }
        if (got == 0 || !WouldBlock()) {
            m_callerOpen = false;
            ToCaller().clear();
        }
        return 0;
    }

    // True when the service said something.
    bool FromService() {
        uint8_t chunk[ReadChunk];
        const ssize_t got = ::read(m_service, chunk, sizeof chunk);
        if (got > 0) {
            if (m_telnet) {
                m_telnet->Send(chunk, static_cast<size_t>(got));
            } else {
                m_toCaller.append(reinterpret_cast<const char*>(chunk), static_cast<size_t>(got));
            }
            return true;
        }
        if (got == 0 || !WouldBlock()) {
            m_serviceOpen = false;
            m_serviceGone = Clock::now();
        }
        return false;
    }

    void WriteCaller() {
        std::string& wire = ToCaller();
        const ssize_t sent = ::send(m_caller, wire.data(), wire.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            wire.erase(0, static_cast<size_t>(sent));
        } else if (sent < 0 && !WouldBlock()) {
            m_callerOpen = false;
            wire.clear();
        }
    }

    void WriteService() {
        const ssize_t sent =
            ::send(m_service, m_toService.data(), m_toService.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            m_toService.erase(0, static_cast<size_t>(sent));
        } else if (sent < 0 && !WouldBlock()) {
            m_serviceOpen = false;
            m_toService.clear();
        }
    }

    int m_caller;
    int m_service;
    std::chrono::milliseconds m_idle;
    std::unique_ptr<TelnetCodec> m_telnet;
    std::string m_toCaller;
    std::string m_toService;
    bool m_callerOpen = true;
    bool m_serviceOpen = true;
    Clock::time_point m_serviceGone;
};

} // namespace

CallerRelay::CallerRelay(int callerFd, CallerProtocol protocol, uint32_t idleMs) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        ::close(callerFd);
        return;
    }
    m_serviceFd = pair[0];
    SetNonBlocking(callerFd);
    SetNonBlocking(pair[1]);
    m_thread = std::thread([callerFd, relayEnd = pair[1], protocol, idleMs]() {
        Relay(callerFd, relayEnd, protocol, idleMs).Run();
    });
}

CallerRelay::~CallerRelay() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
