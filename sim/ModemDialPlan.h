#pragma once
// How the calls a modem dials turn out: chosen per number by the simulator's options, with the
// time a call takes to be answered.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

enum class DialOutcome : uint8_t { Connect, Busy, NoAnswer, NoCarrier, NoDialTone };

const char* DialOutcomeName(DialOutcome outcome);

struct ModemDialPlan {
    std::set<std::string> busy;      // numbers always busy
    std::set<std::string> noAnswer;  // numbers that ring and ring
    std::set<std::string> noCarrier; // numbers answered without a carrier
    bool noDialTone = false;         // the line is dead: nothing can be dialled
    uint32_t busyFirst = 0;          // the first this many dials are busy, whatever the number
    uint32_t connectRate = 19200;    // told with CONNECT
    uint32_t dialTimeMs = 0;         // from the dial command to its result

    // The outcome of a dial, the n-th (from 1) since the modem started.
    DialOutcome Outcome(const std::string& number, uint32_t dialCount) const;
};

// The number in a dial string or an option: its digits, * and #, without the dialling
// modifiers and punctuation ("T 555-0199," is "5550199").
std::string DialledNumber(std::string_view dialString);
