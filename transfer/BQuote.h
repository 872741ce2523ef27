#pragma once
// Quoting of the B protocol. A quote set names, one bit each, the control characters 00..1F
// and 80..9F hex that must never go on the line as themselves; the quote table gives for every
// character the byte sent after DLE in its place (0: send the character as itself). Shared
// with the simulator's host side.
#include <array>
#include <cstdint>

// 8 bytes, 64 bits, byte 0 first and most significant bit first: bits 0..31 stand for
// 00..1F hex, bits 32..63 for 80..9F hex.
using QuoteSet = std::array<uint8_t, 8>;

// ETX, ENQ, DLE, DC1, DC3 and NAK.
inline constexpr QuoteSet DefaultQuoteSet = {0x14, 0x00, 0xD4, 0x00, 0x00, 0x00, 0x00, 0x00};
// Every one of the 64 characters.
inline constexpr QuoteSet AllQuoteSet = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Whether the set names the character (always false outside 00..1F and 80..9F).
bool QuoteSetHas(const QuoteSet& set, uint8_t character);

class QuoteTable {
  public:
    // All 256 entries to 0: nothing quoted.
    void Clear() { m_entries.fill(0); }
    // Sets the entry of each character the set names: c + 40 hex for 00..1F, c - 20 hex for
    // 80..9F. Entries already set stay set.
    void Add(const QuoteSet& set);
    // 0, or the byte sent after DLE in place of the character.
    uint8_t operator[](uint8_t character) const { return m_entries[character]; }

  private:
    std::array<uint8_t, 256> m_entries{};
};

// The value of the character that followed a DLE on the line (whether or not it was quoted by
// the set in force): c and 1F below 60 hex, else (c and 1F) or 80 hex.
constexpr uint8_t UnquoteByte(uint8_t afterDle) {
    return afterDle < 0x60 ? static_cast<uint8_t>(afterDle & 0x1F)
                           : static_cast<uint8_t>((afterDle & 0x1F) | 0x80);
}
