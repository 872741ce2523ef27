// The host waiting for an acknowledgement of the packets it sent ahead: digits that release
// them, NAKs and silence that bring a resynchronisation and a resend, and a packet from the
// terminal that comes in its place. A state table: each state's work is one handler, and every
// change of state is traced by its name.
#include "sim/BHostLink.h"

enum class BHostLink::AckState : uint8_t {
    Lead,
    AfterDle,
    Digit,
    Interrupt,
    Timeout,
    StrayEtx,
    Nak,
    Resend,
    Count // not a state: how many there are
};

// One acknowledgement wait's variables.
struct BHostLink::AckWait {
    uint32_t errors = 0;
    // ENQ asked where the terminal stands since the last resend.
    bool enqSent = false;
    // The acknowledgement digit at hand, 0 to 9.
    uint8_t digit = 0;
};

namespace {

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Each resend adds to the window errors and each acknowledgement takes one off; at the limit
// the window closes to one packet for the rest of the session.
constexpr int ResendWindowErrors = 3;
constexpr int WindowErrorLimit = 12;

} // namespace

BLinkStatus BHostLink::GetAck() {
    using State = AckState;
    using Row = HostStateRow<BHostLink, State, BLinkStatus, AckWait>;
    static constexpr Row States[] = {
        {State::Lead, "ack-lead", &BHostLink::AckLead},
        {State::AfterDle, "ack-after-dle", &BHostLink::AckAfterDle},
        {State::Digit, "ack-digit", &BHostLink::AckDigit},
        {State::Interrupt, "ack-interrupt", &BHostLink::AckInterrupt},
        {State::Timeout, "ack-timeout", &BHostLink::AckTimeout},
        {State::StrayEtx, "ack-stray-etx", &BHostLink::AckStrayEtx},
        {State::Nak, "ack-nak", &BHostLink::AckNak},
        {State::Resend, "ack-resend", &BHostLink::AckResend},
    };
    static_assert(HostStatesComplete(States), "one row for each acknowledgement state, in order");

    AckWait wait;
    return RunHostStates(*this, States, State::Lead, wait, [this](const char* name) {
        if (m_options.trace) {
            Trace(name);
        }
    });
}

BHostLink::AckStep BHostLink::AckClosed() {
    m_detail = "line closed while waiting for an acknowledgement";
    return BLinkStatus::Closed;
}

BHostLink::AckStep BHostLink::AckLead(AckWait&) {
    const int c = GetByte();
    if (c == ChannelClosed) {
        return AckClosed();
    }
    if (c < 0) {
        return AckState::Timeout;
    }
    if (c == HostDle) {
        return AckState::AfterDle;
    }
    if (c == HostNak) {
        ++m_result.naksReceived;
        return AckState::Nak;
    }
    if (c == HostEtx) {
        return AckState::StrayEtx;
    }
    if (c == HostEnq) {
        // The terminal sends too (its packets answer ours) and asks where we stand: both
        // would wait for an acknowledgement for ever if its packet was lost.
        Trace("ack-lead: ENQ answered");
        AnswerEnq();
    }
    return AckState::Lead;
}

BHostLink::AckStep BHostLink::AckAfterDle(AckWait& wait) {
    const int c = GetByte();
    if (c == ChannelClosed) {
        return AckClosed();
    }
    if (c < 0) {
        return AckState::Timeout;
    }
    if (IsDigit(c)) {
        wait.digit = static_cast<uint8_t>(c - '0');
        return AckState::Digit;
    }
    if (c == 'B') {
        return AckState::Interrupt;
    }
    if (c == HostNak) {
        ++m_result.naksReceived;
        return AckState::Nak;
    }
    // DLE ";" (wait) and anything else: keep waiting.
    return AckState::Lead;
}

BHostLink::AckStep BHostLink::AckDigit(AckWait& wait) {
    const DigitMeaning meaning = TakeDigit(wait.digit);
    if (meaning == DigitMeaning::Released) {
        if (m_options.trace) {
            Trace("ack " + std::to_string(wait.digit));
        }
        return BLinkStatus::Ok;
    }
    Trace("ack-digit: " + std::to_string(wait.digit) +
          (meaning == DigitMeaning::Previous ? " (previous)" : " (unexpected)"));
    const bool enqSent = wait.enqSent;
    wait.enqSent = false;
    if (meaning == DigitMeaning::Previous) {
        return enqSent ? AckState::Resend : AckState::Lead;
    }
    return AckState::Timeout;
}

BHostLink::AckStep BHostLink::AckInterrupt(AckWait&) {
    BHostPacket packet;
    // The terminal's packet stands for the acknowledgement: a damaged one is refused at once,
    // as any packet of the transfer, rather than left to the terminal's wait.
    const BLinkStatus status = ReceiveFrom(packet, LeadIn::Seen, Retry::DamagedOnly);
    if (status == BLinkStatus::Closed) {
        return status;
    }
    if (status != BLinkStatus::Ok) {
        return AckState::Lead;
    }
    if (!packet.data.empty() && packet.data[0] == 'F') {
        SendAck();
        m_peerFailure.assign(packet.data.begin() + 1, packet.data.end());
        m_detail = "failure packet from the terminal: " + m_peerFailure;
        return BLinkStatus::PeerFailure;
    }
    // The terminal's own packet answers for the head of the window.
    m_pending = std::move(packet);
    m_hasPending = true;
    ReleaseHead(1);
    return BLinkStatus::Ok;
}

BHostLink::AckStep BHostLink::AckTimeout(AckWait&) {
    return AckState::Nak;
}

bool BHostLink::AckErrorEndsWait(AckWait& wait) {
    ++wait.errors;
    if (wait.errors > HostMaxErrors) {
        m_detail = "no acknowledgement after " + std::to_string(HostMaxErrors) + " retries";
        return true;
    }
    return false;
}

BHostLink::AckStep BHostLink::AckStrayEtx(AckWait& wait) {
    if (AckErrorEndsWait(wait)) {
        return BLinkStatus::TooManyErrors;
    }
    SendNak();
    return AckState::Lead;
}

BHostLink::AckStep BHostLink::AckNak(AckWait& wait) {
    if (AckErrorEndsWait(wait)) {
        return BLinkStatus::TooManyErrors;
    }
    const int answer = Resync();
    wait.enqSent = true;
    if (answer == ChannelClosed) {
        m_detail = "line closed while resynchronising";
        return BLinkStatus::Closed;
    }
    if (answer == 'B') {
        return AckState::Interrupt;
    }
    if (IsDigit(answer)) {
        wait.digit = static_cast<uint8_t>(answer - '0');
        return AckState::Digit;
    }
    return AckState::Lead;
}

BHostLink::AckStep BHostLink::AckResend(AckWait& wait) {
    m_windowErrors += ResendWindowErrors;
    if (m_windowErrors >= WindowErrorLimit && m_sendAhead > 1) {
        Trace("window shrinks to one packet");
        m_sendAhead = 1;
    }
    for (const BHostPacket& packet : m_waiting) {
        ++m_result.resends;
        if (!SendPacket(packet)) {
            m_detail = "line closed while sending";
            return BLinkStatus::Closed;
        }
    }
    wait.enqSent = false;
    return AckState::Lead;
}

int BHostLink::Resync() {
    Trace("resync: ENQ ENQ");
    if (!SendRaw({HostEnq, HostEnq})) {
        return ChannelClosed;
    }
    // Until a digit is seen, everything after the first DLE is read past up to "B" or a
    // digit; after that, a digit counts only when it follows a DLE and matches the last one.
    int saved = -1;
    bool afterDle = false;
    for (;;) {
        const int c = GetByte();
        if (c < 0) {
            return c == ChannelClosed ? ChannelClosed : -1;
        }
        if (!afterDle) {
            afterDle = c == HostDle;
            continue;
        }
        if (saved < 0) {
            if (c == 'B') {
                return 'B';
            }
            if (IsDigit(c)) {
                saved = c;
                afterDle = false;
            }
            continue;
        }
        afterDle = false;
        if (IsDigit(c)) {
            if (c == saved) {
                return c;
            }
            saved = c;
        }
    }
}
