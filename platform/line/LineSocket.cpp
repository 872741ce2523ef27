/*
 * Opens the byte streams a line can run over: a TCP connection to a host and port, a Unix-domain
 * stream socket, or a descriptor handed over already open. Each is wrapped in an FdLineEndpoint.
 * ConnectTcpSocket does the resolving and connecting and also serves the telnet line. Failures
 * come back through error, prefixed with the scheme. TCP and Unix endpoints hang up when DTR
 * drops; an adopted descriptor ignores it.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/line/Line.h"
#include "platform/line/LineFd.h"

int ConnectTcpSocket(const std::string& host, const std::string& port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // AF_UNSPEC lets the resolver return IPv4 and IPv6 addresses alike; they are tried in the
    // order given until one connects.
    int status = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        error = host + ":" + port + ": " + gai_strerror(status);
        return -1;
    }
    int fd = -1;
    int lastErrno = 0;
    for (addrinfo* each = found; each; each = each->ai_next) {
        fd = socket(each->ai_family, each->ai_socktype | SOCK_CLOEXEC, each->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        if (connect(fd, each->ai_addr, each->ai_addrlen) == 0) {
            break;
        }
        // Only the latest failure is kept, so when no address connects, error reports the last one
        // tried.
        lastErrno = errno;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        error = host + ":" + port + ": " + std::strerror(lastErrno);
        return -1;
    }
    // Interactive traffic: a prompt's answer must not wait for a full segment.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::unique_ptr<LineEndpoint> ConnectTcp(const std::string& host, const std::string& port,
                                         std::string& error) {
    const int fd = ConnectTcpSocket(host, port, error);
    if (fd < 0) {
        error = "tcp:" + error;
        return nullptr;
    }
    return std::make_unique<FdLineEndpoint>(fd, "tcp:" + host + ":" + port, DtrDrop::HangsUp);
}

std::unique_ptr<LineEndpoint> ConnectUnix(const std::string& path, std::string& error) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL, so a path of exactly sizeof sun_path characters
    // is refused.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        error = "unix:" + path + ": path empty or too long";
        return nullptr;
    }
    // The copy includes the NUL terminator.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "unix:" + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = "unix:" + path + ": " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<FdLineEndpoint>(fd, "unix:" + path, DtrDrop::HangsUp);
}

std::unique_ptr<LineEndpoint> AdoptFd(int fd, std::string& error) {
    // F_GETFD fails only for a number that is not open, so this checks that the descriptor exists,
    // not what it refers to.
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
        error = "fd:" + std::to_string(fd) + ": not an open descriptor";
        return nullptr;
    }
    // The descriptor belongs to whoever handed it over: dropping DTR does not close it.
    return std::make_unique<FdLineEndpoint>(fd, "fd:" + std::to_string(fd), DtrDrop::Ignored);
}
