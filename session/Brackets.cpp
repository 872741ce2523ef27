#include "session/Brackets.h"

uint16_t BracketStart(const std::string& text) {
    if (text.empty() || text.back() != ']') {
        return 0;
    }
    for (std::size_t i = text.size() - 1; i-- > 0;) {
        if (text[i] == ']') {
            return 0;
        }
        if (text[i] == '[') {
            return static_cast<uint16_t>(i + 1);
        }
    }
    return 0;
}

std::string BracketText(const std::string& text) {
    const uint16_t start = BracketStart(text);
    if (start == 0) {
        return {};
    }
    // The '[' is at index start - 1 and the final ']' at the end.
    return text.substr(start, text.size() - 1 - start);
}
