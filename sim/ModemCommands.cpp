// The commands of one AT command line, run in turn until one fails.
#include "sim/Modem.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// Characters after "AT"; a longer line is answered with ERROR, as the modem's buffer is full.
constexpr size_t LineLimit = 80;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Reads the digits at line[at] into value (none: 0). False for a number too long to be one.
bool ReadNumber(const std::string& line, size_t& at, unsigned& value) {
    value = 0;
    size_t digits = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        if (++digits > 5) {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(line[at++] - '0');
    }
    return true;
}

bool IsDialCharacter(char c) {
    const std::string_view allowed = "0123456789*#ABCDTPWR,@!;-() .";
    return allowed.find(Upper(c)) != std::string_view::npos;
}

std::string ThreeDigits(unsigned value) {
    std::string text = std::to_string(value);
    return std::string(3 - std::min<size_t>(3, text.size()), '0') + text;
}

} // namespace

std::optional<ModemResult> Modem::RunCommands(const std::string& line, uint64_t nowMs) {
    if (line.size() > LineLimit) {
        return ModemResult::Error;
    }
    size_t at = 0;
    unsigned value = 0;
    while (at < line.size()) {
        const char command = Upper(line[at++]);
        if (command == ' ') {
            continue;
        }
        if (command == 'D') {
            return Dial(line.substr(at), nowMs);
        }
        char extended = 0;
        if (command == '&') {
            if (at == line.size()) {
                return ModemResult::Error;
            }
            extended = Upper(line[at++]);
        }
        if (!ReadNumber(line, at, value)) {
            return ModemResult::Error;
        }
        if (command == 'Z') {
            if (value != 0) {
                return ModemResult::Error;
            }
            HangUp();
            Reset();
            return ModemResult::Ok; // the rest of the line is not looked at
        }
        if (command == 'O') {
            return GoOnline(value, nowMs);
        }
        const bool taken =
            command == '&' ? RunAmpersandCommand(extended, value) : RunCommand(command, value);
        if (!taken) {
            return ModemResult::Error;
        }
    }
    return ModemResult::Ok;
}

bool Modem::RunAmpersandCommand(char extended, unsigned value) {
    // &F brings the reset values back; &C, &D and &K are taken as common set-up strings send
    // them, and change nothing here.
    if (extended == 'F' && value == 0) {
        Reset();
        return true;
    }
    return (extended == 'C' && value <= 1) || (extended == 'D' && value <= 3) ||
           (extended == 'K' && value <= 6);
}

// One case per command letter.
bool Modem::RunCommand(char command, unsigned value) {
    switch (command) {
    case 'E':
    case 'Q':
    case 'V':
        if (value > 1) {
            return false;
        }
        (command == 'E' ? m_settings.echo : command == 'Q' ? m_settings.quiet
                                                           : m_settings.verbose) = value == 1;
        return true;
    case 'X':
        if (value > 4) {
            return false;
        }
        m_settings.resultSet = static_cast<uint8_t>(value);
        return true;
    case 'L': // speaker volume and its use: there is no speaker
    case 'M':
        return value <= 3;
    case 'H':
        if (value > 1) {
            return false;
        }
        if (value == 0) {
            HangUp();
        }
        return true;
    case 'I':
        if (value > 9) {
            return false;
        }
        m_wires.ToTerminal(FormatModemInformation("corvid-sim modem", m_settings));
        return true;
    case 'S': {
        unsigned lowest = 0;
        unsigned highest = 0;
        if (!ModemRegisterRange(static_cast<int>(value), lowest, highest)) {
            return false;
        }
        m_register = static_cast<int>(value);
        return true;
    }
    case '?':
        m_wires.ToTerminal(
            FormatModemInformation(ThreeDigits(m_settings.Register(m_register)), m_settings));
        return true;
    case '=': {
        unsigned lowest = 0;
        unsigned highest = 0;
        ModemRegisterRange(m_register, lowest, highest);
        if (value < lowest || value > highest) {
            return false;
        }
        m_settings.registers[static_cast<size_t>(m_register)] = static_cast<uint8_t>(value);
        return true;
    }
    default:
        return false;
    }
}

std::optional<ModemResult> Modem::GoOnline(unsigned value, uint64_t nowMs) {
    if (value != 0) {
        return ModemResult::Error;
    }
    if (m_state != ModemState::OnlineCommand) {
        return ModemResult::NoCarrier;
    }
    SetState(ModemState::Online);
    m_escapeCount = 0;
    m_lastOnlineByteMs = nowMs;
    Result(ModemResult::Connect);
    m_wires.ToTerminal(m_held);
    m_held.clear();
    return std::nullopt;
}

std::optional<ModemResult> Modem::Dial(const std::string& dialString, uint64_t nowMs) {
    if (m_state != ModemState::Command) {
        return ModemResult::Error; // a call is up already
    }
    std::string rest = dialString;
    while (!rest.empty() && rest.back() == ' ') {
        rest.pop_back();
    }
    const bool staysInCommand = !rest.empty() && rest.back() == ';';
    if (staysInCommand) {
        rest.pop_back();
    }
    for (const char c : rest) {
        if (!IsDialCharacter(c) || c == ';') {
            return ModemResult::Error;
        }
    }
    if (staysInCommand) {
        return ModemResult::Ok; // the dial tones went out; there is nothing to connect to
    }
    const std::string number = DialledNumber(rest);
    m_outcome = m_plan.Outcome(number, ++m_dialCount);
    uint64_t duration = m_plan.dialTimeMs;
    // A carrier that would come after S7 seconds is not waited for.
    const uint64_t carrierWaitMs =
        uint64_t{m_settings.Register(ModemRegister::CarrierWait)} * 1000;
    if (m_outcome != DialOutcome::Busy && m_outcome != DialOutcome::NoDialTone &&
        duration > carrierWaitMs) {
        duration = carrierWaitMs;
        if (m_outcome == DialOutcome::Connect) {
            m_outcome = DialOutcome::NoCarrier;
        }
    }
    m_dialEndMs = nowMs + duration;
    Trace("dialling " + number + ": " + DialOutcomeName(m_outcome));
    SetState(ModemState::Dialling);
    return std::nullopt;
}
