#include "comm/ExtInt14Port.h"

#include <iterator>
#include <new>

#include "comm/PortFactory.h"

namespace {

// Function 04h takes every rate code of the BIOS's table; OutputReady waits for the holding
// register only.
constexpr HeldByteKind ExtendedKind = {10, Int14Status::HoldingEmpty,
                                       static_cast<uint8_t>(std::size(Int14BiosRates))};

} // namespace

ExtInt14Port::ExtInt14Port() : HeldByteInt14Port(ExtendedKind) {}

std::unique_ptr<ExtInt14Port> ExtInt14Port::Create(uint8_t port, int32_t baud, uint8_t parity,
                                                   uint8_t dataBits, uint8_t stopBits, uint16_t,
                                                   uint16_t, uint16_t) {
    return OpenedOrNone(new (std::nothrow) ExtInt14Port(), [&](ExtInt14Port& created) {
        created.OpenWith(port, baud, parity, dataBits, stopBits);
    });
}

void ExtInt14Port::SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits) {
    CommStatus = 0;
    const int rateCode = RateCodeFor(baud);
    if (rateCode < 0) {
        CommStatus = ErrBadBaud;
        return;
    }
    if (parity > ParitySpace) {
        CommStatus = ErrBadParity;
        return;
    }
    // Function 04h has two bits for the length and one for the stop bits: anything else would
    // reach the line as some other framing.
    if (!FramingExpressible(dataBits, stopBits)) {
        CommStatus = ErrBadRange;
        return;
    }
    const Registers answer = ExtendedInitialise(rateCode, parity, dataBits, stopBits);
    StoreLineParams(answer, baud, parity, dataBits, stopBits);
    // The lines as they stand, so that SetDtr and SetRts keep the other one as it is.
    bool dtr = false;
    bool rts = false;
    GetModemLines(dtr, rts);
    CommStatus = 0;
}

void ExtInt14Port::SetModemLines(bool dtr, bool rts) {
    WriteModemLines(dtr, rts);
}

void ExtInt14Port::GetModemLines(bool& dtr, bool& rts) {
    ReadModemLines(dtr, rts);
}

void ExtInt14Port::SendBreak() {}
