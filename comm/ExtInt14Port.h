#pragma once
// Driver kind 5: the BIOS serial services with the extended functions 04h (initialise with
// separate parity, stop, length and rate codes) and 05h (the modem-control lines).
#include <cstdint>
#include <memory>

#include "comm/HeldByteInt14Port.h"

class ExtInt14Port : public HeldByteInt14Port {
  public:
    // Opens port 0..3 (8900 otherwise); the last three arguments are not used. None, with the
    // reason in CommStatus, when the port or the line settings are refused.
    static std::unique_ptr<ExtInt14Port> Create(uint8_t port, int32_t baud, uint8_t parity,
                                                uint8_t dataBits, uint8_t stopBits,
                                                uint16_t unused1 = 0, uint16_t unused2 = 0,
                                                uint16_t unused3 = 0);

    void SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) override;
    void SetModemLines(bool dtr, bool rts) override;
    void GetModemLines(bool& dtr, bool& rts) override;
    void SendBreak() override;

  private:
    ExtInt14Port();
};
