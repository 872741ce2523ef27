#pragma once
// The modem's result codes and how the settings show them: words or numbers, and at the lower X
// levels the codes that level does not tell apart reported as NO CARRIER.
#include "sim/ModemSettings.h"

#include <cstdint>
#include <string>

enum class ModemResult : uint8_t { Ok, Connect, Ring, NoCarrier, Error, NoDialTone, Busy, NoAnswer };

const char* ModemResultName(ModemResult result);

// The result as it goes to the terminal ("" when quiet); rate is the CONNECT's line rate.
std::string FormatModemResult(ModemResult result, uint32_t rate, const ModemSettings& settings);

// An information line (ATI, a register's value) in the settings' form.
std::string FormatModemInformation(const std::string& text, const ModemSettings& settings);
