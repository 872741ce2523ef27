#pragma once
// The machine thread: moves bytes between host endpoints and UART models, follows modem lines,
// speed and framing, and dispatches the interrupts the devices raise. Set it up through
// platform/machine/Wiring.h; this header is the engine underneath.
#include <cstdint>
#include <memory>

#include "platform/line/Line.h"
#include "platform/uart/Uart.h"

// One serial position of the machine: the UART model and what is plugged into it.
struct SerialPosition {
    std::unique_ptr<Uart> uart;
    std::unique_ptr<LineEndpoint> endpoint;
};

// Wakes the machine thread (something changed that it must look at).
void WakeMachine();

// One pass of the machine's work without the thread: endpoints -> UARTs -> endpoints, modem
// lines, then interrupt dispatch. Tests that want determinism call this with the thread stopped.
void RunMachineOnce();

// Number of passes the machine thread has made (tests, benchmarks).
uint64_t MachinePassCount();

// Lets every byte the UARTs have been given reach the far end before a line is let go: their
// transmitters and the machine empty, and the far end takes what the host still holds for it.
// Waits at most limitMs; true when everything left in time. Call it with the driver's own
// transmit ring already empty.
bool DrainLines(uint32_t limitMs);

// Overrides how the line behind the UART at base is paced (what its endpoint says by default):
// LinePacing::None runs a stream line as fast as both ends go, for benchmarks and for tests of
// a protocol rather than of the line.
void SetLinePacing(uint16_t base, LinePacing pacing);
