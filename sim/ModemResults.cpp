/*
 * Renders result codes the way the settings ask. The X level first folds codes it cannot tell
 * apart into NO CARRIER. Then V picks either words framed by S3 and S4 or a bare number ended by
 * S3, and Q suppresses everything.
 */
#include "sim/ModemResults.h"

namespace {

struct ResultCode {
    ModemResult result;
    const char* words;
    int number;
};

const ResultCode ResultCodes[] = {
    {ModemResult::Ok, "OK", 0},
    {ModemResult::Connect, "CONNECT", 1},
    {ModemResult::Ring, "RING", 2},
    {ModemResult::NoCarrier, "NO CARRIER", 3},
    {ModemResult::Error, "ERROR", 4},
    {ModemResult::NoDialTone, "NO DIALTONE", 6},
    {ModemResult::Busy, "BUSY", 7},
    {ModemResult::NoAnswer, "NO ANSWER", 8},
};

// The numbers of CONNECT with its rate; a rate not listed is told as plain CONNECT's 1.
struct ConnectCode {
    uint32_t rate;
    int number;
};

const ConnectCode ConnectCodes[] = {
    {1200, 5},   {2400, 10},  {4800, 11},  {7200, 13},  {9600, 12},   {12000, 14},
    {14400, 15}, {19200, 16}, {38400, 17}, {57600, 18}, {115200, 19},
};

const ResultCode& Code(ModemResult result) {
    for (const ResultCode& code : ResultCodes) {
        if (code.result == result) {
            return code;
        }
    }
    return ResultCodes[4]; // every result is in the table; ERROR if one were not
}

// X0 and X1 dial blind and hear no busy tone; X2 hears the dial tone, X3 the busy tone, X4 both.
ModemResult AsTheSetTells(ModemResult result, uint8_t resultSet) {
    switch (result) {
    case ModemResult::NoDialTone:
        // X2 and X4 keep NO DIALTONE; X0, X1 and X3 report NO CARRIER.
        return resultSet == 2 || resultSet >= 4 ? result : ModemResult::NoCarrier;
    case ModemResult::Busy:
    case ModemResult::NoAnswer:
        // X3 and X4 keep BUSY and NO ANSWER; X0 to X2 report NO CARRIER.
        return resultSet >= 3 ? result : ModemResult::NoCarrier;
    default:
        return result;
    }
}

} // namespace

const char* ModemResultName(ModemResult result) { return Code(result).words; }

std::string FormatModemResult(ModemResult result, uint32_t rate, const ModemSettings& settings) {
    if (settings.quiet) {
        return "";
    }
    const ResultCode& code = Code(AsTheSetTells(result, settings.resultSet));
    // X0 gives plain CONNECT without a rate, whatever the line rate.
    const bool withRate = code.result == ModemResult::Connect && settings.resultSet >= 1;
    const char end = static_cast<char>(settings.Register(ModemRegister::LineEnd));
    const char feed = static_cast<char>(settings.Register(ModemRegister::LineFeed));
    if (!settings.verbose) {
        int number = code.number;
        // Rate 19200 gives 16; a rate not in the table, such as 300, keeps plain CONNECT's 1.
        for (const ConnectCode& connect : ConnectCodes) {
            if (withRate && connect.rate == rate) {
                number = connect.number;
            }
        }
        // The numeric form is the number followed by S3 alone, with no leading line end and no
        // line feed.
        return std::to_string(number) + end;
    }
    std::string words = code.words;
    if (withRate) {
        words += " " + std::to_string(rate);
    }
    // The verbose form is framed on both sides by S3 and S4: CONNECT at 19200 under X4 becomes S3
    // S4 "CONNECT 19200" S3 S4.
    return std::string{end, feed} + words + end + feed;
}

std::string FormatModemInformation(const std::string& text, const ModemSettings& settings) {
    const char end = static_cast<char>(settings.Register(ModemRegister::LineEnd));
    const char feed = static_cast<char>(settings.Register(ModemRegister::LineFeed));
    if (!settings.verbose) {
        return text + end + feed;
    }
    return std::string{end, feed} + text + end + feed;
}
