#pragma once
// The port side every int 14h driver (kinds 2, 4 and 5) shares: a record of its own in the port
// table, closed with the object; the service call for the record's port; errors stored as every
// driver stores them; and functions 04h and 05h, which kinds 4 and 5 call alike.
#include <cstdint>

#include "comm/CommPort.h"
#include "comm/Int14Record.h"

class Int14Port : public CommPort {
  public:
    ~Int14Port() override;

    void ReportError(uint16_t code) override;

  protected:
    Int14Port() = default;

    Registers Call(Int14Fn function, Registers registers = {}) const {
        return CallInt14(*m_record, function, registers);
    }
    // Function 04h with the framing and a rate code of the service's table; AH and AL of the
    // answer are the line and modem status.
    Registers ExtendedInitialise(int rateCode, uint8_t parity, uint8_t dataBits,
                                 uint8_t stopBits) const;
    // Function 05h: writes or reads DTR and RTS, keeping the record's modem-control copy.
    void WriteModemLines(bool dtr, bool rts);
    Registers ReadModemLines(bool& dtr, bool& rts);
};
