#pragma once
// Small text helpers of the CompuServe simulator: commands and answers are compared without
// regard to case and surrounding blanks.
#include <string>

inline std::string CisUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// Without leading and trailing blanks and tabs.
inline std::string CisTrimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
