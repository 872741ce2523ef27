#pragma once
// Packet data and control characters written as the numbers of their bytes.
#include <initializer_list>
#include <string>

inline std::string S(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) {
        s += static_cast<char>(b);
    }
    return s;
}
