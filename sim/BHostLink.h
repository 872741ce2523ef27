#pragma once
// The host side's packet layer: framing, block checks, quoting, sequence numbers, the
// send-ahead window with acknowledgements and resynchronisation, and packet receipt. Faults
// are injected here, where packets and acknowledgements go on the line.
#include "sim/BHost.h"
#include "sim/BHostStates.h"
#include "sim/ByteChannel.h"
#include "transfer/BQuote.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

constexpr uint8_t HostEtx = 0x03;
constexpr uint8_t HostEnq = 0x05;
constexpr uint8_t HostDle = 0x10;
constexpr uint8_t HostNak = 0x15;
// Room for 1024 file bytes and the packet's own bytes; a longer packet is an error.
constexpr size_t HostMaxPacketData = 1033;
// Errors tolerated for one packet or acknowledgement.
constexpr uint32_t HostMaxErrors = 10;

struct BHostPacket {
    uint8_t sequence = 0;
    std::vector<uint8_t> data;
};

enum class BLinkStatus {
    Ok,
    PeerFailure,   // a failure packet arrived (and was acknowledged)
    TooManyErrors, // errors or time-outs beyond the limit
    Closed,        // the far end went away
};

const char* BLinkStatusName(BLinkStatus status);

class BHostLink {
  public:
    BHostLink(ByteChannel& channel, const BHostOptions& options, BHostResult& result);

    // Classic B defaults: sequence 0, checksum, one packet outstanding, default quoting,
    // nothing waiting or pending.
    void Reset();
    void SetCrc(bool crc) { m_crc = crc; }
    void SetPlusActive(bool active) { m_plusActive = active; }
    void SetSendAhead(uint32_t packets) { m_sendAhead = packets; }
    QuoteTable& Quotes() { return m_quotes; }
    bool Crc() const { return m_crc; }
    uint32_t SendAhead() const { return m_sendAhead; }
    uint8_t Sequence() const { return m_sequence; }

    // Bytes as they stand, no framing.
    bool SendRaw(const std::vector<uint8_t>& bytes);
    // Reads one byte within the configured wait: a value, ChannelTimeout or ChannelClosed.
    int GetByte();
    int GetByte(uint32_t waitMs);

    // Sends a packet with the next sequence number once the window has room.
    BLinkStatus Send(const std::vector<uint8_t>& data);
    // Waits until every packet sent has been acknowledged.
    BLinkStatus Drain();
    // A packet the terminal sent while the host waited for an acknowledgement (it counted as
    // that acknowledgement); taken by the next Receive.
    bool HasPending() const { return m_hasPending; }
    // Receives the next packet; the caller acknowledges it. A failure packet is returned like
    // any other.
    BLinkStatus Receive(BHostPacket& packet);
    bool SendAck();
    // The answer to the terminal's ENQ (see HostEnqAnswer).
    bool AnswerEnq();
    bool SendNak();
    // Sends a failure packet ("F" + text) and waits for its acknowledgement; the outcome of
    // the wait is not passed on.
    void SendFailure(const std::string& text);

    void Trace(const std::string& text) const;
    // Why the last operation ended, for the result.
    const std::string& LastDetail() const { return m_detail; }
    const std::string& PeerFailureText() const { return m_peerFailure; }

  private:
    enum class LeadIn { Expected, Seen };
    // DamagedOnly: a damaged packet is refused with a NAK and awaited again, but a silent line
    // ends the wait at once (the caller has a wait of its own).
    enum class Retry { Allowed, DamagedOnly };
    BLinkStatus ReceiveFrom(BHostPacket& packet, LeadIn leadIn, Retry retry);
    // The steps of ReceiveFrom, one per state (BHostReceive.cpp).
    struct ReceiveRun;
    bool GetQuoted(ReceiveRun& run);
    void ReceiveLead(ReceiveRun& run);
    void ReceiveAfterDle(ReceiveRun& run);
    void ReceiveSequence(ReceiveRun& run);
    void ReceiveData(ReceiveRun& run);
    void ReceiveCheck(ReceiveRun& run);
    bool ReadBlockCheck(ReceiveRun& run, bool& good);
    void TakePacket(ReceiveRun& run);
    void ReceiveReack(ReceiveRun& run);
    void ReceiveError(ReceiveRun& run);
    // The acknowledgement wait, one handler per state (BHostAck.cpp).
    enum class AckState : uint8_t;
    struct AckWait;
    using AckStep = HostStep<AckState, BLinkStatus>;
    BLinkStatus GetAck();
    AckStep AckLead(AckWait& wait);
    AckStep AckAfterDle(AckWait& wait);
    AckStep AckDigit(AckWait& wait);
    AckStep AckInterrupt(AckWait& wait);
    AckStep AckTimeout(AckWait& wait);
    AckStep AckStrayEtx(AckWait& wait);
    AckStep AckNak(AckWait& wait);
    AckStep AckResend(AckWait& wait);
    AckStep AckClosed();
    // Counts an error of the wait; true once they are beyond the limit.
    bool AckErrorEndsWait(AckWait& wait);
    // ENQ twice; "B", an acknowledgement digit or -1 (ChannelClosed when the line went away).
    int Resync();
    bool SendPacket(const BHostPacket& packet);
    // Acts on an acknowledgement digit; true when it released the head of the window.
    enum class DigitMeaning { Released, Previous, Other };
    DigitMeaning TakeDigit(uint8_t digit);
    bool FaultFires(BFaultKind kind, uint32_t count, BFault* fired = nullptr);
    enum class CheckDirection { Sending, Receiving };
    uint16_t StartCheck(CheckDirection direction) const;
    uint16_t Fold(uint16_t check, uint8_t byte) const;
    void Quote(std::vector<uint8_t>& out, uint8_t byte) const;
    void ReleaseHead(size_t count);

    ByteChannel& m_channel;
    const BHostOptions& m_options;
    BHostResult& m_result;
    std::vector<bool> m_faultFired;
    QuoteTable m_quotes;
    bool m_crc = false;
    bool m_plusActive = false;
    uint32_t m_sendAhead = 1;
    uint8_t m_sequence = 0;
    int m_windowErrors = 0;
    std::deque<BHostPacket> m_waiting;
    std::vector<uint8_t> m_givenUp; // sequences given up for the last failure packet
    BHostPacket m_pending;
    bool m_hasPending = false;
    bool SendAckDigit(uint8_t digit);
    uint32_t m_acksSent = 0;
    uint32_t m_packetsReceived = 0;
    uint8_t m_lastReceived = 0; // sequence of the last packet taken from the terminal
    bool m_closed = false;
    std::string m_detail;
    std::string m_peerFailure;
};
