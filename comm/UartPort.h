#pragma once
// The direct UART driver (driver kind 1): programs an 8250/16450/16550-family UART through its
// registers and moves bytes between the chip and the record's rings from its own interrupt
// handler. The only driver whose record is buffered.
#include <cstdint>
#include <memory>

#include "comm/CommPort.h"
#include "comm/HardwareState.h"

constexpr int UartTableEntries = 8;
constexpr int UartEntryPoints = 4;

// UART classes as ClassifyUart returns them.
constexpr uint8_t UartClassNone = 0;
constexpr uint8_t UartClass8250B = 1;
constexpr uint8_t UartClass16450 = 2;
constexpr uint8_t UartClass16550 = 3;
constexpr uint8_t UartClass16550A = 4;
extern const char* const UartClassNames[5];

// The driver's global state: the address tables, the PS/2 address setting and the entry points.
struct UartDriverState {
    uint16_t baseAddress[UartTableEntries] = {0x3F8,  0x2F8,  0x3E8,  0x2E8,
                                              0x4220, 0x4228, 0x5220, 0x5228};
    uint8_t irq[UartTableEntries] = {4, 3, 4, 3, 3, 3, 3, 3};
    uint8_t vector[UartTableEntries] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
    // 0 PS/2 addresses for indexes 2 and 3, 1 standard ones, 2 ask IsPs2Machine.
    uint8_t Ps2AddressMode = 2;
    bool HandlerInUse[UartEntryPoints] = {false, false, false, false};
    // The record each entry point serves.
    std::atomic<PortRecord*> handlerRecord[UartEntryPoints] = {};
};
UartDriverState& UartDriver();
// Back to the initial tables with no entry point claimed (between tests).
void ResetUartDriver();

// Stores each nonzero value into the table entry for the index.
void SetUartTableEntry(uint8_t index, uint16_t baseAddress, uint8_t irq, uint8_t vector);
enum class ProbeUart { No, Yes };
// Class 0..4 of the UART at base; with a probe, an absent port gives 0.
uint8_t ClassifyUart(uint16_t base, ProbeUart probe);
enum class FifoSetting { Disable, Enable };
void SetUartFifo(uint16_t base, FifoSetting setting, uint8_t triggerLevel);
void SaveUart(uint16_t base, HardwareState& state);
void RestoreUart(uint16_t base, const HardwareState& state);
bool IsPs2Machine();

class UartPort : public CommPort {
  public:
    // Opens the port at a table index; none when it cannot, with the reason in CommStatus.
    static std::unique_ptr<UartPort> Create(uint8_t portIndex, int32_t baud, uint8_t parity,
                                            uint8_t dataBits, uint8_t stopBits, uint16_t inputSize,
                                            uint16_t outputSize, uint16_t options);
    ~UartPort() override;

    void SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) override;
    void GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                       LineParamsSource source) override;
    void SetModemLines(bool dtr, bool rts) override;
    void GetModemLines(bool& dtr, bool& rts) override;
    void ReadChar(uint8_t& ch) override;
    void PeekChar(uint8_t& ch, uint16_t position) override;
    void WriteChar(uint8_t ch) override;
    void KickTransmitter() override;
    bool InputReady() override;
    bool OutputReady() override;
    void SendBreak() override;
    void EnablePortInterrupts(InstallVector install) override;
    void DisablePortInterrupts(RestoreVector restore) override;
    void SaveHardwareState(HardwareState& state) override;
    void RestoreHardwareState(const HardwareState& state) override;
    void ReportError(uint16_t code) override;
    // The fast copy bypasses ReadChar, so it releases flow control here.
    void ReadBlockFast(uint8_t* bytes, uint16_t maxLength, uint16_t& count,
                       const DelimiterSet& delimiters) override;
    uint8_t ModemStatus(uint8_t mask) override;

  private:
    UartPort() = default;
    void Open(uint8_t portIndex, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inputSize, uint16_t outputSize, uint16_t options);
    void ReleaseFlowControl();
};
