#pragma once
// The machine thread: moves bytes between host endpoints and UART models, follows modem lines,
// speed and framing, and dispatches the interrupts the devices raise. Set it up through
// platform/Wiring.h; this header is the engine underneath.
#include <cstdint>
#include <memory>

#include "platform/Line.h"
#include "platform/Uart.h"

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
