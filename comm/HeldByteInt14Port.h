#pragma once
// What the BIOS-style int 14h drivers (kinds 2 and 5) share. Their services cannot look ahead, so
// PeekChar(1) reads a byte and holds it in the object; InputReady is true while one is held,
// ReadChar delivers it before calling the service again, and DiscardInput drops it. Where the
// two kinds differ only in a value, the value is in their HeldByteKind.
#include <cstdint>

#include "comm/Int14Port.h"

struct HeldByteKind {
    int32_t sendWaitSeconds; // WriteChar waits this long for OutputReady, then sends regardless
    uint8_t outputReadyBit;  // the bit of the status AH that OutputReady reports
    uint8_t rateCodes;       // rate codes 0 .. rateCodes - 1 of Int14BiosRates are accepted
};

class HeldByteInt14Port : public Int14Port {
  public:
    void GetLineParams(int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                       LineParamsSource source) override;
    void ReadChar(uint8_t& ch) override;
    void PeekChar(uint8_t& ch, uint16_t position) override;
    void WriteChar(uint8_t ch) override;
    void KickTransmitter() override;
    bool InputReady() override;
    bool OutputReady() override;
    void EnablePortInterrupts(InstallVector install) override;
    void DisablePortInterrupts(RestoreVector restore) override;
    void SaveHardwareState(HardwareState& state) override;
    void RestoreHardwareState(const HardwareState& state) override;
    void WriteBlockFast(const uint8_t* bytes, uint16_t length, uint16_t& count) override;
    void DiscardInput() override;
    uint8_t ModemStatus(uint8_t mask) override;

  protected:
    explicit HeldByteInt14Port(const HeldByteKind& kind) : m_kind(kind) {}

    // Runs the open routine and then SetLineParams; the reason is left in CommStatus.
    void OpenWith(uint8_t port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
    // The rate code a baud rate gives for this kind (baud 0 keeps the stored rate), or -1.
    int RateCodeFor(int32_t baud) const;
    // Stores the status a line-parameter call returned, and the new settings.
    void StoreLineParams(const Registers& answer, int32_t baud, uint8_t parity, uint8_t dataBits,
                         uint8_t stopBits);

  private:
    const HeldByteKind m_kind;
    uint8_t m_heldByte = 0;
    bool m_byteHeld = false;
};
