#pragma once
// What the BIOS-style int 14h drivers (kinds 2 and 5) share. Their services cannot look ahead, so
// PeekChar(1) reads a byte and holds it in the object; InputReady is true while one is held,
// ReadChar delivers it before calling the service again, and DiscardInput drops it.
#include <cstdint>

#include "comm/CommPort.h"
#include "comm/Int14Record.h"

class HeldByteInt14Port : public CommPort {
  public:
    ~HeldByteInt14Port() override;

    void GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                       LineParamsSource source) override;
    void ReadChar(uint8_t& ch) override;
    void PeekChar(uint8_t& ch, uint16_t position) override;
    void WriteChar(uint8_t ch) override;
    void KickTransmitter() override;
    bool InputReady() override;
    void EnablePortInterrupts(InstallVector install) override;
    void DisablePortInterrupts(RestoreVector restore) override;
    void SaveHardwareState(HardwareState& state) override;
    void RestoreHardwareState(const HardwareState& state) override;
    void ReportError(uint16_t code) override;
    void WriteBlockFast(const uint8_t* bytes, uint16_t length, uint16_t& count) override;
    void DiscardInput() override;
    uint8_t ModemStatus(uint8_t mask) override;

  protected:
    // Runs the open routine and then SetLineParams; false with the reason in CommStatus.
    bool OpenWith(uint8_t port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);

    explicit HeldByteInt14Port(int32_t sendWaitSeconds) : m_sendWaitSeconds(sendWaitSeconds) {}

    // The open routine of kinds 2 and 5; the reason is left in CommStatus.
    void Open(uint8_t port);
    // The rate code a baud rate gives for this kind (baud 0 keeps the stored rate), or -1.
    int RateCodeFor(int32_t baud) const;
    // Stores the status a line-parameter call returned, and the new settings.
    void StoreLineParams(const Registers& answer, int32_t baud, uint8_t parity, uint8_t dataBits,
                         uint8_t stopBits);
    Registers Call(Int14Fn function, Registers registers = {}) const {
        return CallInt14(*m_record, function, registers);
    }
    virtual int KindRateCode(int32_t baud) const = 0;

  private:
    const int32_t m_sendWaitSeconds;
    uint8_t m_heldByte = 0;
    bool m_byteHeld = false;
};
