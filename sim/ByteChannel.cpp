#include "sim/ByteChannel.h"

#include "platform/clock/Clock.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

bool FdChannel::Write(const uint8_t* data, size_t count) {
    while (count > 0) {
        // A socket whose far end went away must fail the write, not raise SIGPIPE.
        ssize_t written = m_writeIsSocket ? ::send(m_writeFd, data, count, MSG_NOSIGNAL) : -1;
        if (written < 0 && (!m_writeIsSocket || errno == ENOTSOCK)) {
            m_writeIsSocket = false;
            written = ::write(m_writeFd, data, count);
        }
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd room{m_writeFd, POLLOUT, 0};
                ::poll(&room, 1, 100);
                continue;
            }
            return false;
        }
        data += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

namespace {

// Under a test's fake clock each slice of a read first gives the far end up to this much real
// time to answer, so that the clock does not run ahead of a far end that is about to write.
constexpr uint32_t FarEndSettleMs = 1;

} // namespace

bool FdChannel::Fill(uint32_t waitMs) {
    pollfd ready{m_readFd, POLLIN, 0};
    const int polled = Clock().Poll(&ready, 1, waitMs, FarEndSettleMs);
    if (polled <= 0) {
        return true;
    }
    const ssize_t got = ::read(m_readFd, m_buffer, sizeof m_buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
        m_closed = true;
        return false;
    }
    if (got > 0) {
        m_head = 0;
        m_tail = static_cast<size_t>(got);
    }
    return true;
}

int FdChannel::ReadByte(uint32_t timeoutMs) {
    ClockSource& clock = Clock();
    const uint64_t start = clock.MonotonicMs();
    for (;;) {
        if (m_head < m_tail) {
            return m_buffer[m_head++];
        }
        if (m_closed) {
            return ChannelClosed;
        }
        const uint64_t elapsed = clock.MonotonicMs() - start;
        if (elapsed >= timeoutMs) {
            // One last look, so that a zero wait still sees what is already there.
            if (!Fill(0)) {
                return ChannelClosed;
            }
            if (m_head < m_tail) {
                return m_buffer[m_head++];
            }
            return ChannelTimeout;
        }
        const uint64_t left = timeoutMs - elapsed;
        if (!Fill(static_cast<uint32_t>(left < m_sliceMs ? left : m_sliceMs))) {
            return ChannelClosed;
        }
    }
}
