#pragma once
// The B protocol family (Classic B, Quick B, B Plus), terminal side. The host starts every
// transfer: the caller watches the line, hands an ENQ to HandleEnq and, after taking a DLE,
// calls ProcessLeadIn, inside which the whole transfer runs.
//
// Files. The host names the file in its transfer request, but only two files are ever touched:
// a download is written in the download directory (by default the current directory) under the
// last component of the requested name, and an upload sends only a file the caller offered with
// OfferFile; a request for anything else is refused with "MFile not found".
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/BQuote.h"
#include "transfer/BStates.h"
#include "transfer/TransferProtocol.h"

constexpr uint8_t BEtx = 0x03;
constexpr uint8_t BEnq = 0x05;
constexpr uint8_t BDle = 0x10;
constexpr uint8_t BNak = 0x15;
// After DLE: "B" starts a packet, ";" asks the other side to wait (a wait-acknowledgement).
constexpr uint8_t BPacketLead = 'B';
constexpr uint8_t BWack = ';';

// What a packet carries, by its first data byte.
constexpr uint8_t BParamsPacket = '+';
constexpr uint8_t BTransferPacket = 'T';
constexpr uint8_t BDataPacket = 'N';
constexpr uint8_t BFailurePacket = 'F';
// What a "T" packet asks or tells, by its second data byte.
constexpr uint8_t BTransferDownload = 'D'; // the host sends a file
constexpr uint8_t BTransferUpload = 'U';   // the host wants a file
constexpr uint8_t BTransferComplete = 'C';
constexpr uint8_t BTransferFileInfo = 'I';
constexpr uint8_t BTransferStartOver = 'f';
constexpr uint8_t BTransferResume = 'r';

// Data bytes a packet may carry: 1024 file bytes and the packet's own bytes.
constexpr size_t BMaxPacketData = 1033;
// Packets this side may have unacknowledged: a window of two, the widest the "+" packet
// offers, lets the packets of two acknowledgements still on their way be outstanding.
constexpr uint16_t BMaxSendWindow = 2;
constexpr uint16_t BMaxSendAhead = BMaxSendWindow + 1;
// Errors tolerated while one packet or acknowledgement is awaited.
constexpr uint16_t BMaxPacketErrors = 10;
// How long a byte, a packet or an acknowledgement is awaited; shorter once this side has sent a
// failure packet, as nothing the other side sends then matters much.
constexpr int32_t BWaitSecs = 30;
constexpr int32_t BAbortingWaitSecs = 10;
// Abort presses, while a failure packet is on its way, after which no wait goes on.
constexpr uint16_t BGiveUpPresses = 3;
// A resend round adds BResendWindowErrors to WindowErrors and an acknowledgement takes one off;
// at BWindowErrorLimit the window stays at one packet for the rest of the session.
constexpr int16_t BResendWindowErrors = 3;
constexpr int16_t BWindowErrorLimit = 12;
// Under B Plus, a line silent this long while a packet is awaited means that what the other
// side waits for (our acknowledgement or NAK, or its ENQ) was lost: we answer again instead of
// leaving both sides to wait out the 30-second time-out.
constexpr int32_t BQuietSecs = 3;
// How long a download that failed at this side's error limit waits for the host's failure
// packet, at most.
constexpr int32_t BHostFailureWaitSecs = 30;
// How long SendByte waits for room on a line that never drains before the transfer fails.
constexpr int32_t BSendByteWaitSecs = 30;
// DLEs in a row where a packet or an acknowledgement should start: the other side's panic
// abort. Nothing the protocol frames puts two DLEs together, so three leave room for one
// DLE of line noise beside a real lead-in.
constexpr uint16_t BPanicDleRun = 3;

// Sequence numbers run from 0 to 9 and travel as the digit characters.
constexpr uint8_t BSequenceCount = 10;
constexpr uint8_t SequenceDigit(uint16_t sequence) {
    return static_cast<uint8_t>('0' + sequence);
}
constexpr bool IsSequenceDigit(uint16_t character) {
    return character >= '0' && character <= '9';
}
// The sequence number a character stands for; one that is no digit gives a number no packet
// has.
constexpr uint8_t SequenceOf(uint16_t character) {
    return static_cast<uint8_t>(character - '0');
}
constexpr uint8_t FollowingSequence(uint16_t sequence) {
    return static_cast<uint8_t>((sequence + 1) % BSequenceCount);
}

// The answer to the host's ENQ: DLE "+" "+" DLE "0".
extern const std::string BEnqAnswer;

// Answers for a file to be received that already exists.
constexpr uint8_t ExistsResume = 0;
constexpr uint8_t ExistsOverwrite = 1;
constexpr uint8_t ExistsRename = 2;
constexpr uint8_t ExistsSkip = 3;

// Block size this side offers, in 128-byte units (set by the constructor from the line rate),
// and the download-resume level it offers.
extern uint8_t OurBlockSize;
extern uint8_t OurResume;

struct TransportParams {
    uint8_t sendWindow = 0;
    uint8_t receiveWindow = 0;
    uint8_t blockSize = 0;   // 128-byte units
    uint8_t checkMethod = 0; // 0 checksum, 1 CRC-16
    QuoteSet quoteSet{};
    uint8_t downloadResume = 0;
    uint8_t uploadResume = 0;
    uint8_t fileInformation = 0;
};

struct SendSlot {
    uint16_t sequence = 0;
    uint16_t lastIndex = 0; // data length - 1
    std::array<uint8_t, BMaxPacketData> data{};
};

// The states of ReceivePacket and GetAck and the variables of one wait, declared where they run
// (transfer/BReceivePacket.cpp, transfer/BGetAck.cpp).
enum class BReceiveState : uint8_t;
struct BReceiveWait;
using BReceiveStep = BStateStep<BReceiveState>;
enum class BAckState : uint8_t;
struct BAckWait;
using BAckStep = BStateStep<BAckState>;

class BProtocol;
using FileExistsHookProc = std::function<uint8_t(BProtocol& protocol)>;

class BProtocol : public TransferProtocol {
  public:
    BProtocol(CommPort& port, uint8_t existsAnswer);
    ~BProtocol() override;
    // The object, or none when memory is short (the caller reports it).
    static std::unique_ptr<BProtocol> Create(CommPort& port, uint8_t existsAnswer);

    void SetFileExistsHook(FileExistsHookProc hook);
    // State names and reported codes as they happen, for a log; none by default.
    void SetTraceHook(std::function<void(const std::string&)> hook);
    // Allows an upload of this file (a name the file operations accept); any number may be
    // offered. The host's request is matched on its last component, without regard to case.
    void OfferFile(const std::string& path);
    // Where downloads are written (a DOS directory); empty means the current directory.
    void SetDownloadDirectory(const std::string& directory);

    void HandleEnq();
    virtual bool ProcessLeadIn(); // 30
    virtual void ResetProtocol(); // 31
    void UpdateBlockCheck(uint8_t byte) override;
    void PrepareReading() override;
    void FinishReading() override;
    void PrepareWriting() override;
    void FinishWriting() override;

    // State, for the caller's display and for tests.
    uint8_t ExistsAnswer() const { return m_existsAnswer; }
    bool BPlusActive() const { return m_bPlusActive; }
    uint16_t SendAheadMax() const { return m_sendAheadMax; }
    int16_t WindowErrors() const { return m_windowErrors; }
    uint8_t SeqNum() const { return m_seqNum; }
    bool Aborting() const { return m_aborting; }
    bool GiveUp() const { return m_giveUp; }
    uint16_t AbortPresses() const { return m_abortPresses; }
    uint16_t NegotiatedBlockBytes() const { return uint16_t{m_negotiated.blockSize} * 128; }
    const TransportParams& HostParams() const { return m_hostParams; }
    const TransportParams& NegotiatedParams() const { return m_negotiated; }
    const QuoteTable& Quotes() const { return m_quoteTable; }
    bool ResumeAccepted() const { return m_resumeAccepted; }
    // The last transfer request: "D" (the host sends), "U" (the host wants a file) or 0 for
    // none, and the name the host gave.
    uint8_t RequestDirection() const { return m_requestDirection; }
    const std::string& RequestedName() const { return m_requestedName; }
    // The code the last session failed with; 0 when it failed in nothing.
    uint16_t FailureCode() const { return m_failureCode; }
    // The failure packet the host sent in the last session ("F" left off: code letter and
    // text), empty when it sent none.
    const std::string& HostFailureText() const { return m_hostFailureText; }
    // The host broke the last session off with a panic abort (a run of DLEs).
    bool HostAborted() const { return m_hostAborted; }
    // The carrier, present when the session began, went away during it.
    bool CarrierLost() const { return m_carrierLost; }

  protected:
    // The packet layer. Public to derived test fixtures only; the session drives them.
    bool SendByte(uint8_t character);
    bool SendQuoted(uint8_t character);
    bool SendAck();
    bool SendNak();
    // Says again what this side last answered, or asks for a resend: see BQuietSecs.
    void Nudge(uint16_t count);
    bool GetByte();
    bool GetQuotedByte();
    enum class LeadIn { Expected, Seen };
    enum class Retry { Allowed, None };
    bool ReceivePacket(LeadIn leadIn, Retry retry);
    bool SendPacket(uint16_t slot);
    bool SendWithWindow(uint16_t lastIndex);
    bool GetAck();
    bool DrainAcks();
    int16_t Resync();
    void SendFailure(const std::string& message);

    void Trace(const char* machine, const char* state);
    // Reports a code through the port, then shows it (0 clears the status word instead).
    void Report(uint16_t code);
    // Which way the packet goes: the sender and the receiver start the CRC differently.
    enum class CheckDirection { Sending, Receiving };
    void StartBlockCheck(CheckDirection direction);
    uint16_t FollowingSlot(uint16_t slot) const;
    void ClearSendState();

    // The session.
    // False when this side's "+" packet was not acknowledged.
    bool ProcessTransportParams();
    bool SendTransportParams();
    // After a download failed at this side's error limit: waits for the host's failure packet
    // and acknowledges it.
    void AnswerHostFailure();
    // After the "+" exchange: true once the DLE of the host's next packet has been taken.
    bool AwaitHostRequest();
    // The clean start of every session, whatever the last one left.
    void BeginSession();
    // The host's "T" packet: carries out the transfer it asks for. False when it was refused.
    bool CarryOutRequest();
    // Ends the session with a failure packet, the code reported and kept.
    void RefuseRequest(uint16_t code, const char* message);
    // The received packet's data byte at index, 0 beyond its end.
    uint8_t ReceivedByte(uint16_t index) const;
    bool ReceivedFailure() const;
    // Keeps the text of the host's failure packet just received.
    void KeepHostFailureText();
    void UploadFile(const std::string& requested);
    void DownloadFile(const std::string& requested);
    // The download's file, opened or refused. False when the download ends before any packet.
    bool BeginDownload(const std::string& requested);
    // The steps of a download, each for a packet received or not. Those that return a bool
    // return false when the download has ended.
    void EndDownloadUnreceived();
    void EndDownloadByHost();
    bool WriteDownloadData();
    bool HandleDownloadTransfer();
    void TakeFileInformation();
    // The host's "T", "f": the file is received again from its start. False when the transfer
    // has ended.
    bool StartOver();
    // The received file's name with the first character of its name part made "$", or, when
    // a file of that name exists, a number in place of its last characters. False when no
    // free name was found; the name is then unchanged.
    bool ChangeToKeptName();
    // The request's file: the offered file of that name (upload), or the download directory
    // and the request's last component (download). False when there is none.
    bool ResolveUploadName(const std::string& requested);
    bool ResolveDownloadName(const std::string& requested);
    bool ScanForResume();
    // What becomes of a file of the download's name that exists, and of none.
    enum class ExistingFile { Absent, Skip, Resume, Overwrite, Keep };
    // The hook's or the caller's answer, reported as it is taken.
    ExistingFile DecideOnExistingFile();
    // The open partial file continued from its end, once the host has accepted the resume.
    void ResumeDownload();
    // The download's file created anew, under a kept name when the old file is kept.
    void CreateDownloadFile(ExistingFile existing);
    // Resume was offered by the host's "+" packet, so a resume request may be sent.
    bool ResumeNegotiated() const;
    // True when the line can take no more part in the session: stuck, or its carrier gone.
    bool LineGone();
    // Keeps the run of DLEs for panic-abort detection; true once the run is long enough.
    bool PanicAbortSeen();
    // The user's Cancel (or Esc, or a lost carrier, as the abort hook reports them) has come
    // since the session began.
    bool UserAbortSeen();

    uint8_t m_existsAnswer = ExistsOverwrite;
    FileExistsHookProc m_fileExistsHook;
    std::function<void(const std::string&)> m_traceHook;
    TransportParams m_hostParams;
    TransportParams m_negotiated;
    bool m_resumePending = false;
    bool m_resumeAccepted = false;
    // The code a failed transfer ends with, whatever the packets exchanged after it left.
    uint16_t m_failureCode = 0;
    uint8_t m_requestDirection = 0;
    std::string m_requestedName;
    std::string m_hostFailureText;
    bool m_hostAborted = false;
    std::vector<std::string> m_offeredFiles;
    std::string m_downloadDirectory;

    // Receive state.
    uint16_t m_lastChar = 0;
    // When nonzero, GetByte waits at most this many ticks, and m_wentQuiet tells that it ended
    // for that reason.
    int32_t m_quietTicks = 0;
    bool m_wentQuiet = false;
    enum class Answer { None, Ack, Nak };
    Answer m_lastAnswer = Answer::None;
    bool m_quoted = false;
    std::array<uint8_t, BMaxPacketData> m_receiveBuffer{};
    uint16_t m_receivedLength = 0;
    uint8_t m_receivedSequence = 0; // of the last packet handed out
    bool m_packetPending = false;

    // Send state. The slots form a ring one longer than the window (the packet being filled
    // must not take a waiting packet's place), and stay so when the window shrinks back to
    // one, so that waiting packets keep their places.
    std::array<SendSlot, BMaxSendAhead + 1> m_slots{};
    uint16_t m_head = 0;
    uint16_t m_next = 0;
    uint16_t m_waiting = 0;
    uint16_t m_sendAheadMax = 1;
    uint16_t m_highestSlot = 1;
    int16_t m_windowErrors = 0;

    // Shared state.
    uint8_t m_seqNum = 0;
    uint16_t m_checkAccumulator = 0;
    bool m_bPlusActive = false;
    bool m_aborting = false;
    uint16_t m_abortPresses = 0;
    bool m_userAbort = false;
    bool m_giveUp = false;
    // The line took no byte within BSendByteWaitSecs: every wait ends at once from then on.
    bool m_lineStuck = false;
    // Carrier was up when the session began (so its loss means something), and went away.
    bool m_carrierAtStart = false;
    bool m_carrierLost = false;
    uint16_t m_dleRun = 0;
    QuoteTable m_quoteTable;

  private:
    // A receive wait keeps the caller's Retry.
    friend struct BReceiveWait;
    // How long a wait lasts: BWaitSecs, or BAbortingWaitSecs once a failure packet has gone.
    int32_t WaitTicks() const;

    // The work of each state of ReceivePacket, run from its table.
    BReceiveStep ReceiveLeadIn(BReceiveWait& wait);
    BReceiveStep ReceiveAfterDle(BReceiveWait& wait);
    BReceiveStep ReceiveSequence(BReceiveWait& wait);
    BReceiveStep ReceiveData(BReceiveWait& wait);
    BReceiveStep ReceiveCheck(BReceiveWait& wait);
    BReceiveStep ReceiveAckAgain(BReceiveWait& wait);
    BReceiveStep ReceiveTimeout(BReceiveWait& wait);
    BReceiveStep ReceiveError(BReceiveWait& wait);
    BReceiveStep ReceiveAccepted(BReceiveWait& wait);
    BReceiveStep ReceiveQuiet(BReceiveWait& wait);

    // The work of each state of GetAck, run from its table.
    BAckStep AckWaitForByte(BAckWait& wait);
    BAckStep AckAfterDle(BAckWait& wait);
    BAckStep AckDigit(BAckWait& wait);
    BAckStep AckInterrupt(BAckWait& wait);
    BAckStep AckSkipPacket(BAckWait& wait);
    BAckStep AckTimeout(BAckWait& wait);
    BAckStep AckStrayEtx(BAckWait& wait);
    BAckStep AckNakOrTimeout(BAckWait& wait);
    BAckStep AckResend(BAckWait& wait);
    BAckStep AckQuiet(BAckWait& wait);
    // Resync, and the state the other side's answer leads to.
    BAckStep AckResync(BAckWait& wait);
    // Counts an error of the acknowledgement wait; true when the wait ends with it.
    bool AckErrorEndsWait();
};
