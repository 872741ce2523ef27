#include "comm/ExtInt14Port.h"

#include <new>

namespace {

// Seconds WriteChar waits for the transmitter before sending regardless.
constexpr int32_t SendWaitSeconds = 10;

} // namespace

ExtInt14Port::ExtInt14Port() : HeldByteInt14Port(SendWaitSeconds) {}

std::unique_ptr<ExtInt14Port> ExtInt14Port::Create(uint8_t port, int32_t baud, uint8_t parity,
                                                   uint8_t dataBits, uint8_t stopBits, uint16_t,
                                                   uint16_t, uint16_t) {
    CommStatus = 0;
    std::unique_ptr<ExtInt14Port> created(new (std::nothrow) ExtInt14Port());
    if (!created) {
        CommStatus = ErrNoMemory;
        return nullptr;
    }
    if (!created->OpenWith(port, baud, parity, dataBits, stopBits)) {
        const uint16_t reason = CommStatus;
        created.reset();
        CommStatus = reason;
        return nullptr;
    }
    return created;
}

int ExtInt14Port::KindRateCode(int32_t baud) const {
    return RateCodeOf(Int14BiosRates, baud);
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
    Registers registers;
    registers.SetAl(Int14BreakAl);
    registers.SetBhBl(parity, static_cast<uint8_t>(stopBits - 1));
    registers.SetChCl(static_cast<uint8_t>(dataBits - 5), static_cast<uint8_t>(rateCode));
    const Registers answer = Call(Int14Fn::ExtendedInitialise, registers);
    StoreLineParams(answer, baud, parity, dataBits, stopBits);
    // The lines as they stand, so that SetDtr and SetRts keep the other one as it is.
    bool dtr = false;
    bool rts = false;
    GetModemLines(dtr, rts);
    CommStatus = 0;
}

void ExtInt14Port::SetModemLines(bool dtr, bool rts) {
    Registers registers;
    registers.SetAl(Int14ModemLines::Write);
    registers.SetBhBl(0, static_cast<uint8_t>((dtr ? Int14ModemLines::Dtr : 0) |
                                              (rts ? Int14ModemLines::Rts : 0)));
    Call(Int14Fn::ModemControl, registers);
    m_record->modemControl = registers.Bl();
}

void ExtInt14Port::GetModemLines(bool& dtr, bool& rts) {
    Registers registers;
    registers.SetAl(Int14ModemLines::Read);
    const Registers answer = Call(Int14Fn::ModemControl, registers);
    const uint8_t lines = answer.Bl();
    dtr = (lines & Int14ModemLines::Dtr) != 0;
    rts = (lines & Int14ModemLines::Rts) != 0;
    m_record->modemControl = ModemControlOf(dtr, rts);
}

bool ExtInt14Port::OutputReady() {
    const Registers answer = Call(Int14Fn::Status);
    m_record->modemStatus = answer.Al();
    m_record->lineStatus = answer.Ah();
    return (answer.Ah() & Int14Status::HoldingEmpty) != 0;
}

void ExtInt14Port::SendBreak() {}
