/*
 * Closes a descriptor at most once, and moves whole buffers through read(2) and write(2), retrying
 * calls interrupted by a signal.
 */
#include "sim/HostFile.h"

#include <cerrno>
#include <unistd.h>

bool FileHandle::Close() {
    // Holding no descriptor counts as closed. m_fd becomes -1 even when close fails, so neither a
    // second Close nor the destructor closes the number again.
    const bool closed = m_fd < 0 || ::close(m_fd) == 0;
    m_fd = -1;
    return closed;
}

ssize_t ReadFull(int fd, uint8_t* buffer, size_t count) {
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, buffer + got, count - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            // End of file: the count returned is short of count.
            break;
        }
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool WriteFull(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        if (n <= 0) {
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}
