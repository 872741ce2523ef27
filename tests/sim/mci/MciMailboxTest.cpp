// The mailbox file format, the service's date line and the names received attachments are
// stored under.
#include "tests/sim/mci/MciScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mcitest;

namespace {

// Only the "YYYY-MM-DD HH:MM" layout, holding a real calendar date and an hour from 0 to 23, is
// converted. Anything else, including trailing text, gives an empty string. The 12-hour time maps
// 00:07 to 12:07 AM, 12:00 to 12:00 PM and 15:45 to 03:45 PM. 2000 has a 29 February because it is
// divisible by 400; 1900 has none because it is divisible by 100 but not by 400.
TEST(MciMailbox, DateLineCarriesMonthAndTimeInTheirColumns) {
    struct Row {
        const char* label;
        std::string value;
        std::string date; // columns 15 to 26, empty when the value is not converted
        std::string time; // columns 28 to 35
    };
    const Row rows[] = {
        {"afternoon", "1992-12-12 15:45", "Dec 12, 1992", "03:45 PM"},
        {"just after midnight", "2026-01-05 00:07", "Jan 05, 2026", "12:07 AM"},
        {"noon", "2000-02-29 12:00", "Feb 29, 2000", "12:00 PM"},
        {"no 29 February in 1900", "1900-02-29 10:00", "", ""},
        {"month 13", "1992-13-01 10:00", "", ""},
        {"hour 24", "1992-12-12 24:00", "", ""},
        {"another layout", "12 Dec 1992 3:45 pm", "", ""},
        {"trailing text", "1992-12-12 15:45 EST", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::string line = MciServiceDateLine(row.value);
        if (row.date.empty()) {
            EXPECT_EQ(line, "");
            continue;
        }
        // The substr offsets are zero-based: offset 14 with length 12 covers columns 15 to 26, and
        // offset 27 with length 8 covers columns 28 to 35, so the line needs at least 35
        // characters.
        ASSERT_GE(line.size(), 35u);
        EXPECT_EQ(line.substr(0, 5), "DATE:");
        EXPECT_EQ(line.substr(14, 12), row.date);
        EXPECT_EQ(line[26], ' ');
        EXPECT_EQ(line.substr(27, 8), row.time);
    }
}

TEST(MciMailbox, WeekdayOfTheDateLine) {
    // The weekday and its comma fill columns 10 to 13.
    EXPECT_EQ(MciServiceDateLine("1992-12-12 15:45").substr(9, 4), "Sat,");
    EXPECT_EQ(MciServiceDateLine("2000-03-01 08:00").substr(9, 4), "Wed,");
}

TEST(MciMailbox, AttachmentLinesAndTheirNames) {
    TempDir dir;
    WriteFile(dir / "a.bin", "AAA");
    // Outside the mailbox, and a folder of this run's own: the test may run twice at once.
    TempDir elsewhere;
    const std::string absolute = elsewhere / "mcisim-absolute-attachment.bin";
    WriteFile(absolute, "BB");
    struct Row {
        const char* label;
        std::string attachLine;
        bool valid;
        std::string name;
        std::string bytes;
    };
    // An ATTACH line gives a path and, after "|", an optional name. Without a name, the last part
    // of the path is used. A relative path is read from the mailbox folder and an absolute one as
    // it stands. A missing file or an empty path makes the whole message invalid and fills error.
    const Row rows[] = {
        {"relative path", "ATTACH: a.bin", true, "a.bin", "AAA"},
        {"key in lower case", "attach: a.bin", true, "a.bin", "AAA"},
        {"announced name", "ATTACH: a.bin|C:\\X\\REPORT.ZIP", true, "C:\\X\\REPORT.ZIP", "AAA"},
        {"absolute path", "ATTACH: " + absolute, true, "mcisim-absolute-attachment.bin", "BB"},
        {"missing file", "ATTACH: nothing.bin", false, "", ""},
        {"no path", "ATTACH: |NAME", false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MciMessage message;
        std::string error;
        const std::string content = "TO: *Ann\r\n" + row.attachLine + "\r\nFROM: Joe\r\n\r\nHi\r\n";
        EXPECT_EQ(ParseMailboxMessage(content, dir.Path(), message, error), row.valid);
        if (!row.valid) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // The ATTACH line is taken out of the envelope: only the TO and FROM lines remain there.
        EXPECT_EQ(message.envelope, (std::vector<std::string>{"TO: *Ann", "FROM: Joe"}));
        EXPECT_EQ(message.text, std::vector<std::string>{"Hi"});
        ASSERT_EQ(message.attachments.size(), 1u);
        EXPECT_EQ(message.attachments[0].name, row.name);
        EXPECT_EQ(message.attachments[0].bytes, row.bytes);
    }
}

TEST(MciMailbox, HeaderAndTextSplit) {
    struct Row {
        const char* label;
        std::string content;
        std::vector<std::string> envelope;
        std::vector<std::string> text;
    };
    // The envelope ends at the first empty line, with LF or CR LF line ends. Later empty lines
    // stay in the text, and so does a last line with no line end. Lines indented with blanks stay
    // as their own envelope lines. With no empty line, everything is envelope and the text is
    // empty.
    const Row rows[] = {
        {"LF line ends",
         "TO: a\nSUBJECT: s\n\none\ntwo\n",
         {"TO: a", "SUBJECT: s"},
         {"one", "two"}},
        {"CR LF and an empty text line",
         "TO: a\r\n\r\none\r\n\r\nthree",
         {"TO: a"},
         {"one", "", "three"}},
        {"continuation lines kept",
         "FROM: Joe\n      Acme\n\nx\n",
         {"FROM: Joe", "      Acme"},
         {"x"}},
        {"no empty line: all envelope", "TO: a\nFROM: b\n", {"TO: a", "FROM: b"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MciMessage message;
        std::string error;
        // The folder is never read here because no row carries an ATTACH line.
        ASSERT_TRUE(ParseMailboxMessage(row.content, "/nonexistent", message, error));
        EXPECT_EQ(message.envelope, row.envelope);
        EXPECT_EQ(message.text, row.text);
    }
}

TEST(MciMailbox, StoredAttachmentNamesStayInTheFolder) {
    struct Row {
        const char* label;
        std::string announced;
        std::string stored;
    };
    // Only the part after the last "/", "\" or drive colon is kept. ".." and empty names become
    // UNNAMED. Blanks and control characters each become "_". The result is cut to 64 characters.
    const Row rows[] = {
        {"plain name", "REPORT.ZIP", "REPORT.ZIP"},
        {"DOS path", "C:\\X\\REPORT.ZIP", "REPORT.ZIP"},
        {"drive only", "C:REPORT.ZIP", "REPORT.ZIP"},
        {"climbing", "../../etc/passwd", "passwd"},
        {"dot dot", "..", "UNNAMED"},
        {"empty", "", "UNNAMED"},
        {"blanks and controls", std::string("A B\x01.TXT"), "A_B_.TXT"},
        {"very long", std::string(300, 'N'), std::string(64, 'N')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(MciSafeName(row.announced), row.stored);
    }
}

} // namespace
