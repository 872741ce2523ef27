#pragma once
// How a serial device's termios follows the UART's speed and framing (exposed for tests).
#include <termios.h>

#include "platform/Line.h"

// Sets speed (the host's standard rate nearest to the divisor's; a tie takes the lower), data
// bits, parity and stop bits in a raw termios; everything else is left as it is.
void ApplyLineSettingsToTermios(const LineSettings& settings, termios& mode);
