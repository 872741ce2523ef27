#pragma once
// One position's share of a machine pass: modem lines, speed and framing followed both ways,
// bytes from the line into the UART as fast as it has room (or the line's rate allows), and
// bytes the UART sent out to the line.
#include <cstdint>

#include "platform/machine/MachineState.h"

// Whether a UART that fills may have its handler run within the pass (the thread's passes), or
// not (a pass that only looks, while the machine is set up).
enum class Dispatch : uint8_t { Never, WhenFull };

// What a pass did: anything at all (the machine looks again before it sleeps), and anything the
// program can see without an interrupt telling it (the program's wait is woken only for that).
struct Moved {
    bool any = false;
    bool visible = false;
    Moved& operator|=(const Moved& other) {
        any |= other.any;
        visible |= other.visible;
        return *this;
    }
};

// Times are of the machine's clock (Clock()).
Moved ServicePosition(Position& position, uint64_t nowMs, uint64_t nowMicros, Dispatch dispatch);
