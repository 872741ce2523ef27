/*
 * Walks argv from index 0, one option at a time; Value consumes the word after a matched option.
 */
#include "sim/SimArguments.h"

#include <cstdlib>

bool SimArguments::Next() {
    if (m_next >= m_argc) {
        return false;
    }
    m_option = m_argv[m_next++];
    return true;
}

bool SimArguments::Value(const char* name, std::string& value) {
    if (m_option != name || m_next >= m_argc) {
        return false;
    }
    value = m_argv[m_next++];
    return true;
}

bool ParseSimNumber(const std::string& text, uint32_t lowest, uint32_t limit, uint32_t& value) {
    // Nine digits stay below 4294967296, so strtoul cannot overflow. Signs, blanks and the empty
    // text are refused, while "007" gives 7.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
    if (parsed < lowest || parsed > limit) {
        return false;
    }
    value = static_cast<uint32_t>(parsed);
    return true;
}
