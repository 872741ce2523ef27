#include "session/MepWire.h"

#include <array>

namespace {

bool TravelsAsIs(uint8_t c) {
    return (c >= 0x20 && c <= 0x24) || (c >= 0x26 && c <= 0x29) || (c >= 0x2B && c <= 0x2E) ||
           (c >= 0x30 && c <= 0x7E);
}

} // namespace

const CharSet& MepDelimiters() {
    static const CharSet delimiters = MakeCharSet(" */:");
    return delimiters;
}

std::string MepWord(uint8_t n, const std::string& line) {
    return NthWord(n, line, MepDelimiters());
}

bool IsMepSimpleCommand(const std::string& word) {
    static const std::array<const char*, 6> simple = {"CREATE", "SEND", "TERM",
                                                      "BUSY",   "SCAN", "TURN"};
    for (const char* name : simple) {
        if (word == name) {
            return true;
        }
    }
    return false;
}

uint16_t MepSum(uint16_t sum, const std::string& bytes) {
    for (const char c : bytes) {
        sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
    }
    return sum;
}

std::string MepEscape(const std::string& bytes) {
    std::string escaped;
    escaped.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        if (TravelsAsIs(byte)) {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped += HexByte(byte);
        }
    }
    return escaped;
}

std::string MepUnescape(const std::string& line, MepLineEnd lineEnd) {
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bool goesOn = false;
    for (std::size_t i = 0; i < line.size(); i++) {
        if (line[i] == '%') {
            if (i + 1 == line.size()) {
                goesOn = true;
                break;
            }
            if (i + 2 < line.size() && HexDigitValue(line[i + 1]) >= 0 &&
                HexDigitValue(line[i + 2]) >= 0) {
                bytes.push_back(static_cast<char>(HexDigitValue(line[i + 1]) * 16 +
                                                  HexDigitValue(line[i + 2])));
                i += 2;
                continue;
            }
        }
        bytes.push_back(line[i]);
    }
    if (lineEnd == MepLineEnd::Add && !goesOn) {
        bytes += "\r\n";
    }
    return bytes;
}

std::string MepSimpleCommandLine(const std::string& word) {
    const std::string summed = "/" + word + "*";
    return summed + HexWord(MepSum(0, summed)) + "\r\n";
}

void MepLineReader::Start(Summing summing) {
    m_text.clear();
    m_summing = summing == Summing::On;
}

bool MepLineReader::Push(uint8_t byte, uint16_t& checksum) {
    if (byte == '/') {
        m_summing = true;
    }
    if (m_summing) {
        checksum = static_cast<uint16_t>(checksum + byte);
        if (byte == '*') {
            m_summing = false;
        }
    }
    if (byte == '\n') {
        return true;
    }
    if (byte >= 0x20 && byte <= 0x7E && m_text.size() < MepLineCapacity) {
        m_text.push_back(static_cast<char>(byte));
    }
    return false;
}
