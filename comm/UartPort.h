#pragma once
// The direct UART driver (driver kind 1): programs an 8250/16450/16550-family UART through its
// registers and moves bytes between the chip and the record's rings from its own interrupt
// handler. The only driver whose record is buffered.
#include <cstdint>
#include <memory>

#include "comm/CommPort.h"
#include "comm/HardwareState.h"
#include "comm/UartDriver.h"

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
    // Validates, allocates, places the port from the address table, claims a slot and an entry
    // point, then enables it.
    void Open(uint8_t portIndex, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inputSize, uint16_t outputSize, uint16_t options);
    void Adopt(PortRecord& record);
    void Enable(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits, uint16_t options);
    void ReleaseFlowControl();
};
