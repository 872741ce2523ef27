#include "sim/BHostLink.h"

#include "transfer/BCrc.h"

namespace {

// The receiving side of the link, one state per step of a packet.
enum class RecvState { Lead, AfterDle, Sequence, Data, Check, Reack, Timeout, Error };

const char* StateName(RecvState state) {
    switch (state) {
    case RecvState::Lead:
        return "recv-lead";
    case RecvState::AfterDle:
        return "recv-after-dle";
    case RecvState::Sequence:
        return "recv-sequence";
    case RecvState::Data:
        return "recv-data";
    case RecvState::Check:
        return "recv-check";
    case RecvState::Reack:
        return "recv-reack";
    case RecvState::Timeout:
        return "recv-timeout";
    case RecvState::Error:
        return "recv-error";
    }
    return "recv-?";
}

uint8_t NextSequence(uint8_t sequence) {
    return static_cast<uint8_t>((sequence + 1) % 10);
}

} // namespace

BLinkStatus BHostLink::Receive(BHostPacket& packet) {
    if (m_hasPending) {
        m_hasPending = false;
        packet = std::move(m_pending);
        m_pending = {};
        return BLinkStatus::Ok;
    }
    return ReceiveFrom(packet, LeadIn::Expected, Retry::Allowed);
}

BLinkStatus BHostLink::ReceiveFrom(BHostPacket& packet, LeadIn leadIn, Retry retry) {
    const uint8_t expected = NextSequence(m_sequence);
    uint32_t errors = 0;
    bool nakSent = false;
    // The error at hand is a packet that arrived damaged (not a time-out).
    bool damaged = false;
    bool oversize = false;
    uint8_t sequence = 0;
    uint16_t check = 0;
    std::vector<uint8_t> data;
    RecvState state = leadIn == LeadIn::Seen ? RecvState::Sequence : RecvState::Lead;
    // Reack answers the terminal's ENQ rather than a repeated packet.
    bool enqSeen = false;

    // One byte with DLE quoting undone; false (with c set) on a time-out or a closed line.
    int c = 0;
    bool quoted = false;
    auto getQuoted = [&]() {
        quoted = false;
        c = GetByte();
        if (c < 0) {
            return false;
        }
        if (c == HostDle) {
            c = GetByte();
            if (c < 0) {
                return false;
            }
            c = UnquoteByte(static_cast<uint8_t>(c));
            quoted = true;
        }
        return true;
    };

    for (;;) {
        switch (state) {
        case RecvState::Lead:
            c = GetByte();
            if (c == ChannelClosed) {
                break;
            }
            if (c < 0) {
                state = RecvState::Timeout;
            } else if (c == HostDle) {
                state = RecvState::AfterDle;
            } else if (c == HostEnq) {
                enqSeen = true;
                state = RecvState::Reack;
            } else if (c == HostEtx && m_plusActive) {
                // The end of a packet whose lead-in was damaged (ETX is always quoted inside a
                // packet): refused now, not after the terminal's wait for its answer.
                ++m_result.badPackets;
                Trace(std::string(StateName(state)) + ": end of a packet without its lead-in");
                damaged = true;
                state = RecvState::Error;
            }
            break;
        case RecvState::AfterDle:
            c = GetByte();
            if (c == ChannelClosed) {
                break;
            }
            if (c < 0) {
                state = RecvState::Timeout;
            } else if (c == 'B') {
                state = RecvState::Sequence;
            } else {
                state = RecvState::Lead;
            }
            break;
        case RecvState::Sequence:
            c = GetByte();
            if (c == ChannelClosed) {
                break;
            }
            if (c < 0) {
                state = RecvState::Timeout;
            } else if (c == HostEnq) {
                enqSeen = true;
                state = RecvState::Reack;
            } else {
                check = Fold(StartCheck(CheckDirection::Receiving), static_cast<uint8_t>(c));
                sequence = static_cast<uint8_t>(c - '0');
                data.clear();
                oversize = false;
                state = RecvState::Data;
            }
            break;
        case RecvState::Data:
            if (!getQuoted()) {
                state = c == ChannelClosed ? state : RecvState::Timeout;
                break;
            }
            if (c == HostEnq && !quoted) {
                // The terminal always quotes ENQ: this packet's end was lost, and the terminal,
                // silent since, asks where we stand. Reading on would take its ENQs as data.
                ++m_result.badPackets;
                Trace(std::string(StateName(state)) + ": ENQ inside a packet");
                if (++errors > HostMaxErrors) {
                    m_detail = "no good packet after " + std::to_string(HostMaxErrors) + " retries";
                    return BLinkStatus::TooManyErrors;
                }
                enqSeen = true;
                state = RecvState::Reack;
                break;
            }
            check = Fold(check, static_cast<uint8_t>(c));
            if (c == HostEtx && !quoted) {
                state = RecvState::Check;
            } else if (data.size() < HostMaxPacketData) {
                data.push_back(static_cast<uint8_t>(c));
            } else {
                // Read past the rest up to its ETX, so that quoted bytes inside it are not
                // taken for a new packet; the packet is refused below.
                oversize = true;
            }
            break;
        case RecvState::Check: {
            bool good = false;
            if (!getQuoted()) {
                state = c == ChannelClosed ? state : RecvState::Timeout;
                break;
            }
            const uint32_t count = ++m_packetsReceived;
            if (m_crc) {
                check = UpdateCrc(check, static_cast<uint8_t>(c));
                if (!getQuoted()) {
                    if (c == ChannelClosed) {
                        break;
                    }
                } else {
                    check = UpdateCrc(check, static_cast<uint8_t>(c));
                    good = check == 0;
                }
            } else {
                good = (check & 0xFF) == c;
            }
            if (FaultFires(BFaultKind::DropReceived, count)) {
                Trace("fault: received packet " + std::to_string(count) + " lost");
                state = RecvState::Lead;
                break;
            }
            if (FaultFires(BFaultKind::DamageReceived, count)) {
                Trace("fault: received packet " + std::to_string(count) + " damaged");
                good = false;
            }
            if (!good || oversize) {
                ++m_result.badPackets;
                Trace(std::string(StateName(state)) +
                      (oversize ? ": oversized packet" : ": bad block check"));
                damaged = true;
                state = RecvState::Error;
            } else if (!data.empty() && data[0] == 'F') {
                m_sequence = sequence;
                m_lastReceived = sequence;
                packet = BHostPacket{sequence, std::move(data)};
                return BLinkStatus::Ok;
            } else if (sequence == m_sequence) {
                Trace(std::string(StateName(state)) + ": repeat of packet " +
                      std::to_string(sequence));
                state = RecvState::Reack;
            } else if (sequence != expected) {
                Trace(std::string(StateName(state)) + ": out of sequence " +
                      std::to_string(sequence));
                state = RecvState::Lead;
            } else {
                m_sequence = sequence;
                m_lastReceived = sequence;
                packet = BHostPacket{sequence, std::move(data)};
                return BLinkStatus::Ok;
            }
            break;
        }
        case RecvState::Reack:
            if (enqSeen) {
                AnswerEnq();
            } else {
                SendAck();
            }
            enqSeen = false;
            // The terminal asked where we stand, so it has taken our NAK: a resent copy that
            // is damaged again is a new round's error and earns a NAK of its own.
            nakSent = false;
            state = RecvState::Lead;
            break;
        case RecvState::Timeout:
            Trace(StateName(state));
            state = RecvState::Error;
            break;
        case RecvState::Error: {
            // Under B Plus the terminal answers our NAK by resending its whole window after an
            // ENQ: a damaged packet between our NAK and that ENQ is a copy from the round
            // already refused, so a packet's errors are counted once a round.
            const bool sameRound = damaged && nakSent && m_plusActive;
            const bool silent = !damaged;
            damaged = false;
            if (!sameRound) {
                ++errors;
            }
            if (silent && retry == Retry::DamagedOnly) {
                m_detail = "no packet";
                return BLinkStatus::TooManyErrors;
            }
            if (errors > HostMaxErrors) {
                m_detail = "no good packet after " + std::to_string(HostMaxErrors) + " retries";
                return BLinkStatus::TooManyErrors;
            }
            if (!(nakSent && m_plusActive)) {
                SendNak();
                nakSent = true;
            }
            state = RecvState::Lead;
            break;
        }
        }
        if (c == ChannelClosed) {
            m_detail = "line closed while receiving";
            return BLinkStatus::Closed;
        }
    }
}
