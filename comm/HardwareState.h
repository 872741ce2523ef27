#pragma once
// The UART registers and interrupt vector saved at open and put back at close.
#include <cstdint>

#include "platform/cpu/Cpu.h"

struct HardwareState {
    uint8_t unused0 = 0;
    uint8_t interruptEnable = 0;
    uint8_t modemControl = 0;
    uint8_t lineControl = 0;
    uint8_t divisorLow = 0;
    uint8_t divisorHigh = 0;
    uint8_t fifoState = 0; // identification register, kept only for a 16550A
    uint8_t unused7 = 0;
    InterruptHandler previousHandler = nullptr;
};
