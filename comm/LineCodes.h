#pragma once
// The values a port's line settings and modem-line copies are kept in. The record's
// modem-control and modem-status copies hold their bits as a UART's registers have them,
// whatever the driver, and are read with the registers' names (Mcr::Dtr, Msr::Dcd).
#include <cstdint>

#include "platform/uart/UartRegisters.h"

// Parity values, in the order their names are stored.
constexpr uint8_t ParityNone = 0;
constexpr uint8_t ParityOdd = 1;
constexpr uint8_t ParityEven = 2;
constexpr uint8_t ParityMark = 3;
constexpr uint8_t ParitySpace = 4;
inline constexpr const char* ParityNames[5] = {"None", "Odd", "Even", "Mark", "Space"};

// The record's modem-control copy for DTR and RTS as given.
constexpr uint8_t ModemControlOf(bool dtr, bool rts) {
    return static_cast<uint8_t>((dtr ? Mcr::Dtr : 0) | (rts ? Mcr::Rts : 0));
}
