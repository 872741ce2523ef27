/*
 * Formats the machine channel's trace lines for the serial positions. Each line names its UART as
 * COMn when its base matches a standard position, and by hex address otherwise. Each public
 * function returns at once when the channel is off. The interrupt line turns a set of counts and
 * its window into a total, followed by each non-zero cause.
 */
#include "platform/machine/MachineTrace.h"

#include <cstdio>
#include <string>

#include "platform/trace/Trace.h"
#include "platform/uart/LinePacer.h"
#include "platform/uart/UartChips.h"
#include "platform/uart/UartPositions.h"

namespace {

// Prints upper-case hex with an h suffix and no leading zeros, so 0x3F8 gives "3F8h". The largest
// value, "FFFFh", still fits the buffer with its terminator.
std::string Hex(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%Xh", value);
    return text;
}

// COM1..COM4 where the UART sits at a standard position, else its address.
std::string PositionName(const Uart& uart) {
    for (int index = 0; index < ComPositionCount; ++index) {
        if (ComPositions[index].base == uart.Base()) {
            return "COM" + std::to_string(index + 1);
        }
    }
    return "UART at " + Hex(uart.Base());
}

void TracePosition(const Position& position, const std::string& text) {
    TraceLine(TraceChannel::Machine, PositionName(*position.serial.uart) + ": " + text);
}

std::string Framing(const LineSettings& settings) {
    // Indexed by the parity's numeric value, so the letters must stay in the enum's order. For
    // example, 8 data bits, the first parity value and 1 stop bit give "8N1".
    static constexpr char ParityLetters[] = {'N', 'O', 'E', 'M', 'S'};
    return std::to_string(settings.dataBits) + ParityLetters[static_cast<int>(settings.parity)] +
           std::to_string(settings.stopBits);
}

const char* PacingName(LinePacing pacing) {
    switch (pacing) {
    case LinePacing::Machine:
        return "paced by the machine";
    case LinePacing::Device:
        return "paced by the serial device";
    // None breaks to the return after the switch, which also names any value outside the listed
    // cases.
    case LinePacing::None:
        break;
    }
    return "not paced";
}

void AddCount(std::string& text, uint64_t count, const char* cause) {
    if (count > 0) {
        // The first cause after the colon takes a space and later ones a comma; zero counts are
        // left out. text must not be empty, since back() is read.
        text += (text.back() == ':' ? " " : ", ") + std::to_string(count) + " " + cause;
    }
}

} // namespace

void TraceLineAttached(const Position& position) {
    if (!TraceOn(TraceChannel::Machine)) {
        return;
    }
    const Uart& uart = *position.serial.uart;
    TracePosition(position, std::string(UartTraitsOf(uart.Chip()).name) + " at " +
                                Hex(uart.Base()) + ", IRQ " + std::to_string(uart.Irq()) +
                                ", on line " + position.serial.endpoint->Describe());
}

void TraceCarrier(const Position& position, bool carrier) {
    if (TraceOn(TraceChannel::Machine)) {
        TracePosition(position, carrier ? "carrier on" : "carrier off");
    }
}

void TraceLineSettings(const Position& position, const LineSettings& settings) {
    if (!TraceOn(TraceChannel::Machine)) {
        return;
    }
    std::string text = std::to_string(settings.bitsPerSecond) + " bps " + Framing(settings) +
                       ", " + PacingName(position.pacing);
    if (position.pacing == LinePacing::Machine) {
        // Rounds the character time to the nearest microsecond: 4166667 ns gives (4166667 + 500) /
        // 1000 = 4167.
        text += " (" + std::to_string((CharacterNanos(settings) + 500) / 1000) +
                " us a character)";
    }
    TracePosition(position, text);
}

void TraceInterruptsRaised(const Position& position, const UartInterruptCounts& counts,
                           uint64_t windowMicros) {
    if (!TraceOn(TraceChannel::Machine)) {
        return;
    }
    char window[32];
    // Prints seconds and truncated milliseconds, so 1004321 us prints "1.004 s".
    std::snprintf(window, sizeof window, "%llu.%03llu s",
                  static_cast<unsigned long long>(windowMicros / 1000000),
                  static_cast<unsigned long long>(windowMicros / 1000 % 1000));
    std::string text = std::to_string(counts.Total()) +
                       (counts.Total() == 1 ? " interrupt" : " interrupts") + " raised in " +
                       window + ":";
    // With 600 received data and 212 transmitter empty, the line ends ": 600 received data, 212
    // transmitter empty".
    AddCount(text, counts.lineStatus, "line status");
    AddCount(text, counts.receivedData, "received data");
    AddCount(text, counts.characterTimeout, "character time-out");
    AddCount(text, counts.transmitterEmpty, "transmitter empty");
    AddCount(text, counts.modemStatus, "modem status");
    TracePosition(position, text);
}

void TraceNetworkLineAttached(int port, const LineEndpoint& endpoint) {
    if (TraceOn(TraceChannel::Machine)) {
        // Network lines have no UART, so they are named by their int 6Bh port rather than by
        // PositionName.
        TraceLine(TraceChannel::Machine,
                  "int 6Bh port " + std::to_string(port) + ": line " + endpoint.Describe());
    }
}
