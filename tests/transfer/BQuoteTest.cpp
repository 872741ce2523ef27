/*
 * Checks the table that maps a byte to the second byte of its DLE pair, zero meaning the byte goes
 * out as itself. It covers the six-character default set, the set of both control ranges, the
 * inverse UnquoteByte, and that Add only adds entries while Clear empties them all.
 */
#include "transfer/BQuote.h"

#include <gtest/gtest.h>

namespace {

struct QuoteCase {
    const char* label;
    uint8_t character;
    uint8_t expected; // 0: sent as itself
};

TEST(BQuote, DefaultSetQuotesTheSixControlCharacters) {
    QuoteTable table;
    table.Add(DefaultQuoteSet);
    const QuoteCase cases[] = {
        {"ETX as DLE C", 0x03, 'C'}, {"ENQ as DLE E", 0x05, 'E'},  {"DLE as DLE P", 0x10, 'P'},
        {"DC1 as DLE Q", 0x11, 'Q'}, {"DC3 as DLE S", 0x13, 'S'},  {"NAK as DLE U", 0x15, 'U'},
        {"NUL as itself", 0x00, 0},  {"CR as itself", 0x0D, 0},    {"80 as itself", 0x80, 0},
        {"9F as itself", 0x9F, 0},   {"letter as itself", 'B', 0}, {"FF as itself", 0xFF, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table[c.character], c.expected) << c.label;
    }
    // Counting every nonzero entry over all 256 bytes proves the default set quotes these six and
    // nothing else.
    int quoted = 0;
    for (unsigned c = 0; c < 256; ++c) {
        quoted += table[static_cast<uint8_t>(c)] != 0;
    }
    EXPECT_EQ(quoted, 6);
}

TEST(BQuote, AllSetQuotesBothControlRanges) {
    QuoteTable table;
    table.Add(AllQuoteSet);
    // Control bytes 00 to 1F pair with 40 to 5F, and 80 to 9F with 60 to 7F: 1F gives 5F and 9F
    // gives 7F, while the bytes just outside, 20, 7F and A0, stay themselves.
    const QuoteCase cases[] = {
        {"00 as DLE 40", 0x00, 0x40}, {"1F as DLE 5F", 0x1F, 0x5F}, {"80 as DLE 60", 0x80, 0x60},
        {"9F as DLE 7F", 0x9F, 0x7F}, {"20 as itself", 0x20, 0},    {"7F as itself", 0x7F, 0},
        {"A0 as itself", 0xA0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table[c.character], c.expected) << c.label;
    }
}

TEST(BQuote, EveryQuotedCharacterComesBackFromItsPair) {
    QuoteTable table;
    table.Add(AllQuoteSet);
    for (unsigned c = 0; c < 256; ++c) {
        uint8_t entry = table[static_cast<uint8_t>(c)];
        // Only quoted bytes have a pair to decode; an entry of 0 means there is none.
        if (entry != 0) {
            EXPECT_EQ(UnquoteByte(entry), c) << "character " << c;
        }
    }
}

TEST(BQuote, UnquoteDecodesAnyByteAfterDle) {
    // UnquoteByte is tested on its own, so it also decodes pairs the table does not produce, such
    // as DLE 30 giving 10.
    const QuoteCase cases[] = {
        {"DLE 60 gives 80", 0x60, 0x80}, {"DLE 40 gives 00", 0x40, 0x00},
        {"DLE C gives 03", 'C', 0x03},   {"DLE 7F gives 9F", 0x7F, 0x9F},
        {"DLE 30 gives 10", 0x30, 0x10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UnquoteByte(c.character), c.expected) << c.label;
    }
}

TEST(BQuote, AddOnlySetsAndClearEmpties) {
    QuoteTable table;
    table.Add(DefaultQuoteSet);
    // The 0x80 bit of a set byte names one character: byte 0 names 00 and byte 4 names 80, as the
    // expectations below show.
    QuoteSet onlyNul{0x80, 0, 0, 0, 0, 0, 0, 0};
    QuoteSet only80{0, 0, 0, 0, 0x80, 0, 0, 0};
    table.Add(onlyNul);
    table.Add(only80);
    EXPECT_EQ(table[0x00], 0x40) << "added NUL";
    EXPECT_EQ(table[0x80], 0x60) << "added 80";
    EXPECT_EQ(table[0x10], 'P') << "default entry kept";
    table.Clear();
    for (unsigned c = 0; c < 256; ++c) {
        ASSERT_EQ(table[static_cast<uint8_t>(c)], 0) << c;
    }
}

} // namespace
