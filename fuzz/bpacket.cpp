// The B packet layer fed from a buffer: packets received under Classic B or B Plus until the
// input runs out, or one packet sent and its acknowledgements awaited (acknowledgement state
// machine and resynchronisation) before packets are received.
#include <cstdint>

#include "fuzz/FuzzPort.h"
#include "fuzz/FuzzSupport.h"
#include "transfer/BProtocol.h"

namespace {

class Probe : public BProtocol {
  public:
    explicit Probe(CommPort& port) : BProtocol(port, ExistsOverwrite) {
        ResetProtocol();
        ClearSendState();
    }
    void UseBPlus() {
        m_bPlusActive = true;
        m_blockCheckKind = BlockCheckCrc16;
        m_sendAheadMax = 2;
        m_highestSlot = 2;
    }
    void SendOne() {
        SendSlot& slot = m_slots[m_next];
        slot.data[0] = 'N';
        slot.data[1] = 0x10;
        slot.data[2] = 0x03;
        if (SendWithWindow(2)) {
            DrainAcks();
        }
    }
    void ReceiveAll() {
        // Every packet ends with a byte taken or the input used up, so this ends.
        while (ReceivePacket(LeadIn::Expected, Retry::Allowed)) {
            SendAck();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseFakeClock();
    if (size == 0) {
        return 0;
    }
    const uint8_t mode = data[0];
    fuzz::FuzzPort port(data + 1, size - 1);
    Probe probe(port);
    if (mode & 1) {
        probe.UseBPlus();
    }
    if (mode & 2) {
        probe.SendOne();
    }
    probe.ReceiveAll();
    return 0;
}
