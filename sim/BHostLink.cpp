/*
 * Frames, sends and acknowledges the host's B packets over a byte channel, with a window of
 * packets sent ahead and faults injected for tests. Send first waits through GetAck until the
 * window has room. It then numbers the packet with the next digit modulo 10, keeps it in m_waiting
 * and writes it. Drain waits until m_waiting is empty, and TakeDigit with ReleaseHead turns an
 * acknowledgement digit into released packets. Every write goes through SendRaw and every read
 * through GetByte, and both latch m_closed on the first failure so that later calls fail at once.
 */
#include "sim/BHostLink.h"

#include "platform/clock/Clock.h"
#include "transfer/BCrc.h"

#include <algorithm>

namespace {

// Sequence digits wrap around: 9 is followed by 0.
uint8_t NextSequence(uint8_t sequence) {
    return static_cast<uint8_t>((sequence + 1) % 10);
}

// Noise that carries no protocol meaning of its own, so a test can predict its effect.
uint8_t NoiseByte(uint32_t& state) {
    // Each step is a linear congruential step that keeps bits 16 to 23 of the state. Bytes with a
    // protocol meaning are skipped, so the noise can never start a packet, an acknowledgement or a
    // NAK.
    for (;;) {
        state = state * 1103515245u + 12345u;
        const auto byte = static_cast<uint8_t>(state >> 16);
        if (byte != HostDle && byte != HostEnq && byte != HostNak && byte != HostEtx) {
            return byte;
        }
    }
}

} // namespace

const char* BLinkStatusName(BLinkStatus status) {
    switch (status) {
    case BLinkStatus::Ok:
        return "ok";
    case BLinkStatus::PeerFailure:
        return "peer failure";
    case BLinkStatus::TooManyErrors:
        return "too many errors";
    case BLinkStatus::Closed:
        return "line closed";
    }
    return "?";
}

// Keeps one flag per configured fault, all starting false, so each fault fires at most once over
// the link's life.
BHostLink::BHostLink(ByteChannel& channel, const BHostOptions& options, BHostResult& result)
    : m_channel(channel), m_options(options), m_result(result),
      m_faultFired(options.faults.size(), false) {
    Reset();
}

// Resets the link to Classic: checksum, window of one, sequence 0 and no quoting beyond the
// default set. It leaves m_closed, m_acksSent and the fired flags as they are.
void BHostLink::Reset() {
    m_quotes.Clear();
    m_quotes.Add(DefaultQuoteSet);
    m_crc = false;
    m_plusActive = false;
    m_sendAhead = 1;
    m_sequence = 0;
    m_lastReceived = 0;
    m_windowErrors = 0;
    m_waiting.clear();
    m_givenUp.clear();
    m_hasPending = false;
    m_pending = {};
}

void BHostLink::Trace(const std::string& text) const {
    if (m_options.trace) {
        m_options.trace(text);
    }
}

// The first unfired fault whose kind and count both match fires and is marked. A duplicate spec
// fires only if the same count is checked again.
bool BHostLink::FaultFires(BFaultKind kind, uint32_t count, BFault* fired) {
    for (size_t i = 0; i < m_options.faults.size(); ++i) {
        const BFault& fault = m_options.faults[i];
        if (fault.kind == kind && fault.nth == count && !m_faultFired[i]) {
            m_faultFired[i] = true;
            if (fired != nullptr) {
                *fired = fault;
            }
            return true;
        }
    }
    return false;
}

bool BHostLink::SendRaw(const std::vector<uint8_t>& bytes) {
    if (m_closed) {
        return false;
    }
    if (!m_channel.Write(bytes)) {
        m_closed = true;
        return false;
    }
    return true;
}

int BHostLink::GetByte() {
    return GetByte(m_options.byteWaitMs);
}

// Only ChannelClosed latches the closed state; any other negative value is returned for the caller
// to treat as a time-out.
int BHostLink::GetByte(uint32_t waitMs) {
    if (m_closed) {
        return ChannelClosed;
    }
    const int c = m_channel.ReadByte(waitMs);
    if (c == ChannelClosed) {
        m_closed = true;
    }
    return c;
}

uint16_t BHostLink::StartCheck(CheckDirection direction) const {
    // The sender starts the CRC at FFFF only once B Plus is active; the receiver whenever
    // the CRC is in use. The host switches to the CRC only together with B Plus.
    if (m_crc && (direction == CheckDirection::Receiving || m_plusActive)) {
        return 0xFFFF;
    }
    return 0;
}

uint16_t BHostLink::Fold(uint16_t check, uint8_t byte) const {
    return m_crc ? UpdateCrc(check, byte) : UpdateChecksum(check, byte);
}

void BHostLink::Quote(std::vector<uint8_t>& out, uint8_t byte) const {
    // A zero in the quote table means the byte goes out as it is; otherwise DLE is sent followed
    // by the table's byte.
    const uint8_t quoted = m_quotes[byte];
    if (quoted == 0) {
        out.push_back(byte);
    } else {
        out.push_back(HostDle);
        out.push_back(quoted);
    }
}

bool BHostLink::SendPacket(const BHostPacket& packet) {
    // The count numbers every packet sent, resends included, from 1. Faults are applied in a fixed
    // order: stall, noise, drop, oversize, then a wrong check.
    const uint32_t count = ++m_result.packetsSent;
    BFault fault;
    if (FaultFires(BFaultKind::Stall, count, &fault)) {
        Trace("fault: stall of " + std::to_string(fault.amount) + " ms before packet " +
              std::to_string(count));
        DelayMs(fault.amount);
    }
    if (FaultFires(BFaultKind::Noise, count, &fault)) {
        Trace("fault: " + std::to_string(fault.amount) + " bytes of noise before packet " +
              std::to_string(count));
        // The seed comes from the packet number and the length, so the same spec gives the same
        // noise on every run.
        uint32_t seed = count * 7919u + fault.amount;
        std::vector<uint8_t> noise;
        for (uint32_t i = 0; i < fault.amount; ++i) {
            noise.push_back(NoiseByte(seed));
        }
        if (!SendRaw(noise)) {
            return false;
        }
    }
    if (FaultFires(BFaultKind::DropPacket, count)) {
        Trace("fault: packet " + std::to_string(count) + " dropped");
        // A dropped packet still counts as sent and stays in the window, so it is resent once the
        // wait for its acknowledgement fails.
        return true;
    }
    std::vector<uint8_t> data = packet.data;
    if (FaultFires(BFaultKind::Oversize, count, &fault)) {
        const size_t size = fault.amount != 0 ? fault.amount : 1100;
        Trace("fault: packet " + std::to_string(count) + " padded to " + std::to_string(size) +
              " data bytes");
        // An amount of 0 falls back to 1100. Data longer than the target is never cut, and only
        // 'X' bytes are added.
        data.resize(std::max(size, data.size()), 'X');
    }

    std::vector<uint8_t> line = {HostDle, 'B', static_cast<uint8_t>('0' + packet.sequence)};
    // The check covers the sequence digit, the unquoted data bytes and ETX, but not DLE or 'B'.
    uint16_t check = Fold(StartCheck(CheckDirection::Sending), line.back());
    for (uint8_t byte : data) {
        Quote(line, byte);
        check = Fold(check, byte);
    }
    line.push_back(HostEtx);
    check = Fold(check, HostEtx);
    if (FaultFires(BFaultKind::CorruptPacket, count)) {
        Trace("fault: packet " + std::to_string(count) + " sent with a wrong check");
        check = static_cast<uint16_t>(check ^ 0x5A);
    }
    // The CRC goes out as two quoted bytes, high byte first; the checksum goes out as its low byte
    // only.
    if (m_crc) {
        Quote(line, static_cast<uint8_t>(check >> 8));
        Quote(line, static_cast<uint8_t>(check & 0xFF));
    } else {
        Quote(line, static_cast<uint8_t>(check & 0xFF));
    }
    if (m_options.trace) {
        Trace("packet " + std::to_string(packet.sequence) + " out, " +
              std::to_string(line.size()) + " bytes");
    }
    return SendRaw(line);
}

bool BHostLink::SendAck() {
    return SendAckDigit(m_sequence);
}

bool BHostLink::AnswerEnq() {
    if (m_options.enqAnswer == HostEnqAnswer::LastReceived) {
        return SendAckDigit(m_lastReceived);
    }
    return SendAckDigit(m_sequence);
}

bool BHostLink::SendAckDigit(uint8_t digit) {
    // Every acknowledgement counts, ENQ answers included. A wrong digit is shifted by 5, so 3
    // becomes 8 and 7 becomes 2.
    const uint32_t count = ++m_acksSent;
    if (FaultFires(BFaultKind::DropAck, count)) {
        Trace("fault: acknowledgement " + std::to_string(count) + " dropped");
        return true;
    }
    if (FaultFires(BFaultKind::CorruptAck, count)) {
        Trace("fault: acknowledgement " + std::to_string(count) + " carries a wrong digit");
        digit = static_cast<uint8_t>((digit + 5) % 10);
    }
    return SendRaw({HostDle, static_cast<uint8_t>('0' + digit)});
}

bool BHostLink::SendNak() {
    ++m_result.naksSent;
    return SendRaw({HostNak});
}

BLinkStatus BHostLink::Send(const std::vector<uint8_t>& data) {
    // The window is full while the number of unacknowledged packets reaches m_sendAhead, which is
    // 1 after Reset.
    while (m_waiting.size() >= m_sendAhead) {
        const BLinkStatus status = GetAck();
        if (status != BLinkStatus::Ok) {
            return status;
        }
    }
    // The sequence advances before the packet is kept, so m_sequence always holds the digit of the
    // last packet sent, and SendAck sends that digit.
    m_sequence = NextSequence(m_sequence);
    m_waiting.push_back(BHostPacket{m_sequence, data});
    if (!SendPacket(m_waiting.back())) {
        m_detail = "line closed while sending";
        return BLinkStatus::Closed;
    }
    return BLinkStatus::Ok;
}

BLinkStatus BHostLink::Drain() {
    while (!m_waiting.empty()) {
        const BLinkStatus status = GetAck();
        if (status != BLinkStatus::Ok) {
            return status;
        }
    }
    return BLinkStatus::Ok;
}

void BHostLink::ReleaseHead(size_t count) {
    // Removes at most count packets, but lowers the window errors by only one per call, however
    // many packets it releases.
    for (size_t i = 0; i < count && !m_waiting.empty(); ++i) {
        m_waiting.pop_front();
    }
    if (m_windowErrors > 0) {
        --m_windowErrors;
    }
}

BHostLink::DigitMeaning BHostLink::TakeDigit(uint8_t digit) {
    // With packets 4, 5 and 6 waiting, digit 5 releases 4 and 5. Digit 3 is Previous because 4
    // follows it. Digit 8 is Other unless it is among the packets given up.
    if (m_waiting.empty()) {
        return DigitMeaning::Other;
    }
    if (digit == m_waiting[0].sequence) {
        ReleaseHead(1);
        return DigitMeaning::Released;
    }
    for (size_t i = 1; i < m_waiting.size(); ++i) {
        if (digit == m_waiting[i].sequence) {
            // The acknowledgements before it were lost; this one covers them all.
            ReleaseHead(i + 1);
            return DigitMeaning::Released;
        }
    }
    if (m_waiting[0].sequence == NextSequence(digit)) {
        return DigitMeaning::Previous;
    }
    // The terminal still acknowledges the packets given up for a failure packet.
    if (std::find(m_givenUp.begin(), m_givenUp.end(), digit) != m_givenUp.end()) {
        return DigitMeaning::Previous;
    }
    return DigitMeaning::Other;
}

// The packet's data is 'F' followed by the text. Sequences still waiting move to m_givenUp before
// the failure packet is sent, so later digits for them count as Previous.
void BHostLink::SendFailure(const std::string& text) {
    Trace("failure packet: " + text);
    std::vector<uint8_t> data;
    data.reserve(text.size() + 1);
    data.push_back('F');
    for (char c : text) {
        data.push_back(static_cast<uint8_t>(c));
    }
    // Whatever is still unacknowledged is given up.
    m_givenUp.clear();
    for (const BHostPacket& packet : m_waiting) {
        m_givenUp.push_back(packet.sequence);
    }
    m_waiting.clear();
    if (Send(data) == BLinkStatus::Ok) {
        // The failure counts as acknowledged only when both the send and the drain end Ok.
        m_result.failureAcknowledged = Drain() == BLinkStatus::Ok;
    }
}
