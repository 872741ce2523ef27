#include "session/MepWire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct EscapeCase {
    const char* label;
    std::string bytes;
    std::string escaped;
};

TEST(MepWire, EscapesEveryByteClass) {
    const std::vector<EscapeCase> cases = {
        {"control characters", std::string("\x00\x01\x1F", 3), "%00%01%1F"},
        {"CR LF", "\r\n", "%0D%0A"},
        {"blank to dollar travel as they are", " !\"#$", " !\"#$"},
        {"percent", "%", "%25"},
        {"ampersand to closing parenthesis", "&'()", "&'()"},
        {"asterisk", "*", "%2A"},
        {"plus to period", "+,-.", "+,-."},
        {"slash", "/", "%2F"},
        {"digits, letters, tilde", "09AZaz~", "09AZaz~"},
        {"delete", "\x7F", "%7F"},
        {"high bytes", "\x80\xAB\xFF", "%80%AB%FF"},
        {"mixed line", "a/b*c%d", "a%2Fb%2Ac%25d"},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(MepEscape(c.bytes), c.escaped) << c.label;
        EXPECT_EQ(MepUnescape(c.escaped, MepLineEnd::Omit), c.bytes) << c.label;
    }
}

TEST(MepWire, EveryByteSurvivesEscapingAndLeavesOnlySafeCharacters) {
    for (int b = 0; b < 256; b++) {
        const std::string byte(1, static_cast<char>(b));
        const std::string escaped = MepEscape(byte);
        for (const char c : escaped) {
            const auto u = static_cast<uint8_t>(c);
            EXPECT_TRUE(u >= 0x20 && u <= 0x7E && u != '*' && u != '/') << "byte " << b;
        }
        EXPECT_EQ(MepUnescape(escaped, MepLineEnd::Omit), byte) << "byte " << b;
    }
}

struct UnescapeCase {
    const char* label;
    std::string line;
    MepLineEnd end;
    std::string bytes;
};

TEST(MepWire, UnescapesLinesAndTheirEnds) {
    const std::vector<UnescapeCase> cases = {
        {"CR LF inside a line", "one%0D%0Atwo", MepLineEnd::Omit, "one\r\ntwo"},
        {"lower-case digits", "%1a%ff%0d", MepLineEnd::Omit, "\x1A\xFF\r"},
        {"line end added", "abc", MepLineEnd::Add, "abc\r\n"},
        {"trailing percent: the line goes on", "abc%", MepLineEnd::Add, "abc"},
        {"trailing percent without a wanted end", "abc%", MepLineEnd::Omit, "abc"},
        {"escape just before the continuation", "%41%", MepLineEnd::Add, "A"},
        {"percent without digits kept", "50%xy", MepLineEnd::Omit, "50%xy"},
        {"one digit only kept", "a%4", MepLineEnd::Omit, "a%4"},
        {"empty line with end", "", MepLineEnd::Add, "\r\n"},
    };
    for (const UnescapeCase& c : cases) {
        EXPECT_EQ(MepUnescape(c.line, c.end), c.bytes) << c.label;
    }
}

TEST(MepWire, SimpleCommandLinesCarryTheSumOfSlashWordAndAsterisk) {
    // '/' 47 + 'S' 83 + 'E' 69 + 'N' 78 + 'D' 68 + '*' 42 = 387 = 0183h.
    EXPECT_EQ(MepSimpleCommandLine("SEND"), "/SEND*0183\r\n");
    // '/' 47 + 'T' 84 + 'U' 85 + 'R' 82 + 'N' 78 + '*' 42 = 418 = 01A2h.
    EXPECT_EQ(MepSimpleCommandLine("TURN"), "/TURN*01A2\r\n");
}

TEST(MepWire, SimpleCommandsAreExactlyTheSix) {
    for (const char* word : {"CREATE", "SEND", "TERM", "BUSY", "SCAN", "TURN"}) {
        EXPECT_TRUE(IsMepSimpleCommand(word)) << word;
    }
    for (const char* word : {"ENV", "TEXT", "REPLY", "RESET", "COMMENT", "HDR", "send", ""}) {
        EXPECT_FALSE(IsMepSimpleCommand(word)) << word;
    }
}

TEST(MepWire, WordsAreSeparatedByBlankAsteriskSlashAndColon) {
    const std::string line = "/TEXT BINARY:report.zip";
    EXPECT_EQ(MepWord(1, line), "TEXT");
    EXPECT_EQ(MepWord(2, line), "BINARY");
    EXPECT_EQ(MepWord(3, line), "report.zip");
    EXPECT_EQ(MepWord(3, "/END  ENV**1a2B"), "1a2B");
    EXPECT_EQ(MepWord(4, "/END ENV*1A2B"), "");
}

struct ReaderCase {
    const char* label;
    MepLineReader::Summing summing;
    std::string bytes;
    std::string text;
    std::string summed; // the bytes the checksum covers
};

TEST(MepWire, LineReaderKeepsPrintablesAndSumsFromSlashToAsterisk) {
    const std::vector<ReaderCase> cases = {
        {"command line: the sum starts at the slash", MepLineReader::Summing::Off, "xx/ENV\r\n",
         "xx/ENV", "/ENV\r\n"},
        {"end line: the sum stops after the asterisk", MepLineReader::Summing::On,
         "/END ENV*12AB\r\n", "/END ENV*12AB", "/END ENV*"},
        {"data line summed whole", MepLineReader::Summing::On, "a%2Fb\r\n", "a%2Fb", "a%2Fb\r\n"},
        {"text before a command line is not summed", MepLineReader::Summing::Off, "Welcome\r\n",
         "Welcome", ""},
        {"control and high bytes dropped but summed", MepLineReader::Summing::On, "a\x07\x85z\r\n",
         "az", "a\x07\x85z\r\n"},
        {"simple command", MepLineReader::Summing::Off, "/SEND*0183\r\n", "/SEND*0183", "/SEND*"},
    };
    for (const ReaderCase& c : cases) {
        MepLineReader reader;
        reader.Start(c.summing);
        uint16_t sum = 0;
        std::size_t taken = 0;
        bool ended = false;
        for (const char byte : c.bytes) {
            taken++;
            if (reader.Push(static_cast<uint8_t>(byte), sum)) {
                ended = true;
                break;
            }
        }
        EXPECT_TRUE(ended) << c.label;
        EXPECT_EQ(taken, c.bytes.size()) << c.label;
        EXPECT_EQ(reader.Text(), c.text) << c.label;
        uint16_t expected = 0;
        for (const char byte : c.summed) {
            expected = static_cast<uint16_t>(expected + static_cast<uint8_t>(byte));
        }
        EXPECT_EQ(sum, expected) << c.label;
    }
}

TEST(MepWire, LineReaderCutsLongLines) {
    MepLineReader reader;
    reader.Start(MepLineReader::Summing::Off);
    uint16_t sum = 0;
    for (int i = 0; i < 300; i++) {
        EXPECT_FALSE(reader.Push('x', sum));
    }
    EXPECT_TRUE(reader.Push('\n', sum));
    EXPECT_EQ(reader.Text().size(), MepLineCapacity);
}

} // namespace
