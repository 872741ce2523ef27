#pragma once
// The service's side of the B protocol: the Initiator, which starts every transfer. It sends
// ENQ, takes the terminal's answer, offers its transport parameters in a "+" packet (or not,
// for Classic B), names the file in its transfer request and then sends or receives it.
// It is a state machine of its own over a ByteChannel; with the terminal side it shares only
// the block-check and quoting tables.
#include "sim/ByteChannel.h"
#include "transfer/BQuote.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class BVariant {
    Classic, // no "+" packet: checksum, one packet outstanding
    Plus,    // the host offers its transport parameters first
};

// The host's "+" packet, byte for byte (data bytes 1..17 after the "+").
struct BHostParams {
    uint8_t sendWindow = 1;    // 0: one packet outstanding, otherwise two
    uint8_t receiveWindow = 1; // how far ahead the terminal may send
    uint8_t blockSize = 8;     // 128-byte units
    uint8_t checkMethod = 1;   // 0 checksum, 1 CRC-16
    uint8_t byte5 = 1;
    uint8_t byte6 = 0;
    QuoteSet quoteSet = DefaultQuoteSet; // what the terminal must quote towards the host
    uint8_t downloadResume = 1;
    uint8_t uploadResume = 0;
    uint8_t fileInformation = 1;
    // How many data bytes of the packet are sent, "+" included (18 = all of them); a short
    // packet shows how the terminal treats missing parameters.
    uint8_t packetLength = 18;
};

// What the host does with the terminal's resume request ("T", "r") for a file it sends.
enum class ResumePolicy {
    Verify,  // accept when the check value matches the host's copy, otherwise start over
    Restart, // always answer "T", "f" and send the whole file
    Refuse,  // answer with a failure packet
};

enum class BFaultKind {
    CorruptPacket, // the n-th packet the host transmits goes out with a wrong block check
    DropPacket,    // the n-th packet the host transmits is not sent at all
    CorruptAck,    // the n-th acknowledgement the host sends carries a wrong digit
    DropAck,       // the n-th acknowledgement the host sends is not sent
    Noise,         // `amount` bytes of line noise go out before the n-th packet
    Stall,         // the host falls silent for `amount` milliseconds before the n-th packet
    Oversize,      // the n-th data packet carries `amount` data bytes (default 1100)
    Failure,       // a failure packet with `text` goes out in place of the n-th data packet
    PanicAbort,    // four DLEs in place of the n-th data packet, then ENQ once a second until
                   // the terminal answers it as at the start, at most `amount` times (10)
    DamageReceived, // the n-th packet from the terminal arrives damaged (fails its check)
    DropReceived,   // the n-th packet from the terminal never arrives
};

// The digit the host answers the terminal's ENQ with.
enum class HostEnqAnswer {
    LastSent,     // its sequence number: the last packet sent or received, whichever came last
    LastReceived, // the last packet it received, though one of its own went out since
};

// One fault. Packets and acknowledgements are counted from 1 over the whole transfer,
// resends included (received packets: each one whose end arrived); each fault fires once.
struct BFault {
    BFaultKind kind = BFaultKind::CorruptPacket;
    uint32_t nth = 1;
    uint32_t amount = 0;
    std::string text;
};

struct BHostOptions {
    BVariant variant = BVariant::Plus;
    BHostParams params;
    ResumePolicy resume = ResumePolicy::Verify;
    // Send "T", "I" with the file size before the data of a download to the terminal (under
    // B Plus only when the terminal's "+" packet asks for file information).
    bool sendFileInformation = true;
    // Data bytes per packet without a "+" exchange.
    uint16_t classicBlockBytes = 512;
    std::vector<BFault> faults;
    HostEnqAnswer enqAnswer = HostEnqAnswer::LastSent;
    // ENQ is sent up to this many times, waiting this long for the answer each time.
    uint32_t enqTries = 5;
    uint32_t enqWaitMs = 3000;
    // Waits for a byte, as the terminal's own (30 seconds).
    uint32_t byteWaitMs = 30000;
    // State names and events, for the log; none by default.
    std::function<void(const std::string&)> trace;
};

enum class TransferDirection {
    ToTerminal,   // "D": the host sends a file (a download for the terminal)
    FromTerminal, // "U": the host asks for a file (an upload from the terminal)
};

struct BHostTransfer {
    TransferDirection direction = TransferDirection::ToTerminal;
    char fileType = 'B';     // "A", "B" or "I" (another letter is sent as it stands)
    std::string requestName; // the name in the transfer request, sent as it stands
    std::string sourcePath;  // ToTerminal: the host file that is sent
    std::string intoDir;     // FromTerminal: the folder the received file is stored in
};

enum class BHostOutcome {
    Completed,     // the file went through and "T", "C" was acknowledged
    PeerFailure,   // the terminal sent a failure packet (failureText)
    HostFailure,   // the host sent a failure packet (failureText): a fault or a local error
    NoAnswer,      // the terminal never answered ENQ
    ProtocolError, // too many errors, or the terminal broke the protocol
    LineClosed,    // the far end went away
};

const char* OutcomeName(BHostOutcome outcome);

struct BHostResult {
    BHostOutcome outcome = BHostOutcome::ProtocolError;
    std::string failureText; // the failure packet's text, code letter first
    std::string detail;      // a plain account of what ended the transfer
    uint64_t bytes = 0;      // file bytes put into data packets (sending) or accepted (receiving)
    std::string storedPath;  // FromTerminal: where the file was stored when completed
    bool plusNegotiated = false;
    bool crcInUse = false;
    uint32_t packetBytes = 0; // data bytes per packet in use
    uint32_t sendAhead = 1;   // packets the host may have outstanding (at the end)
    bool resumeRequested = false;
    uint64_t resumeOffset = 0;  // where the data started after an accepted resume
    BHostParams terminalParams; // as received (zeros where the packet left them out)
    uint32_t packetsSent = 0;   // transmissions, resends included
    uint32_t resends = 0;
    uint32_t naksSent = 0;
    uint32_t naksReceived = 0;
    uint32_t badPackets = 0; // received packets that failed their check or were oversized
    bool failureAcknowledged = false; // the host's own failure packet was acknowledged
};

// The host side of one line. Each Run starts from Classic B defaults and carries one transfer
// request, as the terminal's side expects.
class BHost {
  public:
    BHost(ByteChannel& channel, BHostOptions options);
    ~BHost();
    BHost(const BHost&) = delete;
    BHost& operator=(const BHost&) = delete;

    BHostResult Run(const BHostTransfer& transfer);

    // After the last transfer the service stays on the line, as a real one goes back to its
    // prompt: a terminal whose last acknowledgement was lost asks with ENQ and is answered
    // with the last digit again. Returns true when the terminal hung up, false when the line
    // stayed quiet for quietMs.
    bool StayOnLine(uint32_t quietMs);

  private:
    struct Session;
    ByteChannel& m_channel;
    BHostOptions m_options;
    uint8_t m_lastSequence = 0; // of the last Run's link
};

// The name a received file is stored under: the last component of the requested name,
// with characters that a file name cannot hold replaced; never empty, never "." or "..".
std::string StoredFileName(const std::string& requestName);
