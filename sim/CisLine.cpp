#include "sim/CisLine.h"

void CisLine::DropAfterWritten(uint64_t bytes) {
    m_readLeft = 0;
    m_writeLeft = bytes > 0 ? bytes : 1;
}

void CisLine::DropAfterRead(uint64_t bytes) {
    m_writeLeft = 0;
    m_readLeft = bytes > 0 ? bytes : 1;
}

void CisLine::HangUp() {
    if (m_hungUp) {
        return;
    }
    m_hungUp = true;
    Disarm();
    if (m_hangUp) {
        m_hangUp();
    }
}

void CisLine::DropNow() {
    m_dropped = true;
    HangUp();
}

bool CisLine::Write(const uint8_t* data, size_t count) {
    if (m_hungUp) {
        return false;
    }
    if (m_writeLeft == 0 || count < m_writeLeft) {
        if (m_writeLeft > 0) {
            m_writeLeft -= count;
        }
        return m_inner.Write(data, count);
    }
    // The bytes up to the drop still go out, as they would before a modem lets go.
    m_inner.Write(data, static_cast<size_t>(m_writeLeft));
    DropNow();
    return false;
}

int CisLine::ReadByte(uint32_t timeoutMs) {
    if (m_hungUp) {
        return ChannelClosed;
    }
    const int c = m_inner.ReadByte(timeoutMs);
    if (c >= 0 && m_readLeft > 0 && --m_readLeft == 0) {
        DropNow();
        return ChannelClosed;
    }
    return c;
}
