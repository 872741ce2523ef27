#pragma once
// The machine's int 14h serial services over the UARTs of COM1..COM4 (ports 0..3): the BIOS
// functions, their modem-line extension (a setting of platform/bios/Bios.h) and a resident buffered
// serial driver. Register use is in platform/bios/BiosInt14Codes.h.
//
// The first call for a port takes its UART over as a resident driver does: its own interrupt
// handler fills a receive buffer and drains a transmit buffer, with flow control of its own, so
// the line's speed, framing, modem lines and pacing are those of the UART and the endpoint
// wired behind it. The line settings a terminal program left are kept until a caller changes
// them. Function 09h hands the port to the buffered driver's conventions: its rate codes, and a
// failed send or receive answered with AH 80h instead of the BIOS's form.
#include <cstdint>

#include "platform/bios/Bios.h"
#include "platform/bios/BiosInt14Codes.h"

// Bytes each port's receive and transmit buffer holds.
constexpr uint16_t Int14BufferSize = 4096;

// The software interrupt: function in AH, port in DX.
void Int14(Registers& registers);

// Forgets every port the service took over (the machine's reset; the vectors are reset apart).
void ResetInt14Service();
