#pragma once
// The characters of software flow control on a serial line: DC3 asks the far end to hold its
// sending, DC1 lets it go on. The BIOS services keep their lines with them, and a port record
// starts with them.
#include <cstdint>

constexpr uint8_t XonChar = 0x11;  // DC1
constexpr uint8_t XoffChar = 0x13; // DC3
