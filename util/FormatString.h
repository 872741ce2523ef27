#pragma once
// The toolkit's format-string operation: printf-like directives over a list of arguments.
//   %[-][0][width][.precision]type   with type s (text), d (signed decimal), x / X (hexadecimal),
//   c (one character) and %% for a percent sign.
// The width is a minimum (padding with blanks, or zeros with 0 for numbers; - pads on the right);
// the precision cuts a text. A directive without a matching argument yields nothing.
#include <cstdint>
#include <initializer_list>
#include <string>

class FormatArg {
  public:
    enum class Kind { Text, Number, Char };
    FormatArg(const std::string& text) : m_kind(Kind::Text), m_text(text) {}
    FormatArg(const char* text) : m_kind(Kind::Text), m_text(text == nullptr ? "" : text) {}
    FormatArg(char c) : m_kind(Kind::Char), m_number(uint8_t(c)) {}
    FormatArg(int number) : m_kind(Kind::Number), m_number(number) {}
    FormatArg(long number) : m_kind(Kind::Number), m_number(number) {}
    FormatArg(long long number) : m_kind(Kind::Number), m_number(number) {}
    FormatArg(unsigned number) : m_kind(Kind::Number), m_number(number) {}
    FormatArg(unsigned long number) : m_kind(Kind::Number), m_number(int64_t(number)) {}

    Kind GetKind() const { return m_kind; }
    const std::string& Text() const { return m_text; }
    int64_t Number() const { return m_number; }

  private:
    Kind m_kind;
    std::string m_text;
    int64_t m_number = 0;
};

std::string FormatString(const std::string& format, std::initializer_list<FormatArg> args);
