#include "platform/line/LineFd.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

size_t UnreadBytes(int fd) {
    struct stat info {};
    int count = 0;
    if (fstat(fd, &info) != 0) {
        return 0;
    }
    // A pipe counts what waits in it from either end; a socket or terminal its output queue.
    const unsigned long request = S_ISFIFO(info.st_mode) ? FIONREAD : TIOCOUTQ;
    if (ioctl(fd, request, &count) != 0 || count < 0) {
        return 0;
    }
    return static_cast<size_t>(count);
}

namespace {

// Makes a descriptor non-blocking; its flags before, or -1.
int SetNonBlocking(int fd) {
    const int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    return flags;
}

void Restore(int fd, int flags) {
    if (flags >= 0) {
        fcntl(fd, F_SETFL, flags);
    }
    close(fd);
}

} // namespace

FdLineEndpoint::FdLineEndpoint(int fd, std::string description, DtrDrop dtrDrop)
    : FdLineEndpoint(fd, fd, std::move(description), dtrDrop) {}

FdLineEndpoint::FdLineEndpoint(int readFd, int writeFd, std::string description, DtrDrop dtrDrop)
    : m_fd(readFd), m_writeFd(writeFd), m_description(std::move(description)),
      m_dtrDrop(dtrDrop) {
    m_readFlags = SetNonBlocking(m_fd);
    m_writeFlags = m_writeFd == m_fd ? -1 : SetNonBlocking(m_writeFd);
    struct stat info {};
    m_isSocket = m_writeFd >= 0 && fstat(m_writeFd, &info) == 0 && S_ISSOCK(info.st_mode);
}

FdLineEndpoint::~FdLineEndpoint() {
    HangUp();
}

void FdLineEndpoint::HangUp() {
    if (m_fd < 0) {
        return;
    }
    if (m_writeFd != m_fd) {
        Restore(m_writeFd, m_writeFlags);
    }
    Restore(m_fd, m_readFlags);
    m_fd = m_writeFd = -1;
}

size_t FdLineEndpoint::Receive(uint8_t* buffer, size_t capacity) {
    if (m_fd < 0 || capacity == 0 || !m_rtsOn) {
        return 0;
    }
    ssize_t got = read(m_fd, buffer, capacity);
    if (got > 0) {
        return static_cast<size_t>(got);
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The far end closed: that is a lost carrier.
        HangUp();
    }
    return 0;
}

size_t FdLineEndpoint::Send(const uint8_t* data, size_t count) {
    if (m_fd < 0) {
        return count; // nobody on the line: the bytes are lost, as on a dead line
    }
    if (count == 0) {
        return 0;
    }
    ssize_t sent = m_isSocket ? send(m_writeFd, data, count, MSG_NOSIGNAL)
                              : write(m_writeFd, data, count);
    if (sent >= 0) {
        return static_cast<size_t>(sent);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return 0;
    }
    HangUp();
    return count;
}

void FdLineEndpoint::SetModemOutputs(const ModemOutputs& outputs) {
    int dtr = outputs.dataTerminalReady ? 1 : 0;
    if (m_dtrDrop == DtrDrop::HangsUp && m_lastDtr == 1 && dtr == 0) {
        HangUp();
    }
    m_lastDtr = dtr;
    m_rtsOn = outputs.requestToSend;
}

size_t FdLineEndpoint::OutputPending() {
    return m_fd < 0 ? 0 : UnreadBytes(m_writeFd);
}

ModemInputs FdLineEndpoint::GetModemInputs() {
    // A connection stands for a modem with carrier that is always ready.
    bool up = m_fd >= 0;
    return {up, up, up, false};
}
