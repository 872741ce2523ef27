/*
 * Builds the bytes the simulated service sends. Simple commands go as "/word*" plus a
 * four-hex-digit checksum. Text and binary blocks go as a "/command" line, then escaped data
 * lines, then an "/END" line whose checksum covers every byte before it. MepWord splits received
 * lines into words, and MepSum is the running sum every builder uses.
 */
#include "sim/MciWire.h"

#include <cstring>

#include "util/Strings.h"

namespace {

const char* const SimpleCommands[] = {"BUSY", "CREATE", "SCAN", "SEND", "TERM", "TURN"};

bool IsSeparator(char c) {
    return c == ' ' || c == '*' || c == '/' || c == ':';
}

void AppendEscaped(std::string& out, uint8_t byte) {
    if (MepTravelsPlain(byte)) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    out.push_back('%');
    out += HexByte(byte);
}

// The sum passed in already covers the frame up to here. Adding the head makes the checksum span
// everything but its own digits and CR LF. Corrupt adds one and wraps 0xFFFF to 0, so it always
// differs from the true value.
std::string EndLine(const std::string& command, uint16_t sum, MepChecksum checksum) {
    const std::string head = "/END " + MepWord(command, 1) + "*";
    sum = MepSum(head, sum);
    if (checksum == MepChecksum::Corrupt) {
        sum = static_cast<uint16_t>(sum + 1);
    }
    return head + HexWord(sum) + "\r\n";
}

} // namespace

bool IsSimpleCommand(const std::string& word) {
    for (const char* simple : SimpleCommands) {
        if (word == simple) {
            return true;
        }
    }
    return false;
}

std::string MepWord(const std::string& line, int n) {
    size_t at = 0;
    // Each pass skips a run of separators, then takes one word; reaching the end first gives "".
    // For "/END TEXT*1A2B", word 1 is "END" and word 2 is "TEXT".
    for (int index = 1;; ++index) {
        while (at < line.size() && IsSeparator(line[at])) {
            ++at;
        }
        if (at >= line.size()) {
            return "";
        }
        size_t end = at;
        while (end < line.size() && !IsSeparator(line[end])) {
            ++end;
        }
        if (index == n) {
            return line.substr(at, end - at);
        }
        at = end;
    }
}

uint16_t MepSum(const std::string& bytes, uint16_t start) {
    // Bytes are added unsigned in 32 bits and cut to 16, which gives the sum modulo 65536.
    uint32_t sum = start;
    for (char c : bytes) {
        sum += static_cast<uint8_t>(c);
    }
    return static_cast<uint16_t>(sum);
}

bool MepTravelsPlain(uint8_t byte) {
    // Control bytes, bytes above 0x7E and the three framing characters are escaped, so a data line
    // cannot be read as a command or an end line.
    return byte >= 0x20 && byte <= 0x7E && byte != '%' && byte != '*' && byte != '/';
}

std::string MepEscape(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        AppendEscaped(out, static_cast<uint8_t>(c));
    }
    return out;
}

std::string MepSimpleFrame(const std::string& word, MepChecksum checksum) {
    const std::string head = "/" + word + "*";
    uint16_t sum = MepSum(head);
    if (checksum == MepChecksum::Corrupt) {
        sum = static_cast<uint16_t>(sum + 1);
    }
    return head + HexWord(sum) + "\r\n";
}

std::string MepBlockFrame(const std::string& command, const std::vector<std::string>& lines,
                          MepChecksum checksum) {
    std::string out = "/" + command + "\r\n";
    for (const std::string& line : lines) {
        out += MepEscape(line) + "\r\n";
    }
    return out + EndLine(command, MepSum(out), checksum);
}

std::string MepBinaryFrame(const std::string& command, const std::string& bytes,
                           MepChecksum checksum) {
    std::string out = "/" + command + "\r\n";
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A CR LF of the data is the line end itself.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += line + "\r\n";
            line.clear();
            ++i;
            continue;
        }
        AppendEscaped(line, static_cast<uint8_t>(bytes[i]));
        // The four leaves room for the longest escape (three characters) plus the closing "%", so
        // a flushed line is at most 72 characters. For example, a 68-character line that takes a
        // "%0D" reaches 71 and goes out as 72.
        if (line.size() + 4 > MepBinaryLineLength) {
            out += line + "%\r\n";
            line.clear();
        }
    }
    if (!line.empty()) {
        out += line + "%\r\n";
    }
    return out + EndLine(command, MepSum(out), checksum);
}
