/*
 * Gives each S register its allowed range: 0 to 255 by default, at most 127 for S3 to S5, and at
 * least 1 for S7. Register numbers outside 0 to 12 are rejected.
 */
#include "sim/ModemSettings.h"

bool ModemRegisterRange(int number, unsigned& lowest, unsigned& highest) {
    if (number < 0 || number >= ModemRegister::Count) {
        return false;
    }
    lowest = 0;
    highest = 255;
    switch (number) {
    case ModemRegister::LineEnd:
    case ModemRegister::LineFeed:
    case ModemRegister::Backspace:
        highest = 127;
        break;
    case ModemRegister::CarrierWait:
        lowest = 1;
        break;
    default:
        break;
    }
    return true;
}
