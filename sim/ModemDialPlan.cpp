/*
 * Decides how a simulated dial turns out and names each outcome. Outcome checks in a fixed order,
 * so a dead line wins over busy, busy over no answer, and no answer over no carrier.
 */
#include "sim/ModemDialPlan.h"

const char* DialOutcomeName(DialOutcome outcome) {
    switch (outcome) {
    case DialOutcome::Connect:
        return "connect";
    case DialOutcome::Busy:
        return "busy";
    case DialOutcome::NoAnswer:
        return "no answer";
    case DialOutcome::NoCarrier:
        return "no carrier";
    case DialOutcome::NoDialTone:
        return "no dial tone";
    }
    return "?";
}

DialOutcome ModemDialPlan::Outcome(const std::string& number, uint32_t dialCount) const {
    if (noDialTone) {
        return DialOutcome::NoDialTone;
    }
    // With busyFirst 2, dials 1 and 2 are busy for any number. The default 0 never forces busy,
    // since dial counts start at 1.
    if (busy.count(number) != 0 || dialCount <= busyFirst) {
        return DialOutcome::Busy;
    }
    if (noAnswer.count(number) != 0) {
        return DialOutcome::NoAnswer;
    }
    if (noCarrier.count(number) != 0) {
        return DialOutcome::NoCarrier;
    }
    return DialOutcome::Connect;
}

std::string DialledNumber(std::string_view dialString) {
    std::string number;
    for (const char c : dialString) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '#') {
            number += c;
        }
    }
    return number;
}
