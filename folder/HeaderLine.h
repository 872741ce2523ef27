#pragma once
// Header lines of a folder record: "key: value", the value taken apart into comma fields.
#include <cstdint>
#include <string>

constexpr std::size_t HeaderKeyCapacity = 20;

// Splits a line at its first colon: key = the trimmed, upper-cased text before it (cut to 20),
// value = the trimmed rest. False (and nothing set) for a line without a colon.
bool HeaderLine(const std::string& line, std::string& key, std::string& value);

// Field n (from 1) of a value split at commas, trimmed; n = 0 gives the whole value.
std::string HeaderField(const std::string& value, int n);
// Field n read as a signed 32-bit decimal number; 0 when it is not one.
int32_t HeaderNumber(const std::string& value, int n);
// The first character of field n, upper-cased; 0 when the field is empty.
char HeaderLetter(const std::string& value, int n);
