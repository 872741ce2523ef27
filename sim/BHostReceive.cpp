#include "sim/BHostLink.h"

#include "transfer/BCrc.h"

#include <optional>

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

// One packet's reception: the state and what the steps so far have read.
struct BHostLink::ReceiveRun {
    ReceiveRun(BHostPacket& into, Retry given) : packet(into), retry(given) {}

    BHostPacket& packet;
    Retry retry;
    uint8_t expected = 0;
    RecvState state = RecvState::Lead;
    uint32_t errors = 0;
    bool nakSent = false;
    // The error at hand is a packet that arrived damaged (not a time-out).
    bool damaged = false;
    bool oversize = false;
    // Reack answers the terminal's ENQ rather than a repeated packet.
    bool enqSeen = false;
    uint8_t sequence = 0;
    uint16_t check = 0;
    std::vector<uint8_t> data;
    // The byte read last (ChannelTimeout or ChannelClosed when none came), and whether it was
    // quoted.
    int c = 0;
    bool quoted = false;
    // Set when the reception is over.
    std::optional<BLinkStatus> done;
};

BLinkStatus BHostLink::ReceiveFrom(BHostPacket& packet, LeadIn leadIn, Retry retry) {
    ReceiveRun run(packet, retry);
    run.expected = NextSequence(m_sequence);
    run.state = leadIn == LeadIn::Seen ? RecvState::Sequence : RecvState::Lead;
    for (;;) {
        switch (run.state) {
        case RecvState::Lead:
            ReceiveLead(run);
            break;
        case RecvState::AfterDle:
            ReceiveAfterDle(run);
            break;
        case RecvState::Sequence:
            ReceiveSequence(run);
            break;
        case RecvState::Data:
            ReceiveData(run);
            break;
        case RecvState::Check:
            ReceiveCheck(run);
            break;
        case RecvState::Reack:
            ReceiveReack(run);
            break;
        case RecvState::Timeout:
            Trace(StateName(run.state));
            run.state = RecvState::Error;
            break;
        case RecvState::Error:
            ReceiveError(run);
            break;
        }
        if (run.done) {
            return *run.done;
        }
        if (run.c == ChannelClosed) {
            m_detail = "line closed while receiving";
            return BLinkStatus::Closed;
        }
    }
}

bool BHostLink::GetQuoted(ReceiveRun& run) {
    run.quoted = false;
    run.c = GetByte();
    if (run.c < 0) {
        return false;
    }
    if (run.c == HostDle) {
        run.c = GetByte();
        if (run.c < 0) {
            return false;
        }
        run.c = UnquoteByte(static_cast<uint8_t>(run.c));
        run.quoted = true;
    }
    return true;
}

void BHostLink::ReceiveLead(ReceiveRun& run) {
    run.c = GetByte();
    if (run.c == ChannelClosed) {
        return;
    }
    if (run.c < 0) {
        run.state = RecvState::Timeout;
    } else if (run.c == HostDle) {
        run.state = RecvState::AfterDle;
    } else if (run.c == HostEnq) {
        run.enqSeen = true;
        run.state = RecvState::Reack;
    } else if (run.c == HostEtx && m_plusActive) {
        // The end of a packet whose lead-in was damaged (ETX is always quoted inside a
        // packet): refused now, not after the terminal's wait for its answer.
        ++m_result.badPackets;
        Trace(std::string(StateName(run.state)) + ": end of a packet without its lead-in");
        run.damaged = true;
        run.state = RecvState::Error;
    }
}

void BHostLink::ReceiveAfterDle(ReceiveRun& run) {
    run.c = GetByte();
    if (run.c == ChannelClosed) {
        return;
    }
    if (run.c < 0) {
        run.state = RecvState::Timeout;
    } else if (run.c == 'B') {
        run.state = RecvState::Sequence;
    } else {
        run.state = RecvState::Lead;
    }
}

void BHostLink::ReceiveSequence(ReceiveRun& run) {
    run.c = GetByte();
    if (run.c == ChannelClosed) {
        return;
    }
    if (run.c < 0) {
        run.state = RecvState::Timeout;
    } else if (run.c == HostEnq) {
        run.enqSeen = true;
        run.state = RecvState::Reack;
    } else {
        run.check = Fold(StartCheck(CheckDirection::Receiving), static_cast<uint8_t>(run.c));
        run.sequence = static_cast<uint8_t>(run.c - '0');
        run.data.clear();
        run.oversize = false;
        run.state = RecvState::Data;
    }
}

void BHostLink::ReceiveData(ReceiveRun& run) {
    if (!GetQuoted(run)) {
        run.state = run.c == ChannelClosed ? run.state : RecvState::Timeout;
        return;
    }
    if (run.c == HostEnq && !run.quoted) {
        // The terminal always quotes ENQ: this packet's end was lost, and the terminal,
        // silent since, asks where we stand. Reading on would take its ENQs as data.
        ++m_result.badPackets;
        Trace(std::string(StateName(run.state)) + ": ENQ inside a packet");
        if (++run.errors > HostMaxErrors) {
            m_detail = "no good packet after " + std::to_string(HostMaxErrors) + " retries";
            run.done = BLinkStatus::TooManyErrors;
            return;
        }
        run.enqSeen = true;
        run.state = RecvState::Reack;
        return;
    }
    run.check = Fold(run.check, static_cast<uint8_t>(run.c));
    if (run.c == HostEtx && !run.quoted) {
        run.state = RecvState::Check;
    } else if (run.data.size() < HostMaxPacketData) {
        run.data.push_back(static_cast<uint8_t>(run.c));
    } else {
        // Read past the rest up to its ETX, so that quoted bytes inside it are not taken for
        // a new packet; the packet is refused below.
        run.oversize = true;
    }
}

// Reads the block check after ETX; false when the line closed before all of it came.
bool BHostLink::ReadBlockCheck(ReceiveRun& run, bool& good) {
    good = false;
    if (m_crc) {
        run.check = UpdateCrc(run.check, static_cast<uint8_t>(run.c));
        if (!GetQuoted(run)) {
            return run.c != ChannelClosed;
        }
        run.check = UpdateCrc(run.check, static_cast<uint8_t>(run.c));
        good = run.check == 0;
    } else {
        good = (run.check & 0xFF) == run.c;
    }
    return true;
}

void BHostLink::ReceiveCheck(ReceiveRun& run) {
    if (!GetQuoted(run)) {
        run.state = run.c == ChannelClosed ? run.state : RecvState::Timeout;
        return;
    }
    const uint32_t count = ++m_packetsReceived;
    bool good = false;
    if (!ReadBlockCheck(run, good)) {
        return;
    }
    if (FaultFires(BFaultKind::DropReceived, count)) {
        Trace("fault: received packet " + std::to_string(count) + " lost");
        run.state = RecvState::Lead;
        return;
    }
    if (FaultFires(BFaultKind::DamageReceived, count)) {
        Trace("fault: received packet " + std::to_string(count) + " damaged");
        good = false;
    }
    if (!good || run.oversize) {
        ++m_result.badPackets;
        Trace(std::string(StateName(run.state)) +
              (run.oversize ? ": oversized packet" : ": bad block check"));
        run.damaged = true;
        run.state = RecvState::Error;
    } else if (!run.data.empty() && run.data[0] == 'F') {
        TakePacket(run);
    } else if (run.sequence == m_sequence) {
        Trace(std::string(StateName(run.state)) + ": repeat of packet " +
              std::to_string(run.sequence));
        run.state = RecvState::Reack;
    } else if (run.sequence != run.expected) {
        Trace(std::string(StateName(run.state)) + ": out of sequence " +
              std::to_string(run.sequence));
        run.state = RecvState::Lead;
    } else {
        TakePacket(run);
    }
}

void BHostLink::TakePacket(ReceiveRun& run) {
    m_sequence = run.sequence;
    m_lastReceived = run.sequence;
    run.packet = BHostPacket{run.sequence, std::move(run.data)};
    run.done = BLinkStatus::Ok;
}

void BHostLink::ReceiveReack(ReceiveRun& run) {
    if (run.enqSeen) {
        AnswerEnq();
    } else {
        SendAck();
    }
    run.enqSeen = false;
    // The terminal asked where we stand, so it has taken our NAK: a resent copy that is
    // damaged again is a new round's error and earns a NAK of its own.
    run.nakSent = false;
    run.state = RecvState::Lead;
}

void BHostLink::ReceiveError(ReceiveRun& run) {
    // Under B Plus the terminal answers our NAK by resending its whole window after an ENQ:
    // a damaged packet between our NAK and that ENQ is a copy from the round already
    // refused, so a packet's errors are counted once a round.
    const bool sameRound = run.damaged && run.nakSent && m_plusActive;
    const bool silent = !run.damaged;
    run.damaged = false;
    if (!sameRound) {
        ++run.errors;
    }
    if (silent && run.retry == Retry::DamagedOnly) {
        m_detail = "no packet";
        run.done = BLinkStatus::TooManyErrors;
        return;
    }
    if (run.errors > HostMaxErrors) {
        m_detail = "no good packet after " + std::to_string(HostMaxErrors) + " retries";
        run.done = BLinkStatus::TooManyErrors;
        return;
    }
    if (!(run.nakSent && m_plusActive)) {
        SendNak();
        run.nakSent = true;
    }
    run.state = RecvState::Lead;
}
