#include "comm/BiosInt14Port.h"

#include <new>

#include "comm/PortFactory.h"
#include "platform/bios/BiosInt14.h"

namespace {

// Function 00h knows the first eight rate codes; OutputReady waits for the whole transmitter.
constexpr HeldByteKind BiosKind = {30, Int14Status::TransmitterEmpty, Int14StandardRateCodes};

// Function 00h knows three parities: none, odd and even (its own codes 0, 1 and 3).
bool StandardParity(uint8_t parity, uint8_t& code) {
    switch (parity) {
    case ParityNone:
        code = Int14Init::ParityNone;
        return true;
    case ParityOdd:
        code = Int14Init::ParityOdd;
        return true;
    case ParityEven:
        code = Int14Init::ParityEven;
        return true;
    default:
        return false;
    }
}

} // namespace

BiosInt14Port::BiosInt14Port() : HeldByteInt14Port(BiosKind) {}

std::unique_ptr<BiosInt14Port> BiosInt14Port::Create(uint8_t port, int32_t baud, uint8_t parity,
                                                     uint8_t dataBits, uint8_t stopBits, uint16_t,
                                                     uint16_t, uint16_t) {
    return OpenedOrNone(new (std::nothrow) BiosInt14Port(), [&](BiosInt14Port& created) {
        Registers probe;
        probe.SetAhAl(static_cast<uint8_t>(Int14Fn::ExtensionProbe), Int14ExtensionProbeAl);
        probe.dx = port;
        Int14(probe);
        created.m_extensionPresent = probe.ax == Int14ExtensionPresent;
        created.OpenWith(port, baud, parity, dataBits, stopBits);
    });
}

void BiosInt14Port::SetLineParams(int32_t baud, uint8_t parity, uint8_t dataBits,
                                  uint8_t stopBits) {
    CommStatus = 0;
    const int rateCode = RateCodeFor(baud);
    if (rateCode < 0) {
        CommStatus = ErrBadBaud;
        return;
    }
    uint8_t parityCode = 0;
    if (!StandardParity(parity, parityCode)) {
        CommStatus = ErrBadParity;
        return;
    }
    // The fields of AL are two bits of length and one of stop bits: anything else would spill
    // into its neighbour and reach the line as some other framing.
    if (!FramingExpressible(dataBits, stopBits)) {
        CommStatus = ErrBadRange;
        return;
    }
    uint8_t al = static_cast<uint8_t>((rateCode << Int14Init::RateShift) |
                                      (parityCode << Int14Init::ParityShift) | (dataBits - 5));
    if (stopBits == 2) {
        al |= Int14Init::TwoStopBits;
    }
    Registers registers;
    registers.SetAl(al);
    const Registers answer = Call(Int14Fn::Initialise, registers);
    StoreLineParams(answer, baud, parity, dataBits, stopBits);
    m_record->modemControl = 0;
}

void BiosInt14Port::SetModemLines(bool dtr, bool rts) {
    if (!m_extensionPresent) {
        return;
    }
    const uint8_t lines =
        static_cast<uint8_t>((dtr ? Int14ModemLines::Dtr : 0) | (rts ? Int14ModemLines::Rts : 0));
    Registers registers;
    registers.SetAl(lines);
    Call(Int14Fn::ExtensionModemLines, registers);
    // Kept so that SetDtr and SetRts leave the other line as it was set.
    m_record->modemControl = ModemControlOf(dtr, rts);
}

void BiosInt14Port::GetModemLines(bool& dtr, bool& rts) {
    ReportError(ErrNotSupported + ErrorOffset);
    dtr = false;
    rts = false;
}

void BiosInt14Port::SendBreak() {
    if (m_extensionPresent) {
        Call(Int14Fn::ExtensionBreak);
    }
}
