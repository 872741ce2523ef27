#pragma once
// Driver kinds 3 and 6: a serial line held by an asynchronous communication service on int 6Bh.
// The host program hands over the service's port number and the line's 15-byte parameter
// block; the driver keeps its own copy of the block and rewrites that copy's codes. Received
// bytes are taken from the service up to 512 at a time into the object's buffer. The record is
// not entered in PortTable.
#include <array>
#include <cstdint>
#include <memory>

#include "comm/CommPort.h"
#include "platform/bios/Bios.h"
#include "platform/bios/Int6BCodes.h"

constexpr uint16_t NetReceiveBufferSize = 512;

using NetParameterBlock = std::array<uint8_t, NetBlockSize>;

class NetworkPort : public CommPort {
  public:
    // Sends nothing to the service: the block reaches it with the first call that sets it. None
    // with 8 in CommStatus when memory runs out.
    static std::unique_ptr<NetworkPort> Create(uint8_t port, const NetParameterBlock& block);
    ~NetworkPort() override;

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
    void WriteBlockFast(const uint8_t* bytes, uint16_t length, uint16_t& count) override;
    void DiscardInput() override;
    void DiscardOutput() override;
    void EnableXonXoff(uint16_t xoffThreshold, uint16_t xonThreshold) override;
    void DisableXonXoff() override;
    void EnableHandshake(uint16_t stopThreshold, uint16_t resumeThreshold,
                         uint8_t optionBits) override;
    void DisableHandshake() override;
    uint8_t ModemControl() override;
    uint8_t ModemStatus(uint8_t mask) override;

    // The driver's copy of the parameter block.
    const NetParameterBlock& Block() const { return m_block; }

  protected:
    NetworkPort() = default;
    // Fills a constructed object; false with the reason in CommStatus.
    bool Open(uint8_t port, const NetParameterBlock& block);
    // The service's modem-status bit this class reads as carrier.
    virtual uint8_t CarrierBit() const { return NetModemStatus::Carrier; }

  private:
    Registers Call(Int6BFn function, Registers registers = {}) const;
    void SendBlock();
    enum class FlowBit { Off, On };
    // Sets or clears a flow-control bit of the block and sends the block.
    void SetFlowBit(uint8_t bit, FlowBit setting);

    uint16_t m_receiveCount = 0;
    uint8_t* m_receiveBuffer = nullptr;
    uint16_t m_next = 0; // index of the next unread byte in the receive buffer
    uint8_t m_port = 0;
    NetParameterBlock m_block{};
};

// Kind 6: the same service read with its carrier in the other modem-status bit.
class NetworkPortAlt : public NetworkPort {
  public:
    static std::unique_ptr<NetworkPortAlt> Create(uint8_t port, const NetParameterBlock& block);

  protected:
    uint8_t CarrierBit() const override { return NetModemStatus::CarrierAlt; }

  private:
    NetworkPortAlt() = default;
};
