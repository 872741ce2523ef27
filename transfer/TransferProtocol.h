#pragma once
// The transfer object every file-transfer protocol derives from: it binds a protocol to an open
// port, holds the file being moved and the byte counters progress is shown from, carries the
// caller's status and log hooks, and fixes the slot order of the virtual operations.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "comm/CommPort.h"
#include "platform/dos/Dos.h"

class TransferProtocol;

// Names of the protocol kinds, at most 10 characters each; entry 9 is the B variant in use.
constexpr size_t ProtocolNameCount = 12;
constexpr size_t ProtocolNameLength = 10;
extern std::array<std::string, ProtocolNameCount> ProtocolNames;
// Puts the initial names back (tests, and a fresh start).
void ResetProtocolNames();

constexpr uint8_t ProtocolKindB = 9;
constexpr uint8_t BlockCheckChecksum = 1;
constexpr uint8_t BlockCheckCrc16 = 3;
constexpr size_t MaxFileNameLength = 79;

// Codes reported through CommStatus by the transfer.
constexpr uint16_t BStatusSessionStart = 9909;
constexpr uint16_t BStatusCancelled = 9902;
constexpr uint16_t BStatusTimeout = 12923;
constexpr uint16_t BStatusUserAbort = 19902;
constexpr uint16_t BStatusDuplicate = 19903;
constexpr uint16_t BStatusOutOfSequence = 19904;
constexpr uint16_t BStatusComplete = 19908;
constexpr uint16_t BStatusRenamed = 19910;
constexpr uint16_t BStatusSkipped = 19911;
constexpr uint16_t BStatusBadPacket = 19914;
constexpr uint16_t BStatusCheckMismatch = 19915;
constexpr uint16_t BStatusFirstPacketFailed = 19934;
constexpr uint16_t BStatusResync = 19980;
constexpr uint16_t BStatusWaitAck = 19981;
constexpr uint16_t BStatusFailure = 19983;
constexpr uint16_t BStatusWriteFailed = 19984;
constexpr uint16_t BStatusResumeScan = 19985;
constexpr uint16_t BStatusResumeAccepted = 19986;
constexpr uint16_t BStatusRestarted = 19988;
constexpr uint16_t BStatusOverwritten = 19989;
constexpr uint16_t BStatusReceiveFailed = 19990;

// Log hook events.
enum class TransferEvent : uint8_t {
    ReceiveStarted = 0,
    ReceiveCompleted = 1,
    ReceiveFailed = 2,
    SendStarted = 4,
    SendFinished = 5,
    SendFailed = 6,
};

using StatusHook = std::function<void(TransferProtocol& protocol, bool starting, bool ending)>;
using LogHook = std::function<void(TransferProtocol& protocol, TransferEvent event)>;
using NextFileHook = std::function<bool(TransferProtocol& protocol, std::string& name)>;

// Results of the step operations of the unused transmit and receive slots.
constexpr int TransferStepMore = 1;
constexpr int TransferStepFinished = 2;

class TransferProtocol : public BaseObject {
  public:
    explicit TransferProtocol(CommPort& port);
    // Slot 1: never closes or frees the port.
    ~TransferProtocol() override;
    TransferProtocol(const TransferProtocol&) = delete;
    TransferProtocol& operator=(const TransferProtocol&) = delete;

    void SetStatusHook(StatusHook hook);
    void SetLogHook(LogHook hook);
    void SetNextFileHook(NextFileHook hook);
    // The mask the default next-file hook walks.
    void SetWildcardMask(const std::string& mask);
    void SetLineRate(int32_t bitsPerSecond);
    void SetBlockOverhead(uint16_t overhead);
    uint8_t BlockCheckKind() const { return m_blockCheckKind; }
    // What has left the machine: bytes transferred less what still waits in the transmit ring.
    int32_t BytesDelivered();
    // File size - BytesDelivered, never negative.
    int32_t BytesRemaining();
    void ShowFirstStatus();
    void ShowLastStatus();

    CommPort& Port() { return m_port; }
    uint8_t ProtocolKind() const { return m_protocolKind; }
    int32_t FileSize() const { return m_fileSize; }
    const std::string& FileName() const { return m_fileName; }
    int32_t BytesTransferred() const { return m_bytesTransferred; }
    uint16_t PacketErrors() const { return m_packetErrors; }
    uint8_t StatusNesting() const { return m_statusNesting; }
    uint16_t CharsPerSecond() const { return m_charsPerSecond; }
    uint16_t BlockOverhead() const { return m_blockOverhead; }
    uint16_t BlockLength() const { return m_blockLength; }
    bool FileOpen() const { return m_fileOpen; }

    // Virtual operations in slot order (slot 1 is the destructor). Slots that nothing in the
    // program calls keep the order with the plainest behaviour; an abstract slot a kind does not
    // supply ends the program as a run-time error.
    virtual void PrepareTransmit();                  // 2
    virtual int TransmitStep();                      // 3
    virtual void Transmit();                         // 4
    virtual void PrepareReceive();                   // 5
    virtual int ReceiveStep();                       // 6
    virtual void Receive();                          // 7
    virtual int32_t EstimateSeconds(int32_t bytes);  // 8
    virtual void UpdateBlockCheck(uint8_t byte) = 0; // 9
    virtual void AbstractSlot10();                   // 10
    virtual void AbstractSlot11();                   // 11
    virtual void AbstractSlot12();                   // 12
    virtual void AbstractSlot13();                   // 13
    virtual void AbstractSlot14();                   // 14
    virtual void AbstractSlot15();                   // 15
    virtual bool NextFileName(std::string& name);    // 16
    virtual void PrepareReading() = 0;               // 17
    // Up to FileBufferSize bytes; a short last block is filled up with 1A hex.
    virtual bool ReadBlock(uint8_t* block, uint32_t& count);       // 18
    virtual void FinishReading() = 0;                              // 19
    virtual void AbstractSlot20();                                 // 20
    virtual void AbstractSlot21();                                 // 21
    virtual void AbstractSlot22();                                 // 22
    virtual void AbstractSlot23();                                 // 23
    virtual void PrepareWriting() = 0;                             // 24
    virtual bool WriteBlock(const uint8_t* block, uint32_t count); // 25
    virtual void FinishWriting() = 0;                              // 26
    virtual void AbstractSlot27();                                 // 27
    virtual void Cancel();                                         // 28
    virtual void ShowStatus(bool starting, bool ending);           // 29

    // Size of the buffer of the unused block slots.
    static constexpr uint32_t FileBufferSize = 8192;

  protected:
    // A slot that a kind was meant to supply and did not.
    [[noreturn]] static void AbstractCalled();

    CommPort& m_port;
    uint8_t m_protocolKind = 0;
    int32_t m_fileSize = 0;
    StatusHook m_statusHook;
    uint8_t m_blockCheckKind = BlockCheckChecksum;
    uint16_t m_blockLength = 128;
    std::string m_fileName;
    LogHook m_logHook;
    int32_t m_bytesTransferred = 0;
    uint16_t m_packetErrors = 0;
    uint8_t m_statusNesting = 0;
    uint16_t m_charsPerSecond = 0;
    uint16_t m_blockOverhead = 0;
    DosHandle m_file = 0;
    bool m_fileOpen = false;
    NextFileHook m_nextFileHook;
    std::string m_wildcardMask;
    DosSearchRec m_search;
    bool m_searchStarted = false;

    void LogEvent(TransferEvent event);
    // The default next-file hook: the files matching the wildcard mask, one per call.
    bool NextMatchingFile(std::string& name);
};
