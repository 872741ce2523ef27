// Text helpers: upper-casing, trimming, padding, words, numbers and tabs.
#include <gtest/gtest.h>

#include <map>

#include "util/Strings.h"

namespace {

// Builds a string from byte values, so codes above 7F hex can be written as numbers.
std::string Bytes(std::initializer_list<int> codes) {
    std::string text;
    for (int code : codes) {
        text.push_back(static_cast<char>(code));
    }
    return text;
}

TEST(UpperCharTest, FollowsTheInternationalTable) {
    // The accented letters of 81..A7 hex and their upper-case forms; the rest of that range stays.
    const std::map<int, int> accented = {
        {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0x41}, {0x84, 0x8E}, {0x85, 0x41}, {0x86, 0x8F},
        {0x87, 0x80}, {0x88, 0x45}, {0x89, 0x45}, {0x8A, 0x45}, {0x8B, 0x49}, {0x8C, 0x49},
        {0x8D, 0x49}, {0x91, 0x92}, {0x93, 0x4F}, {0x94, 0x99}, {0x95, 0x4F}, {0x96, 0x55},
        {0x97, 0x55}, {0x98, 0x59}, {0xA0, 0x41}, {0xA1, 0x49}, {0xA2, 0x4F}, {0xA3, 0x55},
        {0xA4, 0xA5}, {0xA6, 0x41}, {0xA7, 0x4F}};
    // All 256 codes are checked: a to z map to A to Z, the table's codes map to their partners,
    // and any other code maps to itself.
    for (int code = 0; code < 256; code++) {
        SCOPED_TRACE(code);
        int expected = code;
        if (code >= 'a' && code <= 'z') {
            expected = code - 'a' + 'A';
        } else if (auto it = accented.find(code); it != accented.end()) {
            expected = it->second;
        }
        EXPECT_EQ(static_cast<uint8_t>(UpperChar(static_cast<char>(code))), expected);
    }
    // E1 hex is outside the table and { is outside a to z, so both stay as they are.
    EXPECT_EQ(UpperText(Bytes({'a', 0x84, 'z', 0xE1, '{'})), Bytes({'A', 0x8E, 'Z', 0xE1, '{'}));
    // UpperText keeps at most 255 characters.
    EXPECT_EQ(UpperText(std::string(300, 'x')), std::string(255, 'X'));
}

// TrimBlanks strips only blanks, so tabs stay. PadRight never cuts a longer text, and CharIndex is
// 1-based, giving 0 for a missing character.
TEST(TextHelpersTest, TrimsPadsAndFindsCharacters) {
    const struct {
        const char* label;
        std::string result;
        std::string expected;
    } rows[] = {
        {"trim both ends", TrimBlanks("  two words  "), "two words"},
        {"trim keeps tabs", TrimBlanks("\t x \t"), "\t x \t"},
        {"trim blanks only", TrimBlanks("     "), ""},
        {"trim empty", TrimBlanks(""), ""},
        {"pad right with dots", PadRightWith("ab", '.', 5), "ab..."},
        {"pad right a longer text", PadRight("abcdef", 3), "abcdef"},
        {"pad right with blanks", PadRight("ab", 4), "ab  "},
        {"pad left with zeros", PadLeftWith("7", '0', 3), "007"},
        {"pad left exact length", PadLeftWith("123", '0', 3), "123"},
        {"or-empty of none", StringOrEmpty(nullptr), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.result, row.expected);
    }
    const std::string text = "value";
    EXPECT_EQ(StringOrEmpty(&text), "value");
    EXPECT_EQ(CharIndex(':', "Subject: a: b"), 8);
    EXPECT_EQ(CharIndex('S', "Subject"), 1);
    EXPECT_EQ(CharIndex('#', "Subject"), 0);
}

// NthWord counts words from 1 and treats a run of delimiters as one separator. With blank, *, /
// and colon as delimiters, "/REPLY 250*OK: done" splits into REPLY, 250, OK and done, so word 3 is
// OK.
TEST(TextHelpersTest, TakesWords) {
    const CharSet star = MakeCharSet("*");
    const CharSet blank = MakeCharSet(" ");
    const CharSet mep = MakeCharSet(" */:");
    const struct {
        const char* label;
        uint8_t n;
        const char* text;
        const CharSet& delimiters;
        const char* word;
    } rows[] = {
        {"run of delimiters is one separator", 2, "a**b", star, "b"},
        {"fewer words than asked", 3, "a b", blank, ""},
        {"leading delimiters skipped", 1, "  first second", blank, "first"},
        {"word zero is empty", 0, "a b", blank, ""},
        {"mixed delimiter set", 3, "/REPLY 250*OK: done", mep, "OK"},
        {"last word before trailing delimiters", 2, "a b   ", blank, "b"},
        {"empty text", 1, "", blank, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(NthWord(row.n, row.text, row.delimiters), row.word);
    }
}

// A tab fills blanks up to the next multiple of the tab size, or a full width when it already
// stands on a stop. After "ab" at size 8, that is 6 blanks.
TEST(TextHelpersTest, ExpandsTabs) {
    const struct {
        const char* label;
        std::string text;
        uint8_t size;
        std::string expanded;
    } rows[] = {
        {"tab in column 0", "\t", 8, std::string(8, ' ')},
        {"tab after two letters", "ab\tc", 8, "ab" + std::string(6, ' ') + "c"},
        {"tab at a stop goes to the next", "12345678\tx", 8,
         "12345678" + std::string(8, ' ') + "x"},
        {"tab size 3", "a\tb\tc", 3, "a  b  c"},
        {"tab size 0 empties", "abc\t", 0, ""},
        {"long text cut at 255", std::string(300, 'x'), 8, std::string(255, 'x')},
        {"a stop past 255 ends the copy", std::string(250, 'x') + "\tyz", 8, std::string(250, 'x')},
        {"a stop at 255 is kept, then the cut", std::string(250, 'x') + "\ty", 5,
         std::string(250, 'x') + std::string(5, ' ')},
    };
    // Output ends at 255 characters. After 250 x's the size-8 stop is 256, past the limit, so the
    // copy ends there. At size 5 the stop is 255, so its blanks are kept and y is cut.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(ExpandTabs(row.text, row.size), row.expanded);
    }
}

// Hex forms are upper-case and zero-padded. RealToText right-aligns in at least width characters
// without cutting, and rounds 2.75 to 2.8 at one place.
TEST(TextHelpersTest, WritesNumbers) {
    const struct {
        const char* label;
        std::string result;
        const char* expected;
    } rows[] = {
        {"hex byte", HexByte(0xAF), "AF"},
        {"hex byte small", HexByte(0x05), "05"},
        {"hex word", HexWord(0x0A1F), "0A1F"},
        {"hex word all ones", HexWord(0xFFFF), "FFFF"},
        {"long zero", LongToText(0), "0"},
        {"long negative", LongToText(-2147483647 - 1), "-2147483648"},
        {"long positive", LongToText(65536), "65536"},
        {"real right-aligned", RealToText(3.14159, 8, 2), "    3.14"},
        {"real rounds", RealToText(2.75, 1, 1), "2.8"},
        {"real wider than its width", RealToText(-1234.5, 3, 1), "-1234.5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.result, row.expected);
    }
}

// Anything but 0-9, A-F and a-f gives -1, a high byte included.
TEST(TextHelpersTest, ReadsHexDigits) {
    const struct {
        const char* label;
        char digit;
        int value;
    } rows[] = {
        {"zero", '0', 0},     {"nine", '9', 9},     {"upper A", 'A', 10}, {"upper F", 'F', 15},
        {"lower a", 'a', 10}, {"lower f", 'f', 15}, {"past F", 'G', -1},  {"past f", 'g', -1},
        {"below 0", '/', -1}, {"past 9", ':', -1},  {"blank", ' ', -1},   {"high byte", '\xC1', -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(HexDigitValue(row.digit), row.value);
    }
}

// On failure, value holds the 1-based position of the first bad character, or one past the end
// when the text stops too soon: "-" gives 2. The text 40000 fails at its fifth digit, where it
// passes 32767.
TEST(TextHelpersTest, ReadsNumbers) {
    const struct {
        const char* label;
        const char* text;
        bool ok;
        int16_t value; // the number, or the position of the first bad character
        int32_t asLong;
    } rows[] = {
        {"plain", "250", true, 250, 250},
        {"blanks around", "  -42  ", true, -42, -42},
        {"plus sign", "+7", true, 7, 7},
        {"hexadecimal", "$1F", true, 31, 31},
        {"hexadecimal lower case", "$ff", true, 255, 255},
        {"hexadecimal bit pattern", "$FFFF", true, -1, 65535},
        {"smallest", "-32768", true, -32768, -32768},
        {"letter inside", "12a4", false, 3, 0},
        {"letter after blanks", "  x", false, 3, 0},
        {"empty", "", false, 1, 0},
        {"blanks only", "   ", false, 1, 0},
        {"sign alone", "-", false, 2, 0},
        {"dollar alone", "$", false, 2, 0},
        {"inner blank", "1 2", false, 2, 0},
        {"too big for 16 bits", "40000", false, 5, 40000},
        {"hex digit without dollar", "1F", false, 2, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // Seeded with 12345, so each row shows that value is written on success and on failure
        // alike.
        int16_t value = 12345;
        EXPECT_EQ(TextToInt(row.text, value), row.ok);
        EXPECT_EQ(value, row.value);
        // TextToLongOrZero gives 0 for bad text but reads 40000. $FFFF is a bit pattern: -1 in 16
        // bits and 65535 as a long.
        EXPECT_EQ(TextToLongOrZero(row.text), row.asLong);
    }
    // 2147483648 overflows the long and gives 0, while $FFFFFFFF is read as the bit pattern -1.
    EXPECT_EQ(TextToLongOrZero("2147483647"), 2147483647);
    EXPECT_EQ(TextToLongOrZero("2147483648"), 0);
    EXPECT_EQ(TextToLongOrZero("$FFFFFFFF"), -1);
}

} // namespace
