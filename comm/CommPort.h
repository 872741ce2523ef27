#pragma once
// The abstract serial port: the 45 virtual operations in their fixed slot order over the port's
// record (comm/PortRecord.h). Every operation reports through CommStatus (comm/CommStatus.h).
//
// A working port over an in-memory line for tests: see tests/support/TestLine.h.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "comm/CommStatus.h"
#include "comm/HardwareState.h"
#include "comm/LineCodes.h"
#include "comm/PortOptions.h"
#include "comm/PortRecord.h"
#include "comm/Timers.h"

// Bytes that end a read.
using DelimiterSet = std::bitset<256>;
DelimiterSet MakeDelimiterSet(const std::string& chars);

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
    // The start of every read: status cleared, the arguments checked, the delimiters folded as
    // the options say and, on a buffered port, the whole item waiting. The delimiters to use,
    // or none when the read ends here with its error reported.
    std::optional<DelimiterSet> StartRead(bool argumentsGood, uint16_t maxLength,
                                          const DelimiterSet& delimiters);
    void WaitForRoom(uint16_t length, const TickTimer& timer);
};
