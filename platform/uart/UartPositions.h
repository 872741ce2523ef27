#pragma once
// Where a PC's serial ports sit: the four standard positions, as the wiring cables them and the
// driver's address table starts.
#include <cstdint>

struct ComPosition {
    uint16_t base;
    int irq;
};
constexpr int ComPositionCount = 4;
constexpr ComPosition ComPositions[ComPositionCount] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};
