/*
 * The constructor puts a terminal on the read descriptor into raw mode and both descriptors into
 * non-blocking mode, saving whatever it changes. The destructor restores only what was saved.
 * Receive and Send never wait and return 0 when nothing moved. Once input ends or a hard error
 * occurs, m_ended is set: Receive and OutputPending then report nothing, and GetModemInputs drops
 * carrier, clear-to-send and data-set-ready.
 */
#include "tools/bplus/StdioLine.h"

#include "platform/line/LineFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

StdioLine::StdioLine(int readFd, int writeFd) : m_readFd(readFd), m_writeFd(writeFd) {
    if (::isatty(m_readFd) && ::tcgetattr(m_readFd, &m_saved) == 0) {
        termios raw = m_saved;
        ::cfmakeraw(&raw);
        m_rawSet = ::tcsetattr(m_readFd, TCSANOW, &raw) == 0;
    }
    m_savedReadFlags = ::fcntl(m_readFd, F_GETFL);
    m_savedWriteFlags = ::fcntl(m_writeFd, F_GETFL);
    if (m_savedReadFlags >= 0) {
        ::fcntl(m_readFd, F_SETFL, m_savedReadFlags | O_NONBLOCK);
    }
    if (m_savedWriteFlags >= 0) {
        ::fcntl(m_writeFd, F_SETFL, m_savedWriteFlags | O_NONBLOCK);
    }
}

StdioLine::~StdioLine() {
    // Flags are put back only where F_GETFL read them; -1 means they were never changed.
    if (m_savedReadFlags >= 0) {
        ::fcntl(m_readFd, F_SETFL, m_savedReadFlags);
    }
    if (m_savedWriteFlags >= 0) {
        ::fcntl(m_writeFd, F_SETFL, m_savedWriteFlags);
    }
    if (m_rawSet) {
        ::tcsetattr(m_readFd, TCSADRAIN, &m_saved);
    }
}

size_t StdioLine::Receive(uint8_t* buffer, size_t capacity) {
    if (m_ended || capacity == 0) {
        return 0;
    }
    const ssize_t got = ::read(m_readFd, buffer, capacity);
    if (got > 0) {
        return static_cast<size_t>(got);
    }
    // A zero from read is end of input. EAGAIN and EWOULDBLOCK only mean no byte yet, and EINTR
    // means a signal came, so those leave the line open.
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        m_ended = true;
    }
    return 0;
}

size_t StdioLine::Send(const uint8_t* data, size_t count) {
    if (count == 0) {
        return 0;
    }
    const ssize_t put = ::write(m_writeFd, data, count);
    if (put > 0) {
        return static_cast<size_t>(put);
    }
    // A write that takes nothing, or one refused for now, returns 0 without ending the line.
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        m_ended = true;
    }
    return 0;
}

size_t StdioLine::OutputPending() {
    return m_ended ? 0 : UnreadBytes(m_writeFd);
}

ModemInputs StdioLine::GetModemInputs() {
    ModemInputs inputs;
    inputs.carrier = !m_ended;
    inputs.clearToSend = !m_ended;
    inputs.dataSetReady = !m_ended;
    return inputs;
}
