// The network port's reads and writes: received bytes come from the service in chunks of up to
// 512 into the object's buffer; writes wait up to 30 seconds for the service to take them.
#include "comm/NetworkPort.h"

#include <algorithm>
#include <cstring>

#include "platform/clock/Activity.h"

namespace {

// One 30-second limit is started per call: WriteChar waits on it once, and WriteBlockFast shares
// it across all of its chunks rather than restarting it for each.
constexpr int32_t WriteWaitSeconds = 30;

} // namespace

void NetworkPort::ReadChar(uint8_t& ch) {
    // The service is asked for more only once every buffered byte has been taken; the new bytes go
    // to the start of the buffer. The returned count is clamped to NetReceiveBufferSize, so a
    // larger cx cannot push m_next past the buffer.
    if (m_receiveCount == 0) {
        Registers registers;
        registers.esBx = m_receiveBuffer;
        registers.cx = NetReceiveBufferSize;
        const Registers answer = Call(Int6BFn::Read, registers);
        if (!answer.carry && answer.cx != 0) {
            m_receiveCount = std::min<uint16_t>(answer.cx, NetReceiveBufferSize);
            m_next = 0;
        }
    }
    // A carry or a zero count from the service leaves the buffer empty, so the caller gets NoByte
    // with ErrBufferEmpty.
    if (m_receiveCount == 0) {
        ch = NoByte;
        CommStatus = ErrBufferEmpty;
        return;
    }
    CommStatus = 0;
    ch = m_receiveBuffer[m_next++];
    --m_receiveCount;
}

void NetworkPort::PeekChar(uint8_t& ch, uint16_t position) {
    // Position 0 would name the byte before the next one; beyond 512 the buffer cannot reach.
    if (position == 0 || position > NetReceiveBufferSize) {
        ch = NoByte;
        CommStatus = ErrBadArgument;
        return;
    }
    // Refills whenever no more than position bytes are held. The unread bytes are first moved to
    // the front, so the service can append after them. Example: m_next 7, m_receiveCount 3,
    // position 3: three bytes move to index 0..2, and up to 509 more are asked for at index 3.
    if (m_receiveCount <= position) {
        std::memmove(m_receiveBuffer, m_receiveBuffer + m_next, m_receiveCount);
        m_next = 0;
        Registers registers;
        registers.esBx = m_receiveBuffer + m_receiveCount;
        registers.cx = static_cast<uint16_t>(NetReceiveBufferSize - m_receiveCount);
        const Registers answer = Call(Int6BFn::Read, registers);
        if (!answer.carry) {
            m_receiveCount =
                static_cast<uint16_t>(m_receiveCount + std::min<uint16_t>(answer.cx, registers.cx));
        }
    }
    // Example: m_next 5, m_receiveCount 4, position 2: there is no refill, and the byte at index 6
    // is returned without being consumed.
    if (m_receiveCount < position) {
        ch = NoByte;
        CommStatus = ErrBufferEmpty;
        return;
    }
    CommStatus = 0;
    ch = m_receiveBuffer[m_next + position - 1];
}

// The write is issued once OutputReady holds or the 30 seconds run out, whichever comes first.
// CommStatus reflects only the service's carry flag, reported as ErrTimeout.
void NetworkPort::WriteChar(uint8_t ch) {
    TickTimer timer;
    StartTimerSecs(timer, WriteWaitSeconds);
    while (!OutputReady() && !TimerExpired(timer)) {
        WaitForActivity();
    }
    Registers registers;
    registers.esBx = &ch;
    registers.cx = 1;
    CommStatus = Call(Int6BFn::Write, registers).carry ? ErrTimeout : 0;
}

void NetworkPort::WriteBlockFast(const uint8_t* bytes, uint16_t length, uint16_t& count) {
    count = 0;
    if (length == 0) {
        ReportError(ErrBadArgument + ErrorOffset);
        return;
    }
    TickTimer timer;
    StartTimerSecs(timer, WriteWaitSeconds);
    uint16_t remaining = length;
    while (remaining != 0) {
        // Example: length 1200, all accepted, gives chunks of 512, 512 and 176. If the service
        // takes only part of a chunk, count advances by that part and the next chunk starts from
        // there.
        const uint16_t chunk = std::min<uint16_t>(remaining, NetReceiveBufferSize);
        while (!OutputReady() && !TimerExpired(timer)) {
            WaitForActivity();
        }
        Registers registers;
        registers.esBx = const_cast<uint8_t*>(bytes + count);
        registers.cx = chunk;
        const Registers answer = Call(Int6BFn::Write, registers);
        const uint16_t accepted = answer.carry ? 0 : std::min(answer.cx, chunk);
        count = static_cast<uint16_t>(count + accepted);
        remaining = static_cast<uint16_t>(remaining - accepted);
        // The timer is checked after the write, so bytes accepted at the moment of expiry still
        // count. Any bytes left over then give ErrBufferFull.
        if (TimerExpired(timer)) {
            break;
        }
        if (accepted == 0) {
            WaitForActivity();
        }
    }
    CommStatus = remaining == 0 ? 0 : ErrBufferFull;
}
