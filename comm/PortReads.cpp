// Reads of strings and blocks up to a length or a delimiter.
#include <algorithm>
#include <cstring>
#include <optional>

#include "comm/CommPort.h"
#include "platform/cpu/Cpu.h"

namespace {

// This limit holds even when maxLength is 0, which lets delimiter-only string reads run.
constexpr std::size_t MaxStringLength = 255;

// Letters match in both cases: 64..96 adds the character 32 higher, then 96..128 the one
// 32 lower.
DelimiterSet FoldDelimiters(DelimiterSet set) {
    // Example: a set holding 65 also gains 97, and one holding 98 also gains 66.
    for (int c = 64; c <= 96; ++c) {
        if (set.test(static_cast<std::size_t>(c))) {
            set.set(static_cast<std::size_t>(c + 32));
        }
    }
    for (int c = 96; c <= 128; ++c) {
        if (set.test(static_cast<std::size_t>(c))) {
            set.set(static_cast<std::size_t>(c - 32));
        }
    }
    return set;
}

} // namespace

// Returns the delimiter set to use, folded when OptFoldDelimiterCase is set, or nullopt after
// reporting an error. Folding comes first so that the precheck sees both cases. The precheck runs
// only on buffered ports with OptNoReadPrecheck clear.
std::optional<DelimiterSet> CommPort::StartRead(bool argumentsGood, uint16_t maxLength,
                                                const DelimiterSet& delimiters) {
    CommStatus = 0;
    if (!argumentsGood) {
        ReportError(ErrBadArgument + ErrorOffset);
        return std::nullopt;
    }
    DelimiterSet set = delimiters;
    if (set.any() && HasOption(OptFoldDelimiterCase)) {
        set = FoldDelimiters(set);
    }
    if (!HasOption(OptNoReadPrecheck) && Buffered() && !CompleteItemWaiting(maxLength, set)) {
        ReportError(ErrBufferEmpty + ErrorOffset);
        return std::nullopt;
    }
    return set;
}

// True when at least maxLength bytes wait (0 means no length bound), or when a delimiter appears
// among the waiting bytes. Each byte is peeked in turn from position 1. CommStatus is restored
// afterwards, because PeekChar overwrites it.
bool CommPort::CompleteItemWaiting(uint16_t maxLength, const DelimiterSet& delimiters) {
    const uint16_t waiting = InputCount();
    if (maxLength != 0 && waiting >= maxLength) {
        return true;
    }
    if (delimiters.none()) {
        return false;
    }
    const uint16_t savedStatus = CommStatus;
    for (uint16_t position = 1; position <= waiting; ++position) {
        uint8_t ch = 0;
        PeekChar(ch, position);
        if (CommStatus != 0) {
            break;
        }
        if (delimiters.test(ch)) {
            CommStatus = savedStatus;
            return true;
        }
    }
    CommStatus = savedStatus;
    return false;
}

// The arguments count as good when either a length or a delimiter is given. The loop ends on
// reaching the length or 255 characters, on no input (ErrIncomplete), on a delimiter, or on an
// error.
void CommPort::ReadString(std::string& text, uint8_t maxLength, const DelimiterSet& delimiters) {
    text.clear();
    const std::optional<DelimiterSet> start =
        StartRead(maxLength != 0 || delimiters.any(), maxLength, delimiters);
    if (!start) {
        return;
    }
    const DelimiterSet& set = *start;
    bool endedByDelimiter = false;
    for (;;) {
        if (maxLength != 0 && text.size() >= maxLength) {
            break;
        }
        // A string holds 255 characters; the next byte stays waiting.
        if (text.size() >= MaxStringLength) {
            ReportError(ErrStringTooLong + ErrorOffset);
            break;
        }
        if (!InputReady()) {
            ReportError(ErrIncomplete + ErrorOffset);
            break;
        }
        uint8_t ch = 0;
        ReadChar(ch);
        // A line error still delivers its byte: keep it, then stop on the error.
        if (CommStatus % ErrorOffset == ErrBufferEmpty) {
            break;
        }
        text.push_back(static_cast<char>(ch));
        if (set.test(ch)) {
            endedByDelimiter = true;
            break;
        }
        if (CommStatus != 0) {
            break;
        }
    }
    // The delimiter was appended to the text, so it is removed only when OptKeepDelimiter is
    // clear.
    if (endedByDelimiter && !HasOption(OptKeepDelimiter)) {
        text.pop_back();
    }
}

// A block read needs a length: the caller's buffer has no other bound.
void CommPort::ReadBlock(uint8_t* bytes, uint16_t maxLength, uint16_t& count,
                         const DelimiterSet& delimiters) {
    // When input runs out, ErrBufferEmpty is reported if nothing was stored and ErrShortRead
    // otherwise. A dropped delimiter is removed from count only; its byte stays in the caller's
    // buffer.
    count = 0;
    const std::optional<DelimiterSet> start = StartRead(maxLength != 0, maxLength, delimiters);
    if (!start) {
        return;
    }
    const DelimiterSet& set = *start;
    uint16_t stored = 0;
    bool endedByDelimiter = false;
    while (stored < maxLength) {
        if (!InputReady()) {
            ReportError(
                static_cast<uint16_t>((stored == 0 ? ErrBufferEmpty : ErrShortRead) + ErrorOffset));
            break;
        }
        uint8_t ch = 0;
        ReadChar(ch);
        if (CommStatus % ErrorOffset == ErrBufferEmpty) {
            break;
        }
        bytes[stored++] = ch;
        if (set.test(ch)) {
            endedByDelimiter = true;
            break;
        }
        if (CommStatus != 0) {
            break;
        }
    }
    count = stored;
    if (endedByDelimiter && !HasOption(OptKeepDelimiter)) {
        --count;
    }
}

// Unbuffered ports fall back to ReadBlock. Buffered ones copy straight out of the receive ring
// under one guard, after the delimiter scan has cut taken down to end at the first delimiter.
void CommPort::ReadBlockFast(uint8_t* bytes, uint16_t maxLength, uint16_t& count,
                             const DelimiterSet& delimiters) {
    if (!Buffered()) {
        ReadBlock(bytes, maxLength, count, delimiters);
        return;
    }
    count = 0;
    const std::optional<DelimiterSet> start = StartRead(maxLength != 0, maxLength, delimiters);
    if (!start) {
        return;
    }
    const DelimiterSet& set = *start;
    PortRecord& r = *m_record;
    bool endedByDelimiter = false;
    uint16_t taken = 0;
    {
        InterruptGuard guard;
        taken = std::min<uint16_t>(maxLength, r.inputCount);
        const uint16_t tail = r.receiveTail;
        if (set.any()) {
            for (uint16_t i = 0; i < taken; ++i) {
                const uint8_t ch = r.receiveStart[(tail + i) % r.inputSize];
                if (set.test(ch)) {
                    taken = static_cast<uint16_t>(i + 1);
                    endedByDelimiter = true;
                    break;
                }
            }
        }
        // At most two moves: up to the ring's end, then from its start.
        const uint16_t first = std::min<uint16_t>(taken, static_cast<uint16_t>(r.inputSize - tail));
        // Example: inputSize 100, tail 90, taken 15. Ten bytes come from 90..99 and five from
        // 0..4, and the tail becomes 5.
        std::memcpy(bytes, r.receiveStart + tail, first);
        std::memcpy(bytes + first, r.receiveStart, static_cast<std::size_t>(taken - first));
        r.receiveTail = static_cast<uint16_t>((tail + taken) % r.inputSize);
        r.inputCount -= taken;
    }
    count = taken;
    if (endedByDelimiter && !HasOption(OptKeepDelimiter)) {
        --count;
    }
    // Taking nothing gives ErrBufferEmpty. Stopping short of maxLength without a delimiter gives
    // ErrShortRead.
    if (taken == 0) {
        ReportError(ErrBufferEmpty + ErrorOffset);
    } else if (taken < maxLength && !endedByDelimiter) {
        ReportError(ErrShortRead + ErrorOffset);
    }
}
