#pragma once
// Driver kind 4: a resident serial driver reached through int 14h that keeps its own buffers
// and does its own flow control. The driver says a byte waits through a flag byte of its own,
// whose address function 0Dh gives; this port reads it directly.
#include <cstdint>
#include <memory>

#include "comm/Int14Port.h"

class BufferedInt14Port : public Int14Port {
  public:
    // Opens the port, sets the line, then applies the options: with OptRaiseLinesOnOpen DTR and
    // RTS are raised, without it both are lowered. None, with the reason in CommStatus, when the
    // open or the line settings are refused.
    static std::unique_ptr<BufferedInt14Port> Create(uint8_t port, int32_t baud, uint8_t parity,
                                                     uint8_t dataBits, uint8_t stopBits,
                                                     uint16_t options);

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
    uint16_t InputCount() override;
    uint16_t OutputCount() override;
    uint16_t OutputRoom() override;
    void DiscardInput() override;
    void DiscardOutput() override;
    void EnableXonXoff(uint16_t xoffThreshold, uint16_t xonThreshold) override;
    void DisableXonXoff() override;
    void EnableHandshake(uint16_t stopThreshold, uint16_t resumeThreshold,
                         uint8_t optionBits) override;
    void DisableHandshake() override;
    uint8_t ModemStatus(uint8_t mask) override;
    uint8_t LineStatus() override;

  private:
    BufferedInt14Port() = default;
    void Open(uint8_t port);
    // Function 12h plus one: the free bytes in the driver's transmit buffer.
    uint32_t OutputFree() const;
    void SendFlowControl();

    uint8_t m_handshakeBits = 0;
    // The driver's receive flag, from function 0Dh.
    const Int14ReceiveFlag* m_receiveFlag = nullptr;
};
