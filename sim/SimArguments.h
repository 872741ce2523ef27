#pragma once
// A simulator's command line, read one option after another, and the numbers its options take.
#include <cstdint>
#include <string>

class SimArguments {
  public:
    SimArguments(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    // Steps to the next option; false after the last.
    bool Next();
    const std::string& Option() const { return m_option; }
    bool Is(const char* name) const { return m_option == name; }
    // True when the option is name and a value follows it, which is then taken: the option
    // after it is the next one. An option that lacks its value is no match, so it ends up as
    // unknown or incomplete.
    bool Value(const char* name, std::string& value);

  private:
    int m_argc;
    char** m_argv;
    int m_next = 0;
    std::string m_option;
};

// A decimal of at most nine digits, from lowest to limit.
bool ParseSimNumber(const std::string& text, uint32_t lowest, uint32_t limit, uint32_t& value);
