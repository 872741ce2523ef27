#include "transfer/BQuote.h"

namespace {
// Bit index in a quote set of a character, or -1 when no bit stands for it.
int QuoteBit(uint8_t character) {
    if (character < 0x20) {
        return character;
    }
    if (character >= 0x80 && character < 0xA0) {
        return 32 + (character - 0x80);
    }
    return -1;
}
} // namespace

bool QuoteSetHas(const QuoteSet& set, uint8_t character) {
    const int bit = QuoteBit(character);
    if (bit < 0) {
        return false;
    }
    return (set[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

void QuoteTable::Add(const QuoteSet& set) {
    for (unsigned c = 0x00; c < 0x20; ++c) {
        if (QuoteSetHas(set, static_cast<uint8_t>(c))) {
            m_entries[c] = static_cast<uint8_t>(c + 0x40);
        }
    }
    for (unsigned c = 0x80; c < 0xA0; ++c) {
        if (QuoteSetHas(set, static_cast<uint8_t>(c))) {
            m_entries[c] = static_cast<uint8_t>(c - 0x20);
        }
    }
}
