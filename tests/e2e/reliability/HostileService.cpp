#include "tests/e2e/reliability/HostileService.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/MciWire.h"

namespace {

constexpr int PollMs = 50;

} // namespace

bool HostileLine::ReadUntil(const std::string& text) {
    std::string seen;
    while (!m_stop) {
        pollfd ready{m_fd, POLLIN, 0};
        if (poll(&ready, 1, PollMs) <= 0) {
            continue;
        }
        char c = 0;
        if (read(m_fd, &c, 1) != 1) {
            return false;
        }
        seen.push_back(c);
        if (seen.size() >= text.size() && seen.compare(seen.size() - text.size(), text.size(), text) == 0) {
            return true;
        }
        // Only the tail can still match.
        if (seen.size() > 4096) {
            seen.erase(0, seen.size() - text.size());
        }
    }
    return false;
}

bool HostileLine::Write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (m_stop) {
            return false;
        }
        pollfd ready{m_fd, POLLOUT, 0};
        if (poll(&ready, 1, PollMs) <= 0) {
            continue;
        }
        if ((ready.revents & (POLLERR | POLLHUP)) != 0) {
            return false;
        }
        const ssize_t sent = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(sent);
        m_written += static_cast<std::size_t>(sent);
    }
    return true;
}

bool HostileLogIn(HostileLine& line) {
    return line.ReadUntil("\r") && line.Write("\r\nPlease enter your user name: ") &&
           line.ReadUntil("\r") &&
           line.Write("\r\nMCI Mail batch COM session\r\n" +
                      MepBlockFrame("COMMENT", {"Service ready", "2 messages waiting"}));
}

HostileService::HostileService(HostileScript script) {
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return;
    }
    m_serviceFd = pair[0];
    m_callerFd = pair[1];
    m_line.Attach(m_serviceFd);
    m_thread = std::thread([this, script = std::move(script)] { script(m_line); });
}

HostileService::~HostileService() {
    m_line.Stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_callerFd >= 0) {
        close(m_callerFd);
    }
    if (m_serviceFd >= 0) {
        close(m_serviceFd);
    }
}

void HostileService::CallerStarted() {
    // Only corvid holds its end now, so its exit closes the line.
    if (m_callerFd >= 0) {
        close(m_callerFd);
        m_callerFd = -1;
    }
}
