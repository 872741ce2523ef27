#pragma once
// Test access to the B protocol's packet layer, and the wire bytes of packets as the far end
// would send them.
#include <string>

#include "transfer/BCrc.h"
#include "transfer/BProtocol.h"

enum class Variant { Classic, PlusCrcWindow2 };

class BProbe : public BProtocol {
  public:
    explicit BProbe(CommPort& port, uint8_t existsAnswer = ExistsOverwrite)
        : BProtocol(port, existsAnswer) {
        ResetProtocol();
        ClearSendState();
    }

    using BProtocol::DrainAcks;
    using BProtocol::GetAck;
    using BProtocol::GetByte;
    using BProtocol::GetQuotedByte;
    using BProtocol::LeadIn;
    using BProtocol::ReceivePacket;
    using BProtocol::Resync;
    using BProtocol::Retry;
    using BProtocol::SendAck;
    using BProtocol::SendFailure;
    using BProtocol::SendPacket;
    using BProtocol::SendWithWindow;

    void Use(Variant variant) {
        ResetProtocol();
        if (variant == Variant::PlusCrcWindow2) {
            m_bPlusActive = true;
            m_blockCheckKind = BlockCheckCrc16;
            m_sendAheadMax = 2;
            m_highestSlot = 2;
        }
    }
    // Packets that may be outstanding, as a negotiated window of that many less one gives.
    void SetSendAhead(uint16_t packets) {
        m_sendAheadMax = packets;
        m_highestSlot = packets;
    }
    void AddQuotes(const QuoteSet& set) { m_quoteTable.Add(set); }
    void SetSeqNum(uint8_t seq) { m_seqNum = seq; }
    void SetAborting(bool aborting) { m_aborting = aborting; }
    uint16_t Waiting() const { return m_waiting; }
    uint16_t Head() const { return m_head; }
    std::string Received() const {
        return std::string(m_receiveBuffer.begin(), m_receiveBuffer.begin() + m_receivedLength);
    }
    // Places data in slot next; returns the index of its last byte for SendWithWindow.
    uint16_t Put(const std::string& data) {
        SendSlot& slot = m_slots[m_next];
        std::copy(data.begin(), data.end(), slot.data.begin());
        return static_cast<uint16_t>(data.size() - 1);
    }
    bool Send(const std::string& data) { return SendWithWindow(Put(data)); }
};

// The wire bytes of a packet with the given sequence digit and data, quoted with the default
// set, checked with the checksum or CRC-16.
inline std::string Frame(int sequence, const std::string& data, Variant variant,
                         const QuoteSet& quotes = DefaultQuoteSet) {
    QuoteTable table;
    table.Add(quotes);
    const bool crc = variant == Variant::PlusCrcWindow2;
    uint16_t check = crc ? 0xFFFF : 0;
    auto fold = [&](uint8_t b) { check = crc ? UpdateCrc(check, b) : UpdateChecksum(check, b); };
    auto quoted = [&](uint8_t b) {
        std::string out;
        if (table[b] != 0) {
            out += '\x10';
            out += static_cast<char>(table[b]);
        } else {
            out += static_cast<char>(b);
        }
        return out;
    };
    std::string wire = "\x10"
                       "B";
    const uint8_t digit = static_cast<uint8_t>('0' + sequence);
    wire += static_cast<char>(digit);
    fold(digit);
    for (char c : data) {
        wire += quoted(static_cast<uint8_t>(c));
        fold(static_cast<uint8_t>(c));
    }
    wire += '\x03';
    fold(0x03);
    if (crc) {
        wire += quoted(static_cast<uint8_t>(check >> 8));
        wire += quoted(static_cast<uint8_t>(check & 0xFF));
    } else {
        wire += quoted(static_cast<uint8_t>(check));
    }
    return wire;
}

inline std::string Ack(int sequence) {
    return std::string("\x10") + static_cast<char>('0' + sequence);
}
