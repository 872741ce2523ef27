#pragma once
// What a Hayes-style modem keeps between commands: echo, result-code form and level, and the S
// registers, with the values a reset (ATZ, AT&F) brings back.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ModemRegister {
constexpr int AutoAnswerRings = 0; // S0: taken, but this modem only dials out
constexpr int RingCount = 1;       // S1
constexpr int EscapeCharacter = 2; // S2: above 127 no escape is seen
constexpr int LineEnd = 3;         // S3: ends a command line and every result
constexpr int LineFeed = 4;        // S4
constexpr int Backspace = 5;       // S5
constexpr int DialToneWait = 6;    // S6, seconds
constexpr int CarrierWait = 7;     // S7, seconds: a call not up by then is NO CARRIER
constexpr int CommaPause = 8;      // S8, seconds
constexpr int CarrierDetect = 9;   // S9, tenths
constexpr int CarrierLossWait = 10; // S10, tenths
constexpr int ToneSpacing = 11;    // S11, ms
constexpr int GuardTime = 12;      // S12, fiftieths of a second around an escape
constexpr int Count = 13;
} // namespace ModemRegister

struct ModemSettings {
    bool echo = true;       // E1: command-mode characters echoed
    bool quiet = false;     // Q1: no result codes
    bool verbose = true;    // V1: words; V0: numbers
    uint8_t resultSet = 4;  // X0..X4: which result codes are told apart
    std::array<uint8_t, ModemRegister::Count> registers = {0,  0, 43, 13, 10, 8, 2,
                                                           50, 2, 6,  14, 95, 50};

    uint8_t Register(int number) const { return registers[static_cast<size_t>(number)]; }
};

// The values a register takes; false for a register this modem does not have.
bool ModemRegisterRange(int number, unsigned& lowest, unsigned& highest);
