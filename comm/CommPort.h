#pragma once
// The abstract serial port: its status word, its per-port record, and the 45 virtual operations
// in their fixed slot order. Every operation reports through CommStatus (0 success; a failure
// is a base code + 10000, or the bare base code while ProtocolActive is set).
//
// A working port over an in-memory line for tests: see comm/TestLine.h.
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>

#include "comm/HardwareState.h"
#include "comm/Timers.h"

// The global status word of every port and protocol operation.
extern uint16_t CommStatus;

constexpr uint16_t ErrorOffset = 10000;

// Base codes.
constexpr uint16_t ErrNoMemory = 8;
constexpr uint16_t ErrNoPortSlot = 2900;
constexpr uint16_t ErrOverrun = 2901;
constexpr uint16_t ErrParity = 2902;
constexpr uint16_t ErrFraming = 2903;
constexpr uint16_t ErrShortRead = 2920;
constexpr uint16_t ErrBufferFull = 2921;
constexpr uint16_t ErrBufferEmpty = 2922;
constexpr uint16_t ErrTimeout = 2923;
constexpr uint16_t ErrIncomplete = 2924;
constexpr uint16_t ErrStringTooLong = 2925;
constexpr uint16_t ErrUserAbort = 2926;
constexpr uint16_t ErrBadRange = 8901;
constexpr uint16_t ErrBadBaud = 8903;
constexpr uint16_t ErrBadArgument = 8904;

// PortOptions bits.
constexpr uint16_t OptNoReadPrecheck = 0x0001;
constexpr uint16_t OptKeepDelimiter = 0x0002;
constexpr uint16_t OptPartialWrites = 0x0004;
constexpr uint16_t OptFoldDelimiterCase = 0x0008;
constexpr uint16_t OptRestoreOnClose = 0x0010;
constexpr uint16_t OptDropLinesOnClose = 0x0020;
constexpr uint16_t OptRaiseLinesOnOpen = 0x0040;
constexpr uint16_t OptChainInterrupt = 0x0080;
constexpr uint16_t OptSlavePic = 0x1000; // set by the driver only
constexpr uint16_t DefaultPortOptions = 0x0077;

// Parity values, in the order their names are stored.
constexpr uint8_t ParityNone = 0;
constexpr uint8_t ParityOdd = 1;
constexpr uint8_t ParityEven = 2;
constexpr uint8_t ParityMark = 3;
constexpr uint8_t ParitySpace = 4;
extern const char* const ParityNames[5];

// EnableHandshake option bits.
constexpr uint8_t HandshakeDtr = 0x01;
constexpr uint8_t HandshakeRts = 0x02;
constexpr uint8_t HandshakeDsr = 0x04;
constexpr uint8_t HandshakeCts = 0x08;
constexpr uint8_t HandshakeDtrRestLow = 0x10;
constexpr uint8_t HandshakeRtsRestLow = 0x20;
constexpr uint8_t HandshakeDsrAllowLow = 0x40;
constexpr uint8_t HandshakeCtsAllowLow = 0x80;

// Modem-control and modem-status bits kept in the record's copies.
constexpr uint8_t ModemControlDtr = 0x01;
constexpr uint8_t ModemControlRts = 0x02;
constexpr uint8_t ModemControlOut2 = 0x08;
constexpr uint8_t ModemStatusDeltaCts = 0x01;
constexpr uint8_t ModemStatusDeltaDsr = 0x02;
constexpr uint8_t ModemStatusTrailingRi = 0x04;
constexpr uint8_t ModemStatusDeltaDcd = 0x08;
constexpr uint8_t ModemStatusCts = 0x10;
constexpr uint8_t ModemStatusDsr = 0x20;
constexpr uint8_t ModemStatusRi = 0x40;
constexpr uint8_t ModemStatusDcd = 0x80;

// Transmit-held values.
constexpr uint8_t TransmitNotHeld = 0;
constexpr uint8_t TransmitHeldByHandshake = 1;
constexpr uint8_t TransmitHeldByXoff = 2;

constexpr uint16_t MinRingSize = 10;
constexpr uint16_t MaxRingSize = 65521;
constexpr int PortTableSlots = 32;

// Bytes that end a read.
using DelimiterSet = std::bitset<256>;
DelimiterSet MakeDelimiterSet(const std::string& chars);

using AbortHookProc = bool (*)();
struct PortRecord;
// A driver's close routine; takes the variable that holds the record pointer and sets it to none.
using CloseProcType = void (*)(PortRecord*& record);

bool NeverAbort();

// One per open port. Fields the interrupt handler touches are atomics: the handler runs on the
// machine's device thread, and counts must change in one indivisible step.
struct PortRecord {
    uint16_t baseAddress = 0;
    std::atomic<uint16_t> portOptions{DefaultPortOptions};
    uint16_t inputSize = 0;
    std::atomic<uint16_t> inputCount{0};
    uint16_t outputSize = 0;
    std::atomic<uint16_t> outputCount{0};
    std::atomic<uint16_t> overflowCount{0};
    std::atomic<uint16_t> xoffThreshold{0};
    std::atomic<uint16_t> xonThreshold{0};
    std::atomic<uint16_t> handshakeStopThreshold{0};
    std::atomic<uint16_t> handshakeResumeThreshold{0};
    std::atomic<int32_t> baud{0};

    // Rings addressed by indices: head is the next store, tail the next read; both wrap at size.
    uint8_t* receiveStart = nullptr;
    std::atomic<uint16_t> receiveHead{0};
    std::atomic<uint16_t> receiveTail{0};
    uint8_t* transmitStart = nullptr;
    std::atomic<uint16_t> transmitHead{0};
    std::atomic<uint16_t> transmitTail{0};

    uint8_t portIndex = 0;
    uint8_t vector = 0;
    uint8_t irq = 0;
    std::atomic<uint8_t> interruptEnable{0};
    uint8_t tableSlot = 0;     // 1..32
    uint8_t handlerNumber = 0; // 1..4
    std::atomic<uint8_t> modemStatus{0};
    std::atomic<uint8_t> modemControl{0};
    std::atomic<uint8_t> lineStatus{0};
    std::atomic<uint8_t> lineControl{0};
    std::atomic<bool> xonXoffEnabled{false};
    std::atomic<bool> remoteXoff{false};
    std::atomic<bool> xoffSent{false};
    std::atomic<uint8_t> xonChar{0x11};
    std::atomic<uint8_t> xoffChar{0x13};
    std::atomic<bool> transmitterIdle{true};
    std::atomic<bool> transmitBuffered{false};
    std::atomic<bool> transmitInterruptOn{false};
    std::atomic<bool> buffered{false};
    std::atomic<uint8_t> parity{ParityNone};
    std::atomic<uint8_t> dataBits{8};
    std::atomic<uint8_t> stopBits{1};
    std::atomic<uint8_t> lastReceived{0};
    std::atomic<uint8_t> transmitHeld{TransmitNotHeld};
    std::atomic<uint8_t> handshakeLevels{0};
    std::atomic<uint8_t> handshakeInputs{0};
    std::atomic<uint8_t> handshakeRestLevels{0};
    std::atomic<uint8_t> handshakeOutputs{0};
    std::atomic<bool> handshakeDropped{false};
    bool ProtocolActive = false;
    CloseProcType CloseProc = nullptr;
    std::atomic<AbortHookProc> AbortHook{&NeverAbort};
    HardwareState savedState;

    // The owner's record variable, emptied too when the record is closed through another
    // variable (the exit procedure closes through the table slot).
    PortRecord** ownerVariable = nullptr;
};

// Open records, slots 1..32 stored at index 0..31.
extern PortRecord* PortTable[PortTableSlots];
// Lowest empty slot number 1..32, or 0 when all are taken.
int FindFreePortSlot();
// The exit procedure: closes every record still in the table through its CloseProc.
void CloseOpenPorts();
// Chains CloseOpenPorts into program exit (once); drivers call it when they open a port.
void ChainPortExitProcedure();

// Allocation that reports failure instead of stopping the program.
bool GetMemChecked(void*& block, std::size_t size);
// Frees the block unless it is already none, then sets it to none.
void FreeMemChecked(void*& block);
// For tests: the number of blocks currently held, and a countdown after which allocation fails
// (-1 never fails).
long HeldMemBlocks();
void FailMemAfter(int successfulAllocations);

enum class LineParamsSource { Stored, Hardware };
enum class InstallVector { No, Yes };
enum class RestoreVector { No, Yes };

class BaseObject {
  public:
    BaseObject() = default;
    virtual ~BaseObject() = default;
};

class CommPort : public BaseObject {
  public:
    CommPort();
    // Slot 0.
    ~CommPort() override;
    CommPort(const CommPort&) = delete;
    CommPort& operator=(const CommPort&) = delete;

    // Device primitives, supplied by every driver.
    virtual void SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits,
                               uint8_t stopBits) = 0; // 1
    virtual void GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                               LineParamsSource source) = 0;   // 2
    virtual void SetModemLines(bool dtr, bool rts) = 0;        // 3
    virtual void GetModemLines(bool& dtr, bool& rts) = 0;      // 4
    virtual void ReadChar(uint8_t& ch) = 0;                    // 5: 255 and 12922 when none waits
    virtual void PeekChar(uint8_t& ch, uint16_t position) = 0; // 6: 1 = next byte
    virtual void WriteChar(uint8_t ch) = 0;                    // 7: 12921 when no room
    virtual void KickTransmitter() = 0;                        // 8
    virtual bool InputReady() = 0;                             // 9
    virtual bool OutputReady() = 0;                            // 10
    virtual void SendBreak() = 0;                              // 11
    virtual void EnablePortInterrupts(InstallVector install) = 0;      // 12
    virtual void DisablePortInterrupts(RestoreVector restore) = 0;     // 13
    virtual void SaveHardwareState(HardwareState& state) = 0;          // 14
    virtual void RestoreHardwareState(const HardwareState& state) = 0; // 15
    virtual void ReportError(uint16_t code) = 0;                       // 16

    // Common operations over the record; a driver may override them.
    virtual void ReadString(std::string& text, uint8_t maxLength,
                            const DelimiterSet& delimiters); // 17
    virtual void ReadBlock(uint8_t* bytes, uint16_t maxLength, uint16_t& count,
                           const DelimiterSet& delimiters); // 18
    virtual void ReadBlockFast(uint8_t* bytes, uint16_t maxLength, uint16_t& count,
                               const DelimiterSet& delimiters);                          // 19
    virtual void WriteString(const std::string& text);                                   // 20
    virtual void WriteBlock(const uint8_t* bytes, uint16_t length, uint16_t& count);     // 21
    virtual void WriteBlockFast(const uint8_t* bytes, uint16_t length, uint16_t& count); // 22
    virtual uint16_t InputCount();                                                       // 23
    virtual uint16_t InputRoom();                                                        // 24
    virtual uint16_t OutputCount();                                                      // 25
    virtual uint16_t OutputRoom();                                                       // 26
    virtual void DiscardInput();                                                         // 27
    virtual void DiscardOutput();                                                        // 28
    virtual void WaitOutputEmpty(uint16_t tickLimit);                                    // 29
    virtual void EnableXonXoff(uint16_t xoffThreshold, uint16_t xonThreshold);           // 30
    virtual void DisableXonXoff();                                                       // 31
    virtual uint8_t XonXoffState();                                                      // 32: 0..4
    virtual void ReleaseXoff();                                                          // 33
    virtual void SetXonXoffChars(uint8_t xonChar, uint8_t xoffChar);                     // 34
    virtual void EnableHandshake(uint16_t stopThreshold, uint16_t resumeThreshold,
                                 uint8_t optionBits); // 35
    virtual void DisableHandshake();                  // 36
    virtual uint8_t HandshakeState();                 // 37: 0..4
    virtual uint8_t ModemControl();                   // 38
    virtual uint8_t ModemStatus(uint8_t mask) = 0;    // 39: copy, then copy &= mask
    virtual bool CarrierPresent();                    // 40
    virtual uint8_t LineControl();                    // 41
    virtual uint8_t LineStatus();                     // 42: then clears bits 1..4
    virtual bool AbortRequested();                    // 43
    virtual bool WaitAbortRequested();                // 44

    // Timed and convenience operations.
    void SetParity(uint8_t parity);
    void SetDataBits(uint8_t dataBits);
    void ReadCharTimed(uint8_t& ch, uint16_t tickLimit);
    void WriteCharTimed(uint8_t ch, uint16_t tickLimit);
    void WriteStringTimed(const std::string& text, uint16_t tickLimit);
    void WriteBlockTimed(const uint8_t* bytes, uint16_t length, uint16_t& count,
                         uint16_t tickLimit);
    void SetDtr(bool on);
    void SetRts(bool on);
    void ClearModemDeltas();
    void SetAbortHook(AbortHookProc hook);
    bool TimeoutOrAbort(const TickTimer& timer);

    // None until a driver has opened the port, and again after it is closed.
    PortRecord* Record() const { return m_record; }

  protected:
    // ReportError as every driver does it: the code, or its base while ProtocolActive is set.
    void StoreError(uint16_t code);
    bool Buffered() const;
    bool HasOption(uint16_t option) const;

    PortRecord* m_record = nullptr;

  private:
    // Shared steps of ReadString and ReadBlock.
    bool CompleteItemWaiting(uint16_t maxLength, const DelimiterSet& delimiters);
    void WaitForRoom(uint16_t length, const TickTimer& timer);
};
