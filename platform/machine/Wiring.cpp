/*
 * Wires the machine from environment variables. The chip, the int14Extension flag and line pacing
 * are checked first. Then each COM position gets a UART with an endpoint, and numbered network
 * ports get lines where a variable names one. Any malformed value stops wiring and returns false
 * with a message in error. Chip names are matched regardless of case against the chip traits
 * table, which also supplies the list shown in that message.
 */
#include "platform/machine/Wiring.h"

#include <cctype>
#include <cstdlib>

#include "platform/bios/Bios.h"
#include "platform/bios/Int6B.h"
#include "platform/machine/Machine.h"
#include "platform/machine/MachineTrace.h"

namespace {

std::string Upper(std::string text) {
    for (char& c : text) {
        // Goes through unsigned char, since toupper accepts only that range or EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

std::optional<UartChip> ParseUartChip(const std::string& name) {
    const std::string wanted = Upper(name);
    for (const UartTraits& traits : UartChipTraits) {
        // The input is upper-cased but the table names are not, so a table name containing a
        // lower-case letter never matches.
        if (wanted == traits.name) {
            return traits.chip;
        }
    }
    return std::nullopt;
}

const char* UartChipName(UartChip chip) {
    return UartTraitsOf(chip).name;
}

std::string UartChipNameList() {
    std::string list;
    for (std::size_t i = 0; i < UartChipCount; ++i) {
        if (i > 0) {
            // With three names the list reads "A, B or C"; with one it is just that name.
            list += i + 1 == UartChipCount ? " or " : ", ";
        }
        list += UartChipTraits[i].name;
    }
    return list;
}

namespace {

// The endpoints behind COM1..COM4: as named, or the host's own serial ports where they open.
bool WireComPorts(UartChip chip, bool unpaced, std::string& error) {
    for (int index = 0; index < ComPositionCount; ++index) {
        std::string variable = "CORVID_COM" + std::to_string(index + 1);
        const char* spec = std::getenv(variable.c_str());
        std::unique_ptr<LineEndpoint> endpoint;
        // A named endpoint that fails to open aborts wiring, leaving the ports before it attached.
        // An empty value gives a dead line that says so.
        if (spec && *spec) {
            std::string why;
            endpoint = OpenLineEndpoint(spec, why);
            if (!endpoint) {
                error = variable + ": " + why;
                return false;
            }
        } else if (spec) {
            endpoint = MakeDeadLine(variable + " is empty");
        } else {
            // The default cabling: the host's own serial ports, if they can be opened.
            std::string why;
            // COM1 takes /dev/ttyS0 and COM4 takes /dev/ttyS3. An open failure becomes a dead line
            // carrying its reason, so each position in the loop still gets a UART.
            endpoint = OpenSerialDevice("/dev/ttyS" + std::to_string(index), why);
            if (!endpoint) {
                endpoint = MakeDeadLine(why);
            }
        }
        AttachUart(ComPositions[index].base, ComPositions[index].irq, chip, std::move(endpoint),
                   UartStartState::LeftByHost);
        // Runs after the attach, which set pacing from the endpoint, so this setting overrides it.
        if (unpaced) {
            SetLinePacing(ComPositions[index].base, LinePacing::None);
        }
    }
    return true;
}

// Network ports only where the cabling names one; a port left out fails its calls.
bool WireNetworkPorts(bool unpaced, std::string& error) {
    for (int port = 0; port < NetworkPortCount; ++port) {
        std::string variable = "CORVID_NET" + std::to_string(port);
        const char* spec = std::getenv(variable.c_str());
        // Unlike a COM port, a port whose variable is unset gets nothing attached.
        if (spec == nullptr) {
            continue;
        }
        std::unique_ptr<LineEndpoint> endpoint;
        if (*spec) {
            std::string why;
            endpoint = OpenLineEndpoint(spec, why);
            if (!endpoint) {
                error = variable + ": " + why;
                return false;
            }
        } else {
            endpoint = MakeDeadLine(variable + " is empty");
        }
        // Traced before the endpoint is moved into AttachNetworkLine.
        TraceNetworkLineAttached(port, *endpoint);
        AttachNetworkLine(static_cast<uint8_t>(port), std::move(endpoint));
        if (unpaced) {
            SetNetworkLinePacing(static_cast<uint8_t>(port), LinePacing::None);
        }
    }
    return true;
}

} // namespace

bool WireFromEnvironment(std::string& error) {
    UartChip chip = UartChip::Uart16550A;
    // An unset variable keeps the 16550A default; an unknown name returns false with the accepted
    // names listed.
    if (const char* chipName = std::getenv("CORVID_UART_CLASS")) {
        std::optional<UartChip> parsed = ParseUartChip(chipName);
        if (!parsed) {
            error = std::string("CORVID_UART_CLASS: unknown chip ") + chipName + " (" +
                    UartChipNameList() + ")";
            return false;
        }
        chip = *parsed;
    }
    if (const char* extension = std::getenv("CORVID_INT14_EXT")) {
        const std::string value = Upper(extension);
        if (value != "YES" && value != "NO") {
            error = std::string("CORVID_INT14_EXT: expected yes or no, got ") + extension;
            return false;
        }
        // Any case is accepted, so "Yes" and "no" both pass. If the variable is unset, the BIOS
        // flag is left as it was.
        Bios().int14Extension = value == "YES";
    }
    // Benchmarks may take the stream lines off the line's rate; a session never needs to.
    bool unpaced = false;
    if (const char* pacing = std::getenv("CORVID_LINE_PACING")) {
        const std::string value = Upper(pacing);
        if (value != "ON" && value != "OFF") {
            error = std::string("CORVID_LINE_PACING: expected on or off, got ") + pacing;
            return false;
        }
        unpaced = value == "OFF";
    }
    // && stops at the first failure, so network ports are not wired when a COM endpoint fails to
    // open.
    return WireComPorts(chip, unpaced, error) && WireNetworkPorts(unpaced, error);
}
