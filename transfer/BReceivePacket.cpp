// Receiving one packet: the lead-in, the sequence digit, the data up to ETX and the block check,
// with the acknowledgements and NAKs the other side is owed meanwhile. A state table: each
// state's work is one handler, and every change of state is traced by its name.
#include "comm/Timers.h"
#include "transfer/BProtocol.h"
#include "transfer/BQuietWait.h"

enum class BReceiveState : uint8_t {
    LeadIn,
    AfterDle,
    Sequence,
    Data,
    Check,
    AckAgain,
    Timeout,
    Error,
    Accepted,
    Quiet,
    Count // not a state: how many there are
};

struct BReceiveWait {
    BProtocol::Retry retry = BProtocol::Retry::Allowed;
    uint8_t expected = 0;
    // A NAK has gone for the packet awaited.
    bool nakSent = false;
    uint8_t receivedSequence = 0;
    uint16_t index = 0;
    // Answers given to a silent line since a byte last came.
    uint16_t nudges = 0;
    // The error at hand is a packet that arrived damaged (not a time-out).
    bool damaged = false;
    // Bytes that never make a packet (noise, a stream of ENQs) count as a time-out too.
    TickTimer packetTimer;
};

bool BProtocol::ReceivePacket(LeadIn leadIn, Retry retry) {
    using State = BReceiveState;
    using Row = BStateRow<BProtocol, State, BReceiveWait>;
    static constexpr Row States[] = {
        {State::LeadIn, "lead-in", &BProtocol::ReceiveLeadIn},
        {State::AfterDle, "after-dle", &BProtocol::ReceiveAfterDle},
        {State::Sequence, "sequence", &BProtocol::ReceiveSequence},
        {State::Data, "data", &BProtocol::ReceiveData},
        {State::Check, "check", &BProtocol::ReceiveCheck},
        {State::AckAgain, "ack-again", &BProtocol::ReceiveAckAgain},
        {State::Timeout, "timeout", &BProtocol::ReceiveTimeout},
        {State::Error, "error", &BProtocol::ReceiveError},
        {State::Accepted, "accepted", &BProtocol::ReceiveAccepted},
        {State::Quiet, "quiet", &BProtocol::ReceiveQuiet},
    };
    static_assert(BStatesComplete(States), "one row for each receive state, in their order");

    if (m_packetPending) {
        m_packetPending = false;
        return true;
    }
    m_packetErrors = 0;
    BReceiveWait wait;
    wait.retry = retry;
    wait.expected = FollowingSequence(m_seqNum);
    StartTimer(wait.packetTimer, WaitTicks());
    // Under B Plus a silent line is answered after BQuietSecs instead of being waited out.
    const BQuietWait quiet(m_quietTicks,
                          m_bPlusActive && retry == Retry::Allowed ? SecsToTicks(BQuietSecs) : 0);
    const State start = leadIn == LeadIn::Seen ? State::Sequence : State::LeadIn;
    // Data bytes are not traced one by one: only changes of state.
    return BRunStates(*this, States, start, wait,
                     [this](const char* name) { Trace("receive", name); });
}

BReceiveStep BProtocol::ReceiveLeadIn(BReceiveWait& wait) {
    if (!m_aborting && UserAbortSeen()) {
        Report(BStatusUserAbort);
        SendFailure("AAborted by user");
        m_aborting = true;
        return BStateEnd::Failed;
    }
    if (TimerExpired(wait.packetTimer)) {
        return BReceiveState::Timeout;
    }
    if (!GetByte()) {
        return m_wentQuiet ? BReceiveState::Quiet : BReceiveState::Timeout;
    }
    if (PanicAbortSeen()) {
        return BStateEnd::Failed;
    }
    wait.nudges = 0;
    if (m_lastChar == BDle) {
        return BReceiveState::AfterDle;
    }
    if (m_lastChar == BEnq) {
        return BReceiveState::AckAgain;
    }
    if (m_lastChar == BEtx && m_bPlusActive) {
        // The end of a packet whose lead-in was lost on the way (nothing else puts a bare ETX
        // on the line): refused now rather than after the time-out.
        Report(BStatusBadPacket);
        wait.damaged = true;
        return BReceiveState::Error;
    }
    return BReceiveState::LeadIn;
}

BReceiveStep BProtocol::ReceiveAfterDle(BReceiveWait&) {
    if (!GetByte()) {
        return BReceiveState::Timeout;
    }
    if (PanicAbortSeen()) {
        return BStateEnd::Failed;
    }
    if (m_lastChar == BPacketLead) {
        return BReceiveState::Sequence;
    }
    if (m_lastChar == BWack) {
        Report(BStatusWaitAck);
    }
    return BReceiveState::LeadIn;
}

BReceiveStep BProtocol::ReceiveSequence(BReceiveWait& wait) {
    if (!GetByte()) {
        return BReceiveState::Timeout;
    }
    if (m_lastChar == BEnq) {
        return BReceiveState::AckAgain;
    }
    StartBlockCheck(CheckDirection::Receiving);
    UpdateBlockCheck(static_cast<uint8_t>(m_lastChar));
    wait.receivedSequence = SequenceOf(m_lastChar);
    wait.index = 0;
    return BReceiveState::Data;
}

BReceiveStep BProtocol::ReceiveData(BReceiveWait& wait) {
    if (!GetQuotedByte()) {
        return BReceiveState::Timeout;
    }
    UpdateBlockCheck(static_cast<uint8_t>(m_lastChar));
    if (m_lastChar == BEtx && !m_quoted) {
        return BReceiveState::Check;
    }
    if (wait.index >= BMaxPacketData) {
        // Longer than any packet can be: a bad packet, handled like a failed check.
        Report(BStatusBadPacket);
        wait.damaged = true;
        return BReceiveState::Error;
    }
    m_receiveBuffer[wait.index++] = static_cast<uint8_t>(m_lastChar);
    return BReceiveState::Data;
}

BReceiveStep BProtocol::ReceiveCheck(BReceiveWait& wait) {
    if (!GetQuotedByte()) {
        return BReceiveState::Timeout;
    }
    uint16_t check = 0;
    if (m_blockCheckKind == BlockCheckCrc16) {
        UpdateBlockCheck(static_cast<uint8_t>(m_lastChar));
        if (!GetQuotedByte()) {
            // A value that cannot match.
            check = m_checkAccumulator ^ 0xFF;
        } else {
            UpdateBlockCheck(static_cast<uint8_t>(m_lastChar));
        }
    } else {
        check = m_lastChar;
    }
    if (check != m_checkAccumulator) {
        Report(BStatusCheckMismatch);
        wait.damaged = true;
        return BReceiveState::Error;
    }
    if (wait.index > 0 && m_receiveBuffer[0] == BFailurePacket) {
        return BReceiveState::Accepted;
    }
    if (wait.receivedSequence == m_seqNum) {
        Report(BStatusDuplicate);
        return BReceiveState::AckAgain;
    }
    if (wait.receivedSequence != wait.expected) {
        Report(BStatusOutOfSequence);
        // The expected packet was lost on the way: a NAK makes the sender resend now instead of
        // after its time-out. Once per packet, like the NAK for a bad check.
        if (m_bPlusActive && !wait.nakSent && !m_aborting && wait.retry == Retry::Allowed) {
            SendNak();
            wait.nakSent = true;
        }
        return BReceiveState::LeadIn;
    }
    return BReceiveState::Accepted;
}

BReceiveStep BProtocol::ReceiveAckAgain(BReceiveWait& wait) {
    if (!m_aborting) {
        SendAck();
    }
    // The sender asked where we stand, so it has taken our NAK: a copy it resends that is
    // damaged again is a new error worth a NAK of its own.
    wait.nakSent = false;
    return BReceiveState::LeadIn;
}

BReceiveStep BProtocol::ReceiveTimeout(BReceiveWait&) {
    // A Cancel ended the byte wait: the lead-in state sends the failure packet.
    if (!m_aborting && m_userAbort) {
        return BReceiveState::LeadIn;
    }
    Report(BStatusTimeout);
    return BReceiveState::Error;
}

BReceiveStep BProtocol::ReceiveError(BReceiveWait& wait) {
    // Under B Plus the sender answers our NAK by sending its whole window again after an ENQ,
    // so a damaged packet between our NAK and that ENQ is a copy from the round already
    // refused: the errors of this packet are counted once a round.
    const bool sameRound = wait.damaged && wait.nakSent && m_bPlusActive;
    wait.damaged = false;
    if (!sameRound) {
        ++m_packetErrors;
    }
    if (m_packetErrors > BMaxPacketErrors || wait.retry == Retry::None || m_giveUp ||
        LineGone()) {
        return BStateEnd::Failed;
    }
    if (!sameRound) {
        StartTimer(wait.packetTimer, WaitTicks());
    }
    // Classic B answers every error with NAK; B Plus once per packet.
    if (!(wait.nakSent && m_bPlusActive)) {
        SendNak();
        wait.nakSent = true;
    }
    return BReceiveState::LeadIn;
}

BReceiveStep BProtocol::ReceiveAccepted(BReceiveWait& wait) {
    m_receivedSequence = wait.receivedSequence;
    if (!m_aborting) {
        m_seqNum = wait.receivedSequence;
    }
    m_receivedLength = wait.index;
    return BStateEnd::Succeeded;
}

BReceiveStep BProtocol::ReceiveQuiet(BReceiveWait& wait) {
    Nudge(wait.nudges++);
    return BReceiveState::LeadIn;
}
