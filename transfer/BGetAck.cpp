// Waiting for one acknowledgement of the packets sent ahead: digits that release them, NAKs and
// silence that bring a resynchronisation and a resend, and a packet from the other side that
// comes in its place. A state table: each state's work is one handler, and every change of state
// is traced by its name.
#include "comm/Timers.h"
#include "transfer/BProtocol.h"
#include "transfer/BQuietWait.h"

enum class BAckState : uint8_t {
    Wait,
    AfterDle,
    Digit,
    Interrupt,
    SkipPacket,
    Timeout,
    StrayEtx,
    NakOrTimeout,
    Resend,
    Quiet,
    Count // not a state: how many there are
};

struct BAckWait {
    // ENQ asked where the other side stands since the last resend.
    bool enqSent = false;
    // The acknowledgement digit at hand, 0 to 9.
    uint8_t digit = 0;
    // Bytes that never make an acknowledgement count as a time-out too.
    TickTimer ackTimer;
    // The last silent spell began with all our bytes gone.
    bool spellAfterSending = false;
};

namespace {
// A packet from the other side where an acknowledgement was awaited: it stands for the
// acknowledgement, unless this side is ending the session and only skips it.
BAckState PacketInstead(bool aborting) {
    return aborting ? BAckState::SkipPacket : BAckState::Interrupt;
}

// How far the sequence number to is ahead of from.
uint16_t SequencesAhead(uint16_t from, uint16_t to) {
    return static_cast<uint16_t>((to + BSequenceCount - from) % BSequenceCount);
}

void EaseWindowErrors(int16_t& windowErrors) {
    if (windowErrors > 0) {
        --windowErrors;
    }
}
} // namespace

bool BProtocol::GetAck() {
    using State = BAckState;
    using Row = BStateRow<BProtocol, State, BAckWait>;
    static constexpr Row States[] = {
        {State::Wait, "wait", &BProtocol::AckWaitForByte},
        {State::AfterDle, "after-dle", &BProtocol::AckAfterDle},
        {State::Digit, "digit", &BProtocol::AckDigit},
        {State::Interrupt, "interrupt", &BProtocol::AckInterrupt},
        {State::SkipPacket, "skip-packet", &BProtocol::AckSkipPacket},
        {State::Timeout, "timeout", &BProtocol::AckTimeout},
        {State::StrayEtx, "stray-etx", &BProtocol::AckStrayEtx},
        {State::NakOrTimeout, "nak-or-timeout", &BProtocol::AckNakOrTimeout},
        {State::Resend, "resend", &BProtocol::AckResend},
        {State::Quiet, "quiet", &BProtocol::AckQuiet},
    };
    static_assert(BStatesComplete(States), "one row for each acknowledgement state, in their order");

    m_packetPending = false;
    m_packetErrors = 0;
    BAckWait wait;
    StartTimer(wait.ackTimer, WaitTicks());
    // Under B Plus, a silent line once our packets have left means that our packet or its
    // acknowledgement was lost: ENQ asks at once instead of after the time-out.
    const BQuietWait quiet(m_quietTicks, m_bPlusActive ? SecsToTicks(BQuietSecs) : 0);
    return BRunStates(*this, States, State::Wait, wait,
                     [this](const char* name) { Trace("ack", name); });
}

bool BProtocol::DrainAcks() {
    while (m_waiting > 0) {
        if (!GetAck()) {
            return false;
        }
    }
    return true;
}

BAckStep BProtocol::AckWaitForByte(BAckWait& wait) {
    if (!m_aborting && UserAbortSeen()) {
        Report(BStatusUserAbort);
        SendFailure("AAborted by user");
        return BStateEnd::Failed;
    }
    wait.spellAfterSending = m_port.OutputCount() == 0;
    if (TimerExpired(wait.ackTimer)) {
        return BAckState::Timeout;
    }
    if (!GetByte()) {
        return m_wentQuiet ? BAckState::Quiet : BAckState::Timeout;
    }
    if (PanicAbortSeen()) {
        return BStateEnd::Failed;
    }
    if (m_lastChar == BDle) {
        return BAckState::AfterDle;
    }
    if (m_lastChar == BNak || m_lastChar == BEnq) {
        // An ENQ means the other side waits for us as well: resynchronise, and let the error
        // count end a wait in which neither side can go on.
        return BAckState::NakOrTimeout;
    }
    if (m_lastChar == BEtx) {
        return BAckState::StrayEtx;
    }
    return BAckState::Wait;
}

BAckStep BProtocol::AckAfterDle(BAckWait& wait) {
    if (!GetByte()) {
        return BAckState::Timeout;
    }
    if (PanicAbortSeen()) {
        return BStateEnd::Failed;
    }
    if (IsSequenceDigit(m_lastChar)) {
        wait.digit = SequenceOf(m_lastChar);
        return BAckState::Digit;
    }
    if (m_lastChar == BPacketLead) {
        return PacketInstead(m_aborting);
    }
    if (m_lastChar == BNak) {
        return BAckState::NakOrTimeout;
    }
    if (m_lastChar == BWack) {
        Report(BStatusWaitAck);
    }
    return BAckState::Wait;
}

BAckStep BProtocol::AckDigit(BAckWait& wait) {
    // The digit of a waiting packet releases it and every packet before it: the
    // acknowledgements in between were lost.
    uint16_t slot = m_head;
    for (uint16_t i = 0; i < m_waiting; ++i) {
        if (wait.digit == m_slots[slot].sequence) {
            if (i > 0) {
                Report(BStatusOutOfSequence);
            }
            m_waiting = static_cast<uint16_t>(m_waiting - i - 1);
            m_head = FollowingSlot(slot);
            EaseWindowErrors(m_windowErrors);
            return BStateEnd::Succeeded;
        }
        slot = FollowingSlot(slot);
    }
    const bool enqSent = wait.enqSent;
    wait.enqSent = false;
    const uint16_t headSequence = m_slots[m_head].sequence;
    if (headSequence == FollowingSequence(wait.digit)) {
        // The other side still acknowledges the packet before head.
        return enqSent ? BAckState::Resend : BAckState::Wait;
    }
    if (enqSent && SequencesAhead(headSequence, wait.digit) == m_waiting) {
        // Asked where it stands, the other side names the packet after ours: it took them all
        // and has sent one of its own, which did not arrive (it goes again when the other side
        // asks for its acknowledgement).
        m_head = slot;
        m_waiting = 0;
        EaseWindowErrors(m_windowErrors);
        return BStateEnd::Succeeded;
    }
    if (enqSent) {
        // Asked where it stands, the other side names a packet older still (the last one it
        // took, before its own packets): it has none of ours, so they go again. Taking this
        // for a time-out would only ask again and get the same answer.
        return BAckState::Resend;
    }
    return m_aborting ? BAckState::Wait : BAckState::Timeout;
}

BAckStep BProtocol::AckInterrupt(BAckWait&) {
    if (!ReceivePacket(LeadIn::Seen, Retry::None)) {
        // A packet that cannot be taken is an error of this wait as well.
        return AckErrorEndsWait() ? BAckStep(BStateEnd::Failed) : BAckStep(BAckState::Wait);
    }
    m_packetPending = true;
    if (m_receivedLength > 0 && m_receiveBuffer[0] == BFailurePacket) {
        // The code letter and text, after the packet's "F".
        m_hostFailureText.assign(m_receiveBuffer.begin() + 1,
                                 m_receiveBuffer.begin() + m_receivedLength);
        SendAck();
        return BStateEnd::Failed;
    }
    // The other side's packet stands for the acknowledgement of head.
    m_head = FollowingSlot(m_head);
    --m_waiting;
    return BStateEnd::Succeeded;
}

BAckStep BProtocol::AckSkipPacket(BAckWait&) {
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
    return ok ? BAckState::Wait : BAckState::Timeout;
}

BAckStep BProtocol::AckTimeout(BAckWait&) {
    // A Cancel ended the byte wait: the wait state sends the failure packet.
    if (!m_aborting && m_userAbort) {
        return BAckState::Wait;
    }
    Report(BStatusTimeout);
    return BAckState::NakOrTimeout;
}

BAckStep BProtocol::AckStrayEtx(BAckWait&) {
    if (AckErrorEndsWait()) {
        return BStateEnd::Failed;
    }
    SendNak();
    return BAckState::Wait;
}

BAckStep BProtocol::AckNakOrTimeout(BAckWait& wait) {
    if (AckErrorEndsWait()) {
        return BStateEnd::Failed;
    }
    const BAckStep next = AckResync(wait);
    StartTimer(wait.ackTimer, WaitTicks());
    return next;
}

BAckStep BProtocol::AckResend(BAckWait& wait) {
    m_windowErrors = static_cast<int16_t>(m_windowErrors + BResendWindowErrors);
    if (m_windowErrors >= BWindowErrorLimit) {
        m_sendAheadMax = 1;
    }
    uint16_t slot = m_head;
    for (uint16_t i = 0; i < m_waiting; ++i) {
        SendPacket(slot);
        slot = FollowingSlot(slot);
    }
    wait.enqSent = false;
    return BAckState::Wait;
}

BAckStep BProtocol::AckQuiet(BAckWait& wait) {
    // Not an error: the other side may only be slow. Asked only after a spell that began with
    // our bytes all gone, since a long packet on a slow line keeps it silent until its end has
    // arrived.
    if (!wait.spellAfterSending) {
        return BAckState::Wait;
    }
    return AckResync(wait);
}

BAckStep BProtocol::AckResync(BAckWait& wait) {
    const int16_t found = Resync();
    wait.enqSent = true;
    if (found < 0) {
        return BAckState::Wait;
    }
    if (found == BPacketLead) {
        return PacketInstead(m_aborting);
    }
    wait.digit = SequenceOf(static_cast<uint16_t>(found));
    return BAckState::Digit;
}

bool BProtocol::AckErrorEndsWait() {
    ++m_packetErrors;
    return m_packetErrors > BMaxPacketErrors || m_giveUp || LineGone();
}
