// The packet layer of the B protocol: quoting, framing, block checks, the receive state machine
// with its acknowledgements, the send-ahead window, resynchronisation and failure packets.
#include "comm/Timers.h"
#include "platform/clock/Activity.h"
#include "transfer/BCrc.h"
#include "transfer/BProtocol.h"

namespace {
bool IsDigit(uint16_t c) {
    return c >= '0' && c <= '9';
}

// States of ReceivePacket, and their names for the trace.
enum class RxState {
    LeadIn,
    AfterDle,
    Sequence,
    Data,
    Check,
    AckAgain,
    Timeout,
    Error,
    Accepted,
    Quiet
};
const char* const RxStateNames[] = {"lead-in", "after-dle", "sequence", "data",     "check",
                                    "ack-again", "timeout", "error",    "accepted", "quiet"};
// States of GetAck.
enum class AckState {
    Wait,
    AfterDle,
    Digit,
    Interrupt,
    SkipPacket,
    Timeout,
    StrayEtx,
    NakOrTimeout,
    Resend,
    Quiet
};
const char* const AckStateNames[] = {"wait",      "after-dle",   "digit",          "interrupt",
                                     "skip-packet", "timeout",   "stray-etx",      "nak-or-timeout",
                                     "resend",    "quiet"};

// How long GetByte waits on a silent line (0: the full time-out), for the length of a scope.
class QuietWait {
  public:
    QuietWait(int32_t& ticks, int32_t value) : m_ticks(ticks), m_saved(ticks) { ticks = value; }
    ~QuietWait() { m_ticks = m_saved; }
    QuietWait(const QuietWait&) = delete;
    QuietWait& operator=(const QuietWait&) = delete;

  private:
    int32_t& m_ticks;
    int32_t m_saved;
};
} // namespace

void BProtocol::SetTraceHook(std::function<void(const std::string&)> hook) {
    m_traceHook = std::move(hook);
}

void BProtocol::Trace(const char* machine, const char* state) {
    if (m_traceHook) {
        m_traceHook(std::string(machine) + ": " + state);
    }
}

uint16_t BProtocol::FollowingSlot(uint16_t slot) const {
    return slot >= m_highestSlot ? 0 : static_cast<uint16_t>(slot + 1);
}

void BProtocol::Report(uint16_t code) {
    if (m_traceHook) {
        m_traceHook("report " + std::to_string(code));
    }
    if (code == 0) {
        CommStatus = 0;
    } else {
        m_port.ReportError(code);
    }
    ShowStatus(false, false);
}

void BProtocol::UpdateBlockCheck(uint8_t byte) {
    if (m_blockCheckKind == BlockCheckCrc16) {
        m_checkAccumulator = UpdateCrc(m_checkAccumulator, byte);
    } else {
        m_checkAccumulator = UpdateChecksum(m_checkAccumulator, byte);
    }
}

void BProtocol::StartBlockCheck(CheckDirection direction) {
    const bool crc = m_blockCheckKind == BlockCheckCrc16 &&
                     (direction == CheckDirection::Receiving || m_bPlusActive);
    m_checkAccumulator = crc ? 0xFFFF : 0;
}

bool BProtocol::LineGone() {
    if (m_lineStuck || m_carrierLost || m_hostAborted) {
        return true;
    }
    // A closed line is a lost carrier: nothing more will come, so no wait is worth its limit.
    if (m_carrierAtStart && !m_port.CarrierPresent()) {
        m_carrierLost = true;
        if (m_traceHook) {
            m_traceHook("carrier lost");
        }
        return true;
    }
    return false;
}

bool BProtocol::PanicAbortSeen() {
    if (m_dleRun >= BPanicDleRun) {
        if (!m_hostAborted && m_traceHook) {
            m_traceHook("panic abort from the host");
        }
        m_hostAborted = true;
        // The rest of the run goes too, so that what follows it (the host's ENQs) is the
        // first thing the caller sees.
        uint8_t c = 0;
        while (m_port.InputReady()) {
            m_port.PeekChar(c, 1);
            if (c != BDle) {
                break;
            }
            m_port.ReadChar(c);
        }
    }
    return m_hostAborted;
}

bool BProtocol::UserAbortSeen() {
    // Kept once seen: the hook need not report the same press twice.
    if (!m_userAbort && m_port.AbortRequested()) {
        m_userAbort = true;
    }
    return m_userAbort;
}

bool BProtocol::SendByte(uint8_t character) {
    if (m_lineStuck || m_carrierLost || m_hostAborted) {
        return false;
    }
    // A line that never drains fails the transfer instead of holding it for ever.
    TickTimer timer;
    StartTimerSecs(timer, BSendByteWaitSecs);
    while (!m_port.OutputReady()) {
        if (LineGone()) {
            return false;
        }
        if (TimerExpired(timer)) {
            m_lineStuck = true;
            Report(ErrTimeout + ErrorOffset);
            return false;
        }
        WaitForActivity();
    }
    m_port.WriteChar(character);
    return true;
}

bool BProtocol::SendQuoted(uint8_t character) {
    const uint8_t entry = m_quoteTable[character];
    if (entry == 0) {
        return SendByte(character);
    }
    return SendByte(BDle) && SendByte(entry);
}

bool BProtocol::SendAck() {
    m_lastAnswer = Answer::Ack;
    return SendByte(BDle) && SendByte(static_cast<uint8_t>('0' + m_seqNum));
}

bool BProtocol::SendNak() {
    m_lastAnswer = Answer::Nak;
    return SendByte(BNak);
}

void BProtocol::Nudge(uint16_t count) {
    // The acknowledgement again completes a resynchronisation whose ENQ or answer was lost, or
    // releases a sender whose acknowledgement was lost; if it did not help, a NAK makes the
    // sender resynchronise and resend whatever it is waiting for.
    const Answer last = m_lastAnswer;
    if (last == Answer::Ack && count % 2 == 0) {
        SendAck();
    } else {
        SendNak();
    }
    m_lastAnswer = last;
}

bool BProtocol::GetByte() {
    if (m_lineStuck || m_carrierLost || m_hostAborted) {
        return false;
    }
    m_wentQuiet = false;
    const int32_t full = SecsToTicks(m_aborting ? 10 : 30);
    const bool capped = m_quietTicks > 0 && m_quietTicks < full && !m_aborting;
    TickTimer timer;
    StartTimer(timer, capped ? m_quietTicks : full);
    while (!m_port.InputReady()) {
        if (TimerExpired(timer)) {
            m_wentQuiet = capped;
            return false;
        }
        if (LineGone()) {
            return false;
        }
        if (m_aborting) {
            if (m_port.AbortRequested()) {
                ++m_abortPresses;
                if (m_abortPresses >= 3) {
                    m_giveUp = true;
                    return false;
                }
            }
        } else if (UserAbortSeen()) {
            // Cancel ends the wait at once; the caller's state machine sends the failure.
            return false;
        }
        WaitForActivity();
    }
    uint8_t c = 0;
    m_port.ReadChar(c);
    m_lastChar = c;
    m_dleRun = c == BDle ? static_cast<uint16_t>(m_dleRun + 1) : 0;
    return CommStatus == 0;
}

bool BProtocol::GetQuotedByte() {
    m_quoted = false;
    if (!GetByte()) {
        return false;
    }
    if (m_lastChar == BDle) {
        if (!GetByte()) {
            return false;
        }
        m_lastChar = UnquoteByte(static_cast<uint8_t>(m_lastChar));
        m_quoted = true;
    }
    return true;
}

bool BProtocol::ReceivePacket(LeadIn leadIn, Retry retry) {
    if (m_packetPending) {
        m_packetPending = false;
        return true;
    }
    const uint8_t expected = static_cast<uint8_t>((m_seqNum + 1) % 10);
    m_packetErrors = 0;
    bool nakSent = false;
    uint8_t receivedSequence = 0;
    uint16_t index = 0;
    uint16_t check = 0;
    RxState state = leadIn == LeadIn::Seen ? RxState::Sequence : RxState::LeadIn;
    RxState traced = RxState::Accepted;
    // Under B Plus a silent line is answered after BQuietSecs instead of being waited out.
    const QuietWait quiet(m_quietTicks,
                          m_bPlusActive && retry == Retry::Allowed ? SecsToTicks(BQuietSecs) : 0);
    uint16_t nudges = 0;
    // The error at hand is a packet that arrived damaged (not a time-out).
    bool damaged = false;
    // Bytes that never make a packet (noise, a stream of ENQs) count as a time-out too.
    TickTimer packetTimer;
    StartTimer(packetTimer, SecsToTicks(m_aborting ? 10 : 30));
    for (;;) {
        // Data bytes are not traced one by one: only changes of state.
        if (m_traceHook && state != traced) {
            Trace("receive", RxStateNames[static_cast<int>(state)]);
            traced = state;
        }
        switch (state) {
        case RxState::LeadIn:
            if (!m_aborting && UserAbortSeen()) {
                Report(BStatusUserAbort);
                SendFailure("AAborted by user");
                m_aborting = true;
                return false;
            }
            if (TimerExpired(packetTimer)) {
                state = RxState::Timeout;
            } else if (!GetByte()) {
                state = m_wentQuiet ? RxState::Quiet : RxState::Timeout;
            } else if (PanicAbortSeen()) {
                return false;
            } else {
                nudges = 0;
                if (m_lastChar == BDle) {
                    state = RxState::AfterDle;
                } else if (m_lastChar == BEnq) {
                    state = RxState::AckAgain;
                } else if (m_lastChar == BEtx && m_bPlusActive) {
                    // The end of a packet whose lead-in was lost on the way (nothing else puts
                    // a bare ETX on the line): refused now rather than after the time-out.
                    Report(BStatusBadPacket);
                    damaged = true;
                    state = RxState::Error;
                }
            }
            break;
        case RxState::AfterDle:
            if (!GetByte()) {
                state = RxState::Timeout;
            } else if (PanicAbortSeen()) {
                return false;
            } else if (m_lastChar == 'B') {
                state = RxState::Sequence;
            } else if (m_lastChar == ';') {
                Report(BStatusWaitAck);
                state = RxState::LeadIn;
            } else {
                state = RxState::LeadIn;
            }
            break;
        case RxState::Sequence:
            if (!GetByte()) {
                state = RxState::Timeout;
            } else if (m_lastChar == BEnq) {
                state = RxState::AckAgain;
            } else {
                StartBlockCheck(CheckDirection::Receiving);
                UpdateBlockCheck(static_cast<uint8_t>(m_lastChar));
                receivedSequence = static_cast<uint8_t>(m_lastChar - '0');
                index = 0;
                state = RxState::Data;
            }
            break;
        case RxState::Data:
            if (!GetQuotedByte()) {
                state = RxState::Timeout;
                break;
            }
            UpdateBlockCheck(static_cast<uint8_t>(m_lastChar));
            if (m_lastChar == BEtx && !m_quoted) {
                state = RxState::Check;
            } else if (index >= BMaxPacketData) {
                // Longer than any packet can be: a bad packet, handled like a failed check.
                Report(BStatusBadPacket);
                damaged = true;
                state = RxState::Error;
            } else {
                m_receiveBuffer[index++] = static_cast<uint8_t>(m_lastChar);
            }
            break;
        case RxState::Check:
            if (!GetQuotedByte()) {
                state = RxState::Timeout;
                break;
            }
            if (m_blockCheckKind == BlockCheckCrc16) {
                UpdateBlockCheck(static_cast<uint8_t>(m_lastChar));
                if (!GetQuotedByte()) {
                    check = m_checkAccumulator ^ 0xFF;
                } else {
                    check = 0;
                    UpdateBlockCheck(static_cast<uint8_t>(m_lastChar));
                }
            } else {
                check = m_lastChar;
            }
            if (check != m_checkAccumulator) {
                Report(BStatusCheckMismatch);
                damaged = true;
                state = RxState::Error;
            } else if (index > 0 && m_receiveBuffer[0] == 'F') {
                state = RxState::Accepted;
            } else if (receivedSequence == m_seqNum) {
                Report(BStatusDuplicate);
                state = RxState::AckAgain;
            } else if (receivedSequence != expected) {
                Report(BStatusOutOfSequence);
                // The expected packet was lost on the way: a NAK makes the sender resend now
                // instead of after its time-out. Once per packet, like the NAK for a bad check.
                if (m_bPlusActive && !nakSent && !m_aborting && retry == Retry::Allowed) {
                    SendNak();
                    nakSent = true;
                }
                state = RxState::LeadIn;
            } else {
                state = RxState::Accepted;
            }
            break;
        case RxState::AckAgain:
            if (!m_aborting) {
                SendAck();
            }
            // The sender asked where we stand, so it has taken our NAK: a copy it resends
            // that is damaged again is a new error worth a NAK of its own.
            nakSent = false;
            state = RxState::LeadIn;
            break;
        case RxState::Timeout:
            if (!m_aborting && m_userAbort) {
                state = RxState::LeadIn;
                break;
            }
            Report(BStatusTimeout);
            state = RxState::Error;
            break;
        case RxState::Error: {
            // Under B Plus the sender answers our NAK by sending its whole window again after
            // an ENQ, so a damaged packet between our NAK and that ENQ is a copy from the round
            // already refused: the errors of this packet are counted once a round.
            const bool sameRound = damaged && nakSent && m_bPlusActive;
            damaged = false;
            if (!sameRound) {
                ++m_packetErrors;
            }
            if (m_packetErrors > BMaxPacketErrors || retry == Retry::None || m_giveUp ||
                LineGone()) {
                return false;
            }
            if (!sameRound) {
                StartTimer(packetTimer, SecsToTicks(m_aborting ? 10 : 30));
            }
            // Classic B answers every error with NAK; B Plus once per packet.
            if (!(nakSent && m_bPlusActive)) {
                SendNak();
                nakSent = true;
            }
            state = RxState::LeadIn;
            break;
        }
        case RxState::Quiet:
            Nudge(nudges++);
            state = RxState::LeadIn;
            break;
        case RxState::Accepted:
            m_receivedSequence = receivedSequence;
            if (!m_aborting) {
                m_seqNum = receivedSequence;
            }
            m_receivedLength = index;
            return true;
        }
    }
}

bool BProtocol::SendPacket(uint16_t slot) {
    const SendSlot& s = m_slots[slot];
    StartBlockCheck(CheckDirection::Sending);
    const uint8_t digit = static_cast<uint8_t>('0' + s.sequence);
    if (!SendByte(BDle) || !SendByte('B') || !SendByte(digit)) {
        return false;
    }
    UpdateBlockCheck(digit);
    for (uint16_t i = 0; i <= s.lastIndex; ++i) {
        if (!SendQuoted(s.data[i])) {
            return false;
        }
        UpdateBlockCheck(s.data[i]);
    }
    if (!SendByte(BEtx)) {
        return false;
    }
    UpdateBlockCheck(BEtx);
    if (m_bPlusActive && m_blockCheckKind == BlockCheckCrc16) {
        return SendQuoted(static_cast<uint8_t>(m_checkAccumulator >> 8)) &&
               SendQuoted(static_cast<uint8_t>(m_checkAccumulator & 0xFF));
    }
    return SendQuoted(static_cast<uint8_t>(m_checkAccumulator));
}

bool BProtocol::SendWithWindow(uint16_t lastIndex) {
    while (m_waiting >= m_sendAheadMax) {
        if (!GetAck()) {
            return false;
        }
    }
    m_seqNum = static_cast<uint8_t>((m_seqNum + 1) % 10);
    m_slots[m_next].sequence = m_seqNum;
    m_slots[m_next].lastIndex = lastIndex;
    const bool sent = SendPacket(m_next);
    m_next = FollowingSlot(m_next);
    ++m_waiting;
    return sent;
}

bool BProtocol::GetAck() {
    m_packetPending = false;
    m_packetErrors = 0;
    bool enqSent = false;
    uint8_t digit = 0;
    AckState state = AckState::Wait;
    AckState traced = AckState::Resend;
    // Bytes that never make an acknowledgement count as a time-out too.
    TickTimer ackTimer;
    StartTimer(ackTimer, SecsToTicks(m_aborting ? 10 : 30));
    // Under B Plus, a silent line once our packets have left means that our packet or its
    // acknowledgement was lost: ENQ asks at once instead of after the time-out.
    const QuietWait quiet(m_quietTicks, m_bPlusActive ? SecsToTicks(BQuietSecs) : 0);
    // The last silent spell began with all our bytes gone.
    bool spellAfterSending = false;
    for (;;) {
        if (m_traceHook && state != traced) {
            Trace("ack", AckStateNames[static_cast<int>(state)]);
            traced = state;
        }
        switch (state) {
        case AckState::Wait:
            if (!m_aborting && UserAbortSeen()) {
                Report(BStatusUserAbort);
                SendFailure("AAborted by user");
                return false;
            }
            spellAfterSending = m_port.OutputCount() == 0;
            if (TimerExpired(ackTimer)) {
                state = AckState::Timeout;
            } else if (!GetByte()) {
                state = m_wentQuiet ? AckState::Quiet : AckState::Timeout;
            } else if (PanicAbortSeen()) {
                return false;
            } else if (m_lastChar == BDle) {
                state = AckState::AfterDle;
            } else if (m_lastChar == BNak || m_lastChar == BEnq) {
                // An ENQ means the other side waits for us as well: resynchronise, and let
                // the error count end a wait in which neither side can go on.
                state = AckState::NakOrTimeout;
            } else if (m_lastChar == BEtx) {
                state = AckState::StrayEtx;
            }
            break;
        case AckState::AfterDle:
            if (!GetByte()) {
                state = AckState::Timeout;
            } else if (PanicAbortSeen()) {
                return false;
            } else if (IsDigit(m_lastChar)) {
                digit = static_cast<uint8_t>(m_lastChar - '0');
                state = AckState::Digit;
            } else if (m_lastChar == 'B') {
                state = m_aborting ? AckState::SkipPacket : AckState::Interrupt;
            } else if (m_lastChar == BNak) {
                state = AckState::NakOrTimeout;
            } else if (m_lastChar == ';') {
                Report(BStatusWaitAck);
                state = AckState::Wait;
            } else {
                state = AckState::Wait;
            }
            break;
        case AckState::Digit: {
            // The digit of a waiting packet releases it and every packet before it: the
            // acknowledgements in between were lost.
            uint16_t slot = m_head;
            for (uint16_t i = 0; i < m_waiting; ++i) {
                if (digit == m_slots[slot].sequence) {
                    if (i > 0) {
                        Report(BStatusOutOfSequence);
                    }
                    m_waiting = static_cast<uint16_t>(m_waiting - i - 1);
                    m_head = FollowingSlot(slot);
                    if (m_windowErrors > 0) {
                        --m_windowErrors;
                    }
                    return true;
                }
                slot = FollowingSlot(slot);
            }
            const uint16_t ahead = static_cast<uint16_t>((digit + 10 - m_slots[m_head].sequence) % 10);
            if (m_slots[m_head].sequence == (digit + 1) % 10) {
                // The other side still acknowledges the packet before head.
                state = enqSent ? AckState::Resend : AckState::Wait;
            } else if (enqSent && ahead == m_waiting) {
                // Asked where it stands, the other side names the packet after ours: it took
                // them all and has sent one of its own, which did not arrive (it goes again
                // when the other side asks for its acknowledgement).
                m_head = slot;
                m_waiting = 0;
                if (m_windowErrors > 0) {
                    --m_windowErrors;
                }
                return true;
            } else if (enqSent) {
                // Asked where it stands, the other side names a packet older still (the last
                // one it took, before its own packets): it has none of ours, so they go again.
                // Taking this for a time-out would only ask again and get the same answer.
                state = AckState::Resend;
            } else {
                state = m_aborting ? AckState::Wait : AckState::Timeout;
            }
            enqSent = false;
            break;
        }
        case AckState::Interrupt:
            if (!ReceivePacket(LeadIn::Seen, Retry::None)) {
                // A packet that cannot be taken is an error of this wait as well.
                ++m_packetErrors;
                if (m_packetErrors > BMaxPacketErrors || m_giveUp || LineGone()) {
                    return false;
                }
                state = AckState::Wait;
                break;
            }
            m_packetPending = true;
            if (m_receivedLength > 0 && m_receiveBuffer[0] == 'F') {
                m_hostFailureText.assign(m_receiveBuffer.begin() + 1,
                                         m_receiveBuffer.begin() + m_receivedLength);
                SendAck();
                return false;
            }
            // The other side's packet stands for the acknowledgement of head.
            m_head = FollowingSlot(m_head);
            --m_waiting;
            return true;
        case AckState::SkipPacket: {
            bool ok = true;
            do {
                ok = GetByte();
            } while (ok && m_lastChar != BEtx);
            if (ok) {
                ok = GetQuotedByte();
            }
            if (ok && m_blockCheckKind == BlockCheckCrc16) {
                ok = GetQuotedByte();
            }
            state = ok ? AckState::Wait : AckState::Timeout;
            break;
        }
        case AckState::Timeout:
            if (!m_aborting && m_userAbort) {
                state = AckState::Wait;
                break;
            }
            Report(BStatusTimeout);
            state = AckState::NakOrTimeout;
            break;
        case AckState::StrayEtx:
            ++m_packetErrors;
            if (m_packetErrors > BMaxPacketErrors || m_giveUp || LineGone()) {
                return false;
            }
            SendNak();
            state = AckState::Wait;
            break;
        case AckState::NakOrTimeout: {
            ++m_packetErrors;
            if (m_packetErrors > BMaxPacketErrors || m_giveUp || LineGone()) {
                return false;
            }
            const int16_t found = Resync();
            StartTimer(ackTimer, SecsToTicks(m_aborting ? 10 : 30));
            if (found < 0) {
                state = AckState::Wait;
            } else if (found == 'B') {
                state = m_aborting ? AckState::SkipPacket : AckState::Interrupt;
            } else {
                digit = static_cast<uint8_t>(found - '0');
                state = AckState::Digit;
            }
            enqSent = true;
            break;
        }
        case AckState::Quiet: {
            // Not an error: the other side may only be slow. Asked only after a spell that began
            // with our bytes all gone, since a long packet on a slow line keeps it silent until
            // its end has arrived.
            if (!spellAfterSending) {
                state = AckState::Wait;
                break;
            }
            const int16_t found = Resync();
            if (found < 0) {
                state = AckState::Wait;
            } else if (found == 'B') {
                state = m_aborting ? AckState::SkipPacket : AckState::Interrupt;
            } else {
                digit = static_cast<uint8_t>(found - '0');
                state = AckState::Digit;
            }
            enqSent = true;
            break;
        }
        case AckState::Resend: {
            m_windowErrors = static_cast<int16_t>(m_windowErrors + 3);
            if (m_windowErrors >= 12) {
                m_sendAheadMax = 1;
            }
            uint16_t slot = m_head;
            for (uint16_t i = 0; i < m_waiting; ++i) {
                SendPacket(slot);
                slot = FollowingSlot(slot);
            }
            enqSent = false;
            state = AckState::Wait;
            break;
        }
        }
    }
}

bool BProtocol::DrainAcks() {
    while (m_waiting > 0) {
        if (!GetAck()) {
            return false;
        }
    }
    return true;
}

int16_t BProtocol::Resync() {
    Report(BStatusResync);
    SendByte(BEnq);
    SendByte(BEnq);
    uint16_t saved = 0;
    // A resynchronisation ends within one byte wait, whatever arrives meanwhile; an ENQ from
    // the other side means it is resynchronising too, and no answer will come.
    TickTimer timer;
    StartTimer(timer, SecsToTicks(m_aborting ? 10 : 30));
    const auto next = [&] {
        return !TimerExpired(timer) && GetByte() && m_lastChar != BEnq && !PanicAbortSeen();
    };
    // Step 1: wait for DLE.
    do {
        if (!next()) {
            return -1;
        }
    } while (m_lastChar != BDle);
    // Step 2: "B", or a first acknowledgement digit.
    for (;;) {
        if (!next()) {
            return -1;
        }
        if (m_lastChar == 'B') {
            return 'B';
        }
        if (IsDigit(m_lastChar)) {
            saved = m_lastChar;
            break;
        }
    }
    // Steps 3 and 4: the same digit twice in a row. A packet that starts instead ends the
    // search as in step 2, so that its lead-in is not lost.
    for (;;) {
        do {
            if (!next()) {
                return -1;
            }
        } while (m_lastChar != BDle);
        if (!next()) {
            return -1;
        }
        if (m_lastChar == 'B') {
            return 'B';
        }
        if (IsDigit(m_lastChar)) {
            if (m_lastChar == saved) {
                return static_cast<int16_t>(saved);
            }
            saved = m_lastChar;
        }
    }
}

void BProtocol::SendFailure(const std::string& message) {
    m_head = 0;
    m_next = 0;
    m_waiting = 0;
    m_aborting = true;
    SendSlot& slot = m_slots[0];
    slot.data[0] = 'F';
    const size_t length = std::min(message.size(), BMaxPacketData - 1);
    for (size_t i = 0; i < length; ++i) {
        slot.data[i + 1] = static_cast<uint8_t>(message[i]);
    }
    if (SendWithWindow(static_cast<uint16_t>(length))) {
        DrainAcks();
    }
}
