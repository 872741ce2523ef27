/*
 * Implements the shared int 14h port side. The destructor closes the object's own record, and
 * errors go through StoreError. Functions 04h and 05h are each built from register fields before
 * one service call.
 */
#include "comm/Int14Port.h"

Int14Port::~Int14Port() {
    CloseInt14Record(m_record);
}

void Int14Port::ReportError(uint16_t code) {
    StoreError(code);
}

Registers Int14Port::ExtendedInitialise(int rateCode, uint8_t parity, uint8_t dataBits,
                                        uint8_t stopBits) const {
    Registers registers;
    registers.SetAl(Int14BreakAl);
    // Stop bits and data length are sent as offsets, so 2 stop bits gives BL 1 and 8 data bits
    // gives CH 3. Callers must keep to 5..8 data bits and 1..2 stop bits, as FramingExpressible
    // checks.
    registers.SetBhBl(parity, static_cast<uint8_t>(stopBits - 1));
    registers.SetChCl(static_cast<uint8_t>(dataBits - 5), static_cast<uint8_t>(rateCode));
    return Call(Int14Fn::ExtendedInitialise, registers);
}

void Int14Port::WriteModemLines(bool dtr, bool rts) {
    Registers registers;
    registers.SetAl(Int14ModemLines::Write);
    registers.SetBhBl(0, static_cast<uint8_t>((dtr ? Int14ModemLines::Dtr : 0) |
                                              (rts ? Int14ModemLines::Rts : 0)));
    Call(Int14Fn::ModemControl, registers);
    // The copy uses the UART MCR layout rather than the service's bits, so readers can use Mcr
    // names whatever the driver.
    m_record->modemControl = ModemControlOf(dtr, rts);
}

Registers Int14Port::ReadModemLines(bool& dtr, bool& rts) {
    Registers registers;
    registers.SetAl(Int14ModemLines::Read);
    const Registers answer = Call(Int14Fn::ModemControl, registers);
    dtr = (answer.Bl() & Int14ModemLines::Dtr) != 0;
    rts = (answer.Bl() & Int14ModemLines::Rts) != 0;
    m_record->modemControl = ModemControlOf(dtr, rts);
    return answer;
}
