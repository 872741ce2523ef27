/*
 * Implements the text helpers for 8-bit texts, most of which cut their result to MaxTextLength
 * through CutText. UpperChar maps ASCII letters arithmetically and the range 81..A7 hex through a
 * lookup table, and UpperText and ReadNumber build on it. ReadNumber is the one parser behind
 * TextToInt and TextToLongOrZero: each caller passes the signed range and the hexadecimal mask of
 * its target width, and gets back either the value or the position of the first bad character.
 */
#include "util/Strings.h"

#include <array>
#include <cstdio>

namespace {

// Upper-case forms of 81..A7 hex; 0 means the character stays as it is.
constexpr std::array<uint8_t, 0xA7 - 0x81 + 1> UpperTable81 = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, // 81..8A
    0x49, 0x49, 0x49, 0x00, 0x00, 0x00, 0x92, 0x00, 0x4F, 0x99, // 8B..94
    0x4F, 0x55, 0x55, 0x59, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 95..9E
    0x00, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0x00, 0x41, 0x4F,       // 9F..A7
};

constexpr char HexDigits[] = "0123456789ABCDEF";

// Reads a signed number the way TextToInt describes, within [minimum, maximum] for decimal
// and up to hexMask for hexadecimal (taken as a bit pattern). position receives the first bad
// character (from 1) on failure.
bool ReadNumber(const std::string& text, int64_t minimum, int64_t maximum, uint64_t hexMask,
                int64_t& value, int& position) {
    // Trailing blanks are dropped before anything else, so "12 " reads as 12 while "1 2" fails at
    // position 2.
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') {
        end--;
    }
    size_t i = 0;
    while (i < end && text[i] == ' ') {
        i++;
    }
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        i++;
    }
    bool hex = false;
    if (i < end && text[i] == '$') {
        hex = true;
        i++;
    }
    // Nothing left after blanks, sign and '$' fails one past the consumed prefix: "" gives 1 and "
    // -" gives 3.
    if (i >= end) {
        position = static_cast<int>(i) + 1;
        return false;
    }
    uint64_t magnitude = 0;
    // A negative decimal may reach -minimum, one more than maximum, so for 16 bits "-32768" is
    // accepted and "32768" is not; hexadecimal is bounded by the mask instead.
    const uint64_t limit = hex ? hexMask : static_cast<uint64_t>(negative ? -minimum : maximum);
    for (; i < end; i++) {
        const char c = static_cast<char>(UpperChar(text[i]));
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            // Positions count from the start of the given text, leading blanks included.
            position = static_cast<int>(i) + 1;
            return false;
        }
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checking after every digit keeps magnitude at most limit times 16 plus 15, well inside
        // 64 bits; "40000" for 16 bits fails at its fifth digit, position 5.
        if (magnitude > limit) {
            position = static_cast<int>(i) + 1;
            return false;
        }
    }
    if (hex) {
        // A hexadecimal number is a bit pattern of the target's width.
        int64_t pattern = static_cast<int64_t>(magnitude);
        // Patterns above maximum wrap to negatives: "$FFFF" for 16 bits is 65535 minus 65536,
        // giving -1; a leading '-' then negates, so "-$FFFF" gives 1.
        if (pattern > maximum) {
            pattern -= static_cast<int64_t>(hexMask) + 1;
        }
        value = negative ? -pattern : pattern;
    } else {
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    }
    return true;
}

} // namespace

CharSet MakeCharSet(const std::string& members) {
    CharSet set;
    for (char c : members) {
        set.set(static_cast<uint8_t>(c));
    }
    return set;
}

std::string CutText(const std::string& text) {
    return text.size() > MaxTextLength ? text.substr(0, MaxTextLength) : text;
}

char UpperChar(char c) {
    const auto code = static_cast<uint8_t>(c);
    if (code >= 'a' && code <= 'z') {
        return static_cast<char>(code - 'a' + 'A');
    }
    // The cast to uint8_t makes codes above 7F compare as 128..255, so 81..A7 hex index the table
    // from 0.
    if (code >= 0x81 && code <= 0xA7) {
        const uint8_t upper = UpperTable81[code - 0x81];
        return upper != 0 ? static_cast<char>(upper) : c;
    }
    return c;
}

std::string UpperText(const std::string& text) {
    std::string result = CutText(text);
    for (char& c : result) {
        c = UpperChar(c);
    }
    return result;
}

std::string TrimBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(' ');
    return CutText(text.substr(first, last - first + 1));
}

std::string PadRightWith(const std::string& text, char fill, uint8_t length) {
    // The text is cut first, and length is a uint8_t, so padding never goes past 255 characters
    // either.
    std::string result = CutText(text);
    if (result.size() < length) {
        result.append(length - result.size(), fill);
    }
    return result;
}

std::string PadRight(const std::string& text, uint8_t length) {
    return PadRightWith(text, ' ', length);
}

std::string PadLeftWith(const std::string& text, char fill, uint8_t length) {
    std::string result = CutText(text);
    if (result.size() < length) {
        result.insert(0, length - result.size(), fill);
    }
    return result;
}

std::string NthWord(uint8_t n, const std::string& text, const CharSet& delimiters) {
    // Word numbers start at 1, so n of 0 yields an empty text.
    if (n == 0) {
        return {};
    }
    size_t i = 0;
    int word = 0;
    while (i < text.size()) {
        // Runs of delimiters count as one separator and leading ones are skipped: with delimiters
        // " ," the text "  a,,b" has "b" as word 2.
        while (i < text.size() && delimiters.test(static_cast<uint8_t>(text[i]))) {
            i++;
        }
        if (i >= text.size()) {
            break;
        }
        const size_t start = i;
        while (i < text.size() && !delimiters.test(static_cast<uint8_t>(text[i]))) {
            i++;
        }
        if (++word == n) {
            return CutText(text.substr(start, i - start));
        }
    }
    return {};
}

int CharIndex(char c, const std::string& text) {
    const size_t at = text.find(c);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
}

std::string ExpandTabs(const std::string& text, uint8_t size) {
    std::string result;
    if (size == 0) {
        return result;
    }
    for (char c : text) {
        if (c == '\t') {
            // The next stop is the next multiple of size strictly beyond the current length: with
            // size 8, lengths 3 and 8 move to 8 and 16.
            const size_t stop = (result.size() / size + 1) * size;
            // A tab whose stop would pass 255 ends the expansion, dropping it and everything after
            // it.
            if (stop > MaxTextLength) {
                break;
            }
            result.append(stop - result.size(), ' ');
        } else {
            result.push_back(c);
        }
        if (result.size() >= MaxTextLength) {
            break;
        }
    }
    return result;
}

std::string HexByte(uint8_t value) {
    // The high four bits give the first digit: 0x3C gives "3C".
    return {HexDigits[value >> 4], HexDigits[value & 0x0F]};
}

std::string HexWord(uint16_t value) {
    return HexByte(static_cast<uint8_t>(value >> 8)) + HexByte(static_cast<uint8_t>(value));
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string LongToText(int32_t value) {
    return std::to_string(value);
}

std::string RealToText(double value, int width, int decimals) {
    if (decimals < 0) {
        decimals = 0;
    }
    if (width < 0) {
        width = 0;
    }
    // Clamping width to 255 and decimals to 30 keeps even the largest double's fixed-point text,
    // about 309 digits plus sign, point and decimals, inside 400 bytes; CutText then shortens it
    // to 255.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%*.*f", width > 255 ? 255 : width,
                  decimals > 30 ? 30 : decimals, value);
    return CutText(buffer);
}

bool TextToInt(const std::string& text, int16_t& value) {
    int64_t read = 0;
    int position = 0;
    if (!ReadNumber(text, INT16_MIN, INT16_MAX, 0xFFFF, read, position)) {
        // On failure value holds the 1-based position of the first bad character rather than a
        // number.
        value = static_cast<int16_t>(position);
        return false;
    }
    value = static_cast<int16_t>(read);
    return true;
}

int32_t TextToLongOrZero(const std::string& text) {
    int64_t read = 0;
    int position = 0;
    if (!ReadNumber(text, INT32_MIN, INT32_MAX, 0xFFFFFFFFu, read, position)) {
        // Failure and the text "0" both yield 0, so callers cannot tell them apart.
        return 0;
    }
    return static_cast<int32_t>(read);
}

std::string StringOrEmpty(const std::string* text) {
    return text != nullptr ? *text : std::string();
}
