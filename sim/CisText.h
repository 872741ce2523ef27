#pragma once
// Small text helpers of the CompuServe simulator: commands and answers are compared without
// regard to case (UpperText) and surrounding blanks.
#include <string>

// Without leading and trailing blanks and tabs.
inline std::string CisTrimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
