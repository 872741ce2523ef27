#include "platform/LineFd.h"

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

FdLineEndpoint::FdLineEndpoint(int fd, std::string description, DtrDrop dtrDrop)
    : m_fd(fd), m_description(std::move(description)), m_dtrDrop(dtrDrop) {
    if (m_fd >= 0) {
        int flags = fcntl(m_fd, F_GETFL);
        if (flags >= 0) {
            fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
        }
        struct stat info {};
        m_isSocket = fstat(m_fd, &info) == 0 && S_ISSOCK(info.st_mode);
    }
}

FdLineEndpoint::~FdLineEndpoint() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void FdLineEndpoint::HangUp() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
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
    ssize_t sent = m_isSocket ? send(m_fd, data, count, MSG_NOSIGNAL) : write(m_fd, data, count);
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
    return m_fd < 0 ? 0 : UnreadBytes(m_fd);
}

ModemInputs FdLineEndpoint::GetModemInputs() {
    // A connection stands for a modem with carrier that is always ready.
    bool up = m_fd >= 0;
    return {up, up, up, false};
}
