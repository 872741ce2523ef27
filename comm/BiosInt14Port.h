#pragma once
// Driver kind 2: the standard BIOS serial services (functions 00h to 03h), with the modem lines
// and break through the extension functions FBh and FAh when a probe with F4h finds them.
#include <cstdint>
#include <memory>

#include "comm/HeldByteInt14Port.h"

class BiosInt14Port : public HeldByteInt14Port {
  public:
    // Probes for the extension, then opens port 0..3 (8900 otherwise); the last three arguments
    // are not used. None, with the reason in CommStatus, when the port or the line settings are
    // refused.
    static std::unique_ptr<BiosInt14Port> Create(uint8_t port, int32_t baud, uint8_t parity,
                                                 uint8_t dataBits, uint8_t stopBits,
                                                 uint16_t unused1 = 0, uint16_t unused2 = 0,
                                                 uint16_t unused3 = 0);

    void SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) override;
    void SetModemLines(bool dtr, bool rts) override;
    void GetModemLines(bool& dtr, bool& rts) override;
    void SendBreak() override;

    bool ExtensionPresent() const { return m_extensionPresent; }

  private:
    BiosInt14Port();
    bool m_extensionPresent = false;
};
