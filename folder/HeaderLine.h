#pragma once
// Header lines of a folder record: "key: value", the value taken apart into comma fields.
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t HeaderKeyCapacity = 20;

// Splits a line at its first colon: key = the trimmed, upper-cased text before it (cut to 20),
// value = the trimmed rest. False (and nothing set) for a line without a colon.
bool HeaderLine(const std::string& line, std::string& key, std::string& value);

// HeaderLine without copies: key is the trimmed text before the colon as it stands (compare it
// with HeaderKeyIs), value the trimmed rest, both views into line.
bool SplitHeaderLine(std::string_view line, std::string_view& key, std::string_view& value);
// True when the key of SplitHeaderLine, upper-cased and cut to 20, is name (upper-case ASCII,
// which no other letter of the code page upper-cases to).
inline bool HeaderKeyIs(std::string_view key, std::string_view name) {
    if (key.size() > HeaderKeyCapacity) {
        key = key.substr(0, HeaderKeyCapacity);
    }
    if (key.size() != name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i] >= 'a' && key[i] <= 'z' ? char(key[i] - 'a' + 'A') : key[i];
        if (c != name[i]) {
            return false;
        }
    }
    return true;
}
// The key of SplitHeaderLine upper-cased and cut to 20, written into room.
std::string_view UpperKey(std::string_view key, char (&room)[HeaderKeyCapacity]);

// Field n (from 1) of a value split at commas, trimmed; n = 0 gives the whole value.
std::string HeaderField(std::string_view value, int n);
// Field n read as a signed 32-bit decimal number; 0 when it is not one.
int32_t HeaderNumber(std::string_view value, int n);
// The first character of field n, upper-cased; 0 when the field is empty.
char HeaderLetter(std::string_view value, int n);

// Walks the fields of a value in order, as HeaderField numbers them.
class HeaderFields {
  public:
    explicit HeaderFields(std::string_view value) : m_rest(value) {}
    // The next field, trimmed; false when there is none.
    bool Next(std::string_view& field);

  private:
    std::string_view m_rest;
};
