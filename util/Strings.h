#pragma once
// Text helpers over code page 437 texts of at most 255 characters: upper-casing with the
// international table, trimming, padding, words, numbers and tabs.
#include <bitset>
#include <cstdint>
#include <string>

// Longest text the helpers produce; longer results are cut.
constexpr size_t MaxTextLength = 255;

// A set of characters, one bit per code.
using CharSet = std::bitset<256>;
// The set holding exactly the given characters.
CharSet MakeCharSet(const std::string& members);

// Cuts a text to MaxTextLength characters.
std::string CutText(const std::string& text);
// "a"-"z" to "A"-"Z", 81-A7 hex through the code page 437 table, everything else unchanged.
char UpperChar(char c);
// UpperChar of every character.
std::string UpperText(const std::string& text);
// Leading and trailing blanks (32 only) removed.
std::string TrimBlanks(const std::string& text);
// Fill characters appended up to length; a longer text unchanged.
std::string PadRightWith(const std::string& text, char fill, uint8_t length);
// PadRightWith a blank.
std::string PadRight(const std::string& text, uint8_t length);
// Fill characters put in front up to length; a longer text unchanged.
std::string PadLeftWith(const std::string& text, char fill, uint8_t length);
// The n-th word (from 1) of the text, words separated by runs of delimiters; empty if none.
std::string NthWord(uint8_t n, const std::string& text, const CharSet& delimiters);
// First position (from 1) of the character, 0 if absent.
int CharIndex(char c, const std::string& text);
// Tabs to blanks at stops every size columns, output cut at 255; size 0 gives an empty text.
std::string ExpandTabs(const std::string& text, uint8_t size);
// Two upper-case hexadecimal digits.
std::string HexByte(uint8_t value);
// Four upper-case hexadecimal digits.
std::string HexWord(uint16_t value);
// The value of one hexadecimal digit (either case), -1 for any other character.
int HexDigitValue(char c);
// Decimal, "-" for negatives.
std::string LongToText(int32_t value);
// Fixed-point text with the given decimals, right-aligned in width.
std::string RealToText(double value, int width, int decimals);
// Decimal with optional sign, "$" for hexadecimal; blanks skipped in front and removed behind.
// On failure value is the position (from 1) of the first bad character and the result false.
bool TextToInt(const std::string& text, int16_t& value);
// The same reading in 32 bits; 0 on any failure.
int32_t TextToLongOrZero(const std::string& text);
// The text, or empty for none.
std::string StringOrEmpty(const std::string* text);
