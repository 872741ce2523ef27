#pragma once
// The machine's int 6Bh asynchronous communication service: numbered ports, each a host endpoint
// (CORVID_NET0, CORVID_NET1, ... in the wiring). Register use and the parameter block are in
// platform/bios/Int6BCodes.h.
//
// The service keeps a receive and a transmit buffer per port and moves bytes between them and
// the endpoint whenever it is called, a byte stream's one character time apart. The parameter
// block sets the endpoint's speed and framing, DTR and RTS (a dropped DTR hangs a socket or child
// process up) and the flow control the service keeps against the far end. A port with nothing
// attached fails every call with carry.
#include <cstdint>
#include <memory>

#include "platform/bios/Bios.h"
#include "platform/bios/Int6BCodes.h"
#include "platform/line/Line.h"

// Bytes each port's receive and transmit buffer holds.
constexpr uint16_t Int6BBufferSize = 4096;

// The software interrupt: function in AH, port in AL.
void Int6B(Registers& registers);

// Puts an endpoint behind a port, replacing what was there.
void AttachNetworkLine(uint8_t port, std::unique_ptr<LineEndpoint> endpoint);
// Who keeps the port's line to its character rate: the service paces a byte stream itself
// (the endpoint's own answer unless changed here), a serial device keeps its own time.
void SetNetworkLinePacing(uint8_t port, LinePacing pacing);
// The endpoint behind a port, or nullptr.
LineEndpoint* NetworkLineAt(uint8_t port);

// Releases every port's endpoint (the machine's reset).
void ResetInt6BService();
