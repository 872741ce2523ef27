#pragma once
// What the int 14h drivers (kinds 2, 4 and 5) share: their error codes, the open and close of a
// record that owns no rings, the service call, and the rate-code tables.
#include <cstdint>

#include "comm/CommPort.h"
#include "platform/bios/Bios.h"
#include "platform/bios/BiosInt14Codes.h"

// Base codes added by these drivers.
constexpr uint16_t ErrBadPort = 8900;
constexpr uint16_t ErrSendFailed = 2910;
constexpr uint16_t ErrBadParity = 8907;
constexpr uint16_t ErrNotSupported = 8911;
constexpr uint16_t ErrBreakFailed = 9980;

// Sizes the record reports for a driver whose buffers belong to the service.
constexpr uint16_t ServiceBufferSize = 65535;

// Allocates and claims a PortTable slot for a record of these drivers, initialised as they all
// start (unbuffered, options 77h, XON 17, XOFF 19), and stores it in `variable`. Leaves the
// reason in CommStatus and nothing allocated when it cannot.
void OpenInt14Record(PortRecord*& variable, uint8_t port);
// The close routine: empties the table slot, frees the record and clears the variable. The
// service's own state is not touched.
void CloseInt14Record(PortRecord*& record);

// Calls the service for the record's port: function in AH, port in DX, the other registers as
// given.
Registers CallInt14(const PortRecord& record, Int14Fn function, Registers registers = {});

// The rate code of a baud rate in a table, or -1 when it has none.
template <std::size_t N> int RateCodeOf(const Int14RateCode (&table)[N], int32_t baud) {
    for (const Int14RateCode& entry : table) {
        if (entry.baud == baud) {
            return entry.code;
        }
    }
    return -1;
}
// The baud rate of a code in a table, or 0 when the code is not in it.
template <std::size_t N> int32_t BaudOfCode(const Int14RateCode (&table)[N], uint8_t code) {
    for (const Int14RateCode& entry : table) {
        if (entry.code == code) {
            return entry.baud;
        }
    }
    return 0;
}

// The framing a service can be told at all: 5..8 data bits, 1 or 2 stop bits.
bool FramingExpressible(uint8_t dataBits, uint8_t stopBits);
