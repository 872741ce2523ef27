// Writes of strings and blocks, and the timed reads and writes the scripts call.
#include <algorithm>
#include <cstring>

#include "comm/CommPort.h"
#include "platform/clock/Activity.h"
#include "platform/cpu/Cpu.h"

namespace {

// Compares base codes, so a wait failure is recognised with or without ErrorOffset added.
bool IsWaitFailure(uint16_t status) {
    const uint16_t base = status % ErrorOffset;
    return base == ErrTimeout || base == ErrUserAbort;
}

} // namespace

// Without OptPartialWrites, the whole string must fit in OutputRoom before any byte is written.
// With it, bytes are written until WriteChar reports an error, and those already written stay
// queued.
void CommPort::WriteString(const std::string& text) {
    CommStatus = 0;
    if (!HasOption(OptPartialWrites) && text.size() > OutputRoom()) {
        ReportError(ErrBufferFull + ErrorOffset);
        return;
    }
    for (char c : text) {
        WriteChar(static_cast<uint8_t>(c));
        if (CommStatus != 0) {
            return;
        }
    }
}

// count covers only the bytes WriteChar accepted, and stops at the first error.
void CommPort::WriteBlock(const uint8_t* bytes, uint16_t length, uint16_t& count) {
    CommStatus = 0;
    count = 0;
    if (length == 0) {
        ReportError(ErrBadArgument + ErrorOffset);
        return;
    }
    if (!HasOption(OptPartialWrites) && length > OutputRoom()) {
        ReportError(ErrBufferFull + ErrorOffset);
        return;
    }
    for (uint16_t i = 0; i < length; ++i) {
        WriteChar(bytes[i]);
        if (CommStatus != 0) {
            return;
        }
        ++count;
    }
}

void CommPort::WriteBlockFast(const uint8_t* bytes, uint16_t length, uint16_t& count) {
    count = 0;
    if (!Buffered()) {
        WriteBlock(bytes, length, count);
        return;
    }
    CommStatus = 0;
    if (length == 0) {
        ReportError(ErrBadArgument + ErrorOffset);
        return;
    }
    PortRecord& r = *m_record;
    {
        InterruptGuard guard;
        // Room is computed inside the guard, so the handler cannot drain or fill the ring between
        // the check and the copy.
        const uint16_t room = static_cast<uint16_t>(r.outputSize - r.outputCount);
        if (!HasOption(OptPartialWrites) && length > room) {
            ReportError(ErrBufferFull + ErrorOffset);
            return;
        }
        const uint16_t copied = std::min(length, room);
        const uint16_t head = r.transmitHead;
        // At most two moves: up to the ring's end, then from its start.
        const uint16_t first =
            std::min<uint16_t>(copied, static_cast<uint16_t>(r.outputSize - head));
        // Example: outputSize 100, head 95, copied 8. Five bytes go to 95..99 and three to 0..2,
        // and the head becomes 3.
        std::memcpy(r.transmitStart + head, bytes, first);
        std::memcpy(r.transmitStart, bytes + first, static_cast<std::size_t>(copied - first));
        r.transmitHead = static_cast<uint16_t>((head + copied) % r.outputSize);
        r.outputCount += copied;
        KickTransmitter();
        count = copied;
    }
    // With OptPartialWrites, whatever fits is queued, and the shortfall is then reported as
    // ErrBufferFull.
    if (count < length) {
        ReportError(ErrBufferFull + ErrorOffset);
    }
}

// Expiry is checked before the abort request, so it wins when both hold. The base codes are stored
// without ErrorOffset for callers to adjust.
bool CommPort::TimeoutOrAbort(const TickTimer& timer) {
    if (TimerExpired(timer)) {
        CommStatus = ErrTimeout;
        return true;
    }
    if (WaitAbortRequested()) {
        CommStatus = ErrUserAbort;
        return true;
    }
    return false;
}

// Waits only when nothing is ready. After a timeout or abort, ch stays NoByte and the base code is
// reported with ErrorOffset added.
void CommPort::ReadCharTimed(uint8_t& ch, uint16_t tickLimit) {
    CommStatus = 0;
    ch = NoByte;
    if (!InputReady()) {
        TickTimer timer;
        StartTimer(timer, tickLimit);
        while (!InputReady() && !TimeoutOrAbort(timer)) {
            WaitForActivity();
        }
        if (IsWaitFailure(CommStatus)) {
            ReportError(static_cast<uint16_t>(CommStatus + ErrorOffset));
            return;
        }
    }
    ReadChar(ch);
}

void CommPort::WriteCharTimed(uint8_t ch, uint16_t tickLimit) {
    CommStatus = 0;
    if (OutputReady()) {
        WriteChar(ch);
    } else {
        TickTimer timer;
        StartTimer(timer, tickLimit);
        while (!OutputReady() && !TimeoutOrAbort(timer)) {
            WaitForActivity();
        }
        if (CommStatus == 0) {
            WriteChar(ch);
        }
    }
    // Only the bare wait codes from TimeoutOrAbort get ErrorOffset added here.
    if (CommStatus == ErrTimeout || CommStatus == ErrUserAbort) {
        ReportError(static_cast<uint16_t>(CommStatus + ErrorOffset));
    }
}

// Leaves CommStatus untouched when the room is already enough; otherwise it ends with
// TimeoutOrAbort's code.
void CommPort::WaitForRoom(uint16_t length, const TickTimer& timer) {
    while (length > OutputRoom() && !TimeoutOrAbort(timer)) {
        WaitForActivity();
    }
}

void CommPort::WriteStringTimed(const std::string& text, uint16_t tickLimit) {
    CommStatus = 0;
    TickTimer timer;
    StartTimer(timer, tickLimit);
    const bool buffered = Buffered();
    // Unbuffered, each character gets its own full tickLimit through WriteCharTimed; the timer
    // started above is not used on this path.
    if (!buffered) {
        for (char c : text) {
            WriteCharTimed(static_cast<uint8_t>(c), tickLimit);
            if (CommStatus != 0) {
                return;
            }
        }
        return;
    }
    // A string longer than the whole ring can never fit; the wait then runs to its limit.
    const uint16_t length = static_cast<uint16_t>(std::min<std::size_t>(text.size(), 0xFFFF));
    WaitForRoom(length, timer);
    const uint16_t waitResult = CommStatus;
    // Without OptPartialWrites, a failed wait writes nothing. With it, WriteString then queues
    // what fits.
    if (waitResult != 0 && !HasOption(OptPartialWrites)) {
        ReportError(static_cast<uint16_t>(waitResult % ErrorOffset + ErrorOffset));
        return;
    }
    WriteString(text);
    // A wait failure replaces success or ErrBufferFull as the reported status; any other write
    // error stands.
    if (waitResult != 0 && (CommStatus == 0 || CommStatus % ErrorOffset == ErrBufferFull)) {
        ReportError(static_cast<uint16_t>(waitResult % ErrorOffset + ErrorOffset));
    }
}

void CommPort::WriteBlockTimed(const uint8_t* bytes, uint16_t length, uint16_t& count,
                               uint16_t tickLimit) {
    CommStatus = 0;
    count = 0;
    if (length == 0) {
        ReportError(ErrBadArgument + ErrorOffset);
        return;
    }
    TickTimer timer;
    StartTimer(timer, tickLimit);
    if (!Buffered()) {
        for (uint16_t i = 0; i < length; ++i) {
            WriteCharTimed(bytes[i], tickLimit);
            if (CommStatus != 0) {
                return;
            }
            ++count;
        }
        return;
    }
    WaitForRoom(length, timer);
    const uint16_t waitResult = CommStatus;
    // Here a failed wait is reported as ErrBufferFull rather than as the wait's own code.
    if (waitResult != 0 && !HasOption(OptPartialWrites)) {
        ReportError(ErrBufferFull + ErrorOffset);
        return;
    }
    WriteBlock(bytes, length, count);
    if (waitResult != 0 && (CommStatus == 0 || CommStatus % ErrorOffset == ErrBufferFull)) {
        ReportError(static_cast<uint16_t>(waitResult % ErrorOffset + ErrorOffset));
    }
}

void CommPort::WaitOutputEmpty(uint16_t tickLimit) {
    CommStatus = 0;
    TickTimer timer;
    StartTimer(timer, tickLimit);
    // The CommStatus test ends the loop as soon as TimeoutOrAbort sets a code. On a buffered port,
    // OutputCount reaching 0 means the ring is empty.
    while (CommStatus == 0 && OutputCount() != 0 && !TimeoutOrAbort(timer)) {
        WaitForActivity();
    }
    if (IsWaitFailure(CommStatus)) {
        ReportError(static_cast<uint16_t>(CommStatus % ErrorOffset + ErrorOffset));
    }
}
