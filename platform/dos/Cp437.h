#pragma once
// Code page 437: the program's texts are bytes of this code page; screens and pipes want Unicode.
#include <cstdint>
#include <string>
#include <string_view>

// The glyph a byte shows on screen (0 shows as a blank, control bytes as their screen symbols).
char32_t Cp437ToUnicode(uint8_t byte);

// The byte that shows this glyph; '?' when the code page has none.
uint8_t UnicodeToCp437(char32_t glyph);

// Appends the UTF-8 encoding of one code point.
void AppendUtf8(std::string& out, char32_t glyph);

// A whole text as UTF-8, every byte drawn as its glyph.
std::string Cp437ToUtf8(std::string_view text);

// A text for a plain output line: printable bytes as glyphs, control bytes left out.
std::string Cp437ToPlainUtf8(std::string_view text);
