#pragma once
// The machine's lines on the trace's machine channel, so that a line problem can be seen without
// a debugger. Each looks whether the channel is on before it formats anything.
#include <cstdint>

#include "platform/line/Line.h"
#include "platform/machine/MachineState.h"

// "COM1: 16550A at 3F8h, IRQ 4, on line tcp:localhost:2323"
void TraceLineAttached(const Position& position);
// "COM1: carrier on"
void TraceCarrier(const Position& position, bool carrier);
// "COM1: 2400 bps 8N1, paced by the machine (4167 us a character)"
void TraceLineSettings(const Position& position, const LineSettings& settings);
// "COM1: 812 interrupts raised in 1.004 s: received data 600, transmitter empty 212"
void TraceInterruptsRaised(const Position& position, const UartInterruptCounts& counts,
                           uint64_t windowMicros);
// "int 6Bh port 0: line tcp:localhost:2323"
void TraceNetworkLineAttached(int port, const LineEndpoint& endpoint);
