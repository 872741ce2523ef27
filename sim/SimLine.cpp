#include "sim/SimLine.h"

#include "sim/SimArguments.h"
#include "sim/SimLineRelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool Listen(int fd, const sockaddr* address, socklen_t length) {
    if (fd < 0) {
        return false;
    }
    if (::bind(fd, address, length) != 0 || ::listen(fd, ListenBacklog) != 0) {
        ::close(fd);
        return false;
    }
    return true;
}

// What a stop signal reaches: a pipe that wakes the wait for a caller, and the caller's
// socket, shut down so that the call ends as on a hang-up.
volatile sig_atomic_t g_stopWrite = -1;
volatile sig_atomic_t g_callerFd = -1;

// The calls a program took with AcceptOneCaller through a relay: when the program ends, what it
// said last still reaches each caller before the relay is let go.
struct RelayedCall {
    std::unique_ptr<CallerRelay> relay;
    int serviceEnd = -1; // a descriptor of its own for the service's end
};
std::vector<RelayedCall> g_relayedCalls;

void FinishRelayedCalls() {
    for (RelayedCall& call : g_relayedCalls) {
        if (call.serviceEnd >= 0) {
            ::shutdown(call.serviceEnd, SHUT_WR);
        }
        call.relay.reset();
    }
}

void OnStopSignal(int) {
    const int saved = errno;
    if (g_callerFd >= 0) {
        ::shutdown(g_callerFd, SHUT_RDWR);
    }
    if (g_stopWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(g_stopWrite, &byte, 1);
    }
    errno = saved;
}

bool OpenUnixListener(const std::string& spec, SimLine& line, std::string& error) {
    const std::string path = spec.substr(12);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "bad --line " + spec + " (path empty or too long)";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!Listen(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
        error = spec + ": " + std::strerror(errno);
        return false;
    }
    line.listener = fd;
    line.unixPath = path;
    return true;
}

// tcp-listen:PORT is the loopback address; tcp-listen:HOST:PORT names another.
bool ReadTcpAddress(const std::string& spec, std::string& host, std::string& port) {
    port = spec.substr(spec.find(':') + 1);
    host = "127.0.0.1";
    const size_t colon = port.rfind(':');
    if (colon != std::string::npos) {
        host = port.substr(0, colon);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
        }
        port = port.substr(colon + 1);
    }
    uint32_t number = 0;
    return !host.empty() && ParseSimNumber(port, 1, 65535, number);
}

bool OpenTcpListener(const std::string& spec, bool telnet, SimLine& line, std::string& error) {
    std::string host;
    std::string port;
    if (!ReadTcpAddress(spec, host, port)) {
        error = "bad --line " + spec;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        error = spec + ": " + ::gai_strerror(status);
        return false;
    }
    int fd = -1;
    for (addrinfo* each = found; each != nullptr && fd < 0; each = each->ai_next) {
        fd = ::socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC, each->ai_protocol);
        const int yes = 1;
        if (fd >= 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        }
        if (!Listen(fd, each->ai_addr, each->ai_addrlen)) {
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        error = spec + ": " + std::strerror(errno);
        return false;
    }
    line.listener = fd;
    line.telnet = telnet;
    return true;
}

} // namespace

bool OpenSimLine(const std::string& spec, SimLine& line, std::string& error) {
    line = SimLine{};
    if (spec == "stdio") {
        return true;
    }
    if (spec.rfind("fd:", 0) == 0) {
        uint32_t number = 0;
        if (!ParseSimNumber(spec.substr(3), 0, 1u << 20, number)) {
            error = "bad --line " + spec;
            return false;
        }
        line.readFd = line.writeFd = static_cast<int>(number);
        return true;
    }
    if (spec.rfind("unix-listen:", 0) == 0) {
        return OpenUnixListener(spec, line, error);
    }
    const bool telnet = spec.rfind("telnet-listen:", 0) == 0;
    if (telnet || spec.rfind("tcp-listen:", 0) == 0) {
        return OpenTcpListener(spec, telnet, line, error);
    }
    error = "bad --line " + spec;
    return false;
}

bool IsListeningLine(const std::string& spec) {
    return spec.rfind("tcp-listen:", 0) == 0 || spec.rfind("telnet-listen:", 0) == 0 ||
           spec.rfind("unix-listen:", 0) == 0;
}

int AcceptOneCaller(const SimLine& line) {
    for (;;) {
        const int fd = ::accept4(line.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 && line.telnet) {
            if (g_relayedCalls.empty()) {
                std::atexit(FinishRelayedCalls);
            }
            RelayedCall& call = g_relayedCalls.emplace_back();
            call.relay = std::make_unique<CallerRelay>(fd, CallerProtocol::Telnet, 0);
            const int service = call.relay->ServiceFd();
            call.serviceEnd = service >= 0 ? ::fcntl(service, F_DUPFD_CLOEXEC, 0) : -1;
            return service;
        }
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

void ServeCallers(const SimLine& line, uint32_t idleMs, const std::function<void(int fd)>& serve) {
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    g_stopWrite = stop[1];
    struct sigaction action = {};
    struct sigaction previousInt = {};
    struct sigaction previousTerm = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previousInt);
    ::sigaction(SIGTERM, &action, &previousTerm);
    for (;;) {
        pollfd waits[2] = {{stop[0], POLLIN, 0}, {line.listener, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (waits[0].revents != 0) {
            break;
        }
        if (waits[1].revents == 0) {
            continue;
        }
        const int caller = ::accept4(line.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (caller < 0) {
            continue; // the caller gave up before being taken
        }
        // The service plays its end of a relay, which keeps the time and speaks telnet.
        CallerRelay relay(caller,
                          line.telnet ? CallerProtocol::Telnet : CallerProtocol::Raw, idleMs);
        const int service = relay.ServiceFd();
        if (service < 0) {
            continue;
        }
        g_callerFd = service;
        serve(service);
        g_callerFd = -1;
        ::close(service);
    }
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    g_stopWrite = -1;
    ::close(stop[0]);
    ::close(stop[1]);
}

void CloseSimLine(SimLine& line) {
    if (line.listener >= 0) {
        ::close(line.listener);
        line.listener = -1;
    }
    if (!line.unixPath.empty()) {
        ::unlink(line.unixPath.c_str());
        line.unixPath.clear();
    }
}
