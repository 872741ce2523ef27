// Folder support objects: byte array, line list and its line store, the memory failure rule,
// the buffered text file's line reading and positioning, and header-line parsing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder/ByteArray.h"
#include "folder/HeaderLine.h"
#include "folder/HeapRule.h"
#include "folder/LineList.h"
#include "folder/LineStore.h"
#include "folder/TextFile.h"
#include "tests/folder/FolderFixture.h"

namespace {

// The expected limits fit growth to the larger of index plus one and limit plus step: 250 needs
// more than 100 + 100, so the limit becomes 251, while 251 is covered by 251 + 100 = 351.
TEST(ByteArrayTest, PutBeyondLimitGrowsAndKeepsOldBytes) {
    uint8_t* bytes = nullptr;
    ByteArray store;
    // Create hands the block back through bytes, and the test keeps reading that same pointer
    // after growth, so growing must update it.
    ASSERT_TRUE(store.Create(100, 100, bytes));
    for (int i = 0; i < 100; ++i) {
        store.Put(uint16_t(i), uint8_t(i + 1));
    }
    store.Put(250, 7);
    EXPECT_EQ(store.Limit(), 251);
    EXPECT_EQ(bytes[250], 7);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(bytes[i], uint8_t(i + 1)) << "byte " << i;
    }
    store.Put(251, 9); // one past: grows by the step, not by one
    EXPECT_EQ(store.Limit(), 351);
}

// With a step of 0 the array cannot grow: a Put at the limit changes neither the limit nor the
// block, and Grow reports false.
TEST(ByteArrayTest, WithoutGrowthPutBeyondLimitIsIgnored) {
    uint8_t* bytes = nullptr;
    ByteArray store;
    ASSERT_TRUE(store.Create(10, 0, bytes));
    uint8_t* before = bytes;
    store.Put(10, 5);
    EXPECT_EQ(store.Limit(), 10);
    EXPECT_EQ(bytes, before);
    EXPECT_FALSE(store.Grow(10));
}

// Remove(1) shifts bytes 2 to 4 down one place; only the first four bytes are part of the
// expectation.
TEST(ByteArrayTest, RemoveMovesLaterBytesDown) {
    uint8_t* bytes = nullptr;
    ByteArray store;
    ASSERT_TRUE(store.Create(5, 5, bytes));
    for (int i = 0; i < 5; ++i) {
        store.Put(uint16_t(i), uint8_t(10 + i));
    }
    store.Remove(1);
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 4)), (std::vector<uint8_t>{10, 12, 13, 14}));
}

// ScopedHeapLimit(0) refuses every block while in scope: creation then fails and leaves bytes
// null, and a refused growth keeps the old block, its limit of 4 and its contents.
TEST(ByteArrayTest, RefusedMemoryFailsCreationAndKeepsOldBlockOnGrowth) {
    uint8_t* bytes = nullptr;
    ByteArray store;
    {
        ScopedHeapLimit none(0);
        EXPECT_FALSE(store.Create(100, 100, bytes));
        EXPECT_EQ(bytes, nullptr);
    }
    ASSERT_TRUE(store.Create(4, 4, bytes));
    store.Put(3, 42);
    uint8_t* before = bytes;
    {
        ScopedHeapLimit none(0);
        store.Put(8, 1);
    }
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(store.Limit(), 4);
    EXPECT_EQ(bytes[3], 42);
}

// Only the trailing empty lines go; the blank between "a" and "b" stays, and the two dropped lines
// are counted in TrimmedBlankLines.
TEST(LineListTest, TrimBlankTailKeepsTextAndCountsRemovedLines) {
    LineList lines(50, 50);
    for (const char* text : {"a", "", "b", "", ""}) {
        lines.AddLine(text);
    }
    lines.TrimBlankTail();
    ASSERT_EQ(lines.LineCount(), 3);
    EXPECT_EQ(lines.GetLine(0), "a");
    EXPECT_EQ(lines.GetLine(1), "");
    EXPECT_EQ(lines.GetLine(2), "b");
    EXPECT_EQ(lines.TrimmedBlankLines, 2);
}

// MaxLines is expected to be 16380; the extra line is dropped without error, and index 16380 then
// reads as empty like any index out of range.
TEST(LineListTest, HoldsAtMost16380LinesAndIgnoresFurtherOnes) {
    LineList lines(50, 50);
    for (int i = 0; i < MaxLines; ++i) {
        lines.AddLine(std::to_string(i));
    }
    lines.AddLine("one too many");
    EXPECT_EQ(lines.LineCount(), 16380);
    EXPECT_EQ(lines.GetLine(16379), "16379");
    EXPECT_EQ(lines.GetLine(16380), "");
}

// A 300-character line is kept as its first 255 characters; index 1 (past the end) and -1 both
// read as empty.
TEST(LineListTest, LinesAreCutTo255AndOutOfRangeGivesEmpty) {
    LineList lines(2, 2);
    lines.AddLine(std::string(300, 'x'));
    EXPECT_EQ(lines.GetLine(0), std::string(255, 'x'));
    EXPECT_EQ(lines.GetLine(1), "");
    EXPECT_EQ(lines.GetLine(-1), "");
}

// A line store that records what it hands out and gets back.
struct CountingStore {
    // Running totals of bytes handed out and given back; they are static because the store is
    // installed as plain function pointers with no object.
    static inline long allocated = 0;
    static inline long released = 0;
    // When set, Allocate fails without touching handle, standing for a refused block.
    static inline bool refuse = false;
    static bool Allocate(LineHandle& handle, uint16_t size) {
        if (refuse) {
            return false;
        }
        allocated += size;
        handle = new uint8_t[size];
        return true;
    }
    static void Release(LineHandle& handle, uint16_t size) {
        released += size;
        delete[] static_cast<uint8_t*>(handle);
        handle = nullptr;
    }
};

// Each line's block is its text length plus a length byte and an attribute byte: "abc" takes 5 and
// "" takes 2. A refused block adds no line; TrimBlankTail gives back the empty line's 2 bytes, and
// destroying the list returns the other 5, for 7 in all.
TEST(LineListTest, BlocksComeFromTheInstalledStoreAndReleaseTheirSize) {
    CountingStore::allocated = CountingStore::released = 0;
    CountingStore::refuse = false;
    CurrentLineStore().allocate = CountingStore::Allocate;
    CurrentLineStore().release = CountingStore::Release;
    {
        LineList lines(4, 4);
        lines.AddLine("abc"); // 3 + length byte + attribute byte
        lines.AddLine("");
        EXPECT_EQ(CountingStore::allocated, 5 + 2);
        CountingStore::refuse = true;
        lines.AddLine("refused");
        EXPECT_EQ(lines.LineCount(), 2);
        lines.TrimBlankTail();
        EXPECT_EQ(CountingStore::released, 2);
    }
    EXPECT_EQ(CountingStore::released, 7);
}

// MemoryRefused starts false and turns true once a line cannot get its block; the heap rule's
// refusal tally rises too.
TEST(LineListTest, RefusedMemoryAppendsNothing) {
    LineList lines(1, 1);
    lines.AddLine("kept");
    ScopedHeapLimit none(0);
    EXPECT_FALSE(lines.MemoryRefused());
    lines.AddLine("refused"); // no block for the line
    EXPECT_EQ(lines.LineCount(), 1);
    EXPECT_TRUE(lines.MemoryRefused());
    EXPECT_GT(HeapRule().refused, 0u);
}

// With one grant the line's block is given but enlarging the full one-entry list is refused, so
// "second" is not added; once the limit is gone, "third" lands at index 1 as if "second" had never
// been tried.
TEST(LineListTest, RefusedListGrowthReleasesTheLineBlock) {
    LineList lines(1, 1);
    lines.AddLine("first");
    {
        ScopedHeapLimit oneBlock(1); // the line's block, but not the bigger list
        lines.AddLine("second");
    }
    EXPECT_EQ(lines.LineCount(), 1);
    EXPECT_TRUE(lines.MemoryRefused());
    lines.AddLine("third");
    EXPECT_EQ(lines.GetLine(1), "third");
}

// One header-line input and its expected outcome; key and value are compared only when isHeader is
// true.
struct HeaderCase {
    const char* label;
    const char* line;
    bool isHeader;
    const char* key;
    const char* value;
};

// The table expects the key to be the text before the first colon, blanks trimmed, upper-cased and
// cut to 20 characters, and the value to be the rest with blanks trimmed; tabs count as text, and
// a line without a colon is not a header.
TEST(HeaderLineTest, SplitsAtFirstColonTrimsAndUpperCasesTheKey) {
    const HeaderCase cases[] = {
        {"plain", "BBS: CIS", true, "BBS", "CIS"},
        {"blanks and case around key", "  subject :  Hello there  ", true, "SUBJECT",
         "Hello there"},
        {"second colon stays in value", "Subject: Re: lunch", true, "SUBJECT", "Re: lunch"},
        {"no blank after colon", "Routed-to:MCI", true, "ROUTED-TO", "MCI"},
        {"empty value", "From: ", true, "FROM", ""},
        {"tabs are not blanks", "\tTo:\tann\t", true, "\tTO", "\tann\t"},
        {"long key cut to 20", "abcdefghijklmnopqrstuvwxyz: v", true, "ABCDEFGHIJKLMNOPQRST", "v"},
        {"empty line", "", false, "", ""},
        {"no colon", "just text", false, "", ""},
    };
    for (const HeaderCase& c : cases) {
        // Both start as "unchanged" so the test can see that a non-header line leaves the key as
        // it was.
        std::string key = "unchanged";
        std::string value = "unchanged";
        EXPECT_EQ(HeaderLine(c.line, key, value), c.isHeader) << c.label;
        if (c.isHeader) {
            EXPECT_EQ(key, c.key) << c.label;
            EXPECT_EQ(value, c.value) << c.label;
        } else {
            EXPECT_EQ(key, "unchanged") << c.label;
        }
    }
}

// Fields count from 1 over commas, skipping empty ones: in ",, 12 , Name ," field 1 is "12" and
// field 2 "Name". A field past the end gives "", field 0 the whole text; "12x" is not a number, so
// 0; HeaderLetter upper-cases the field's first character, or gives '\0' for an empty field.
TEST(HeaderLineTest, FieldsNumbersAndLetters) {
    EXPECT_EQ(HeaderField(",, 12 , Name ,", 1), "12");
    EXPECT_EQ(HeaderField(",, 12 , Name ,", 2), "Name");
    EXPECT_EQ(HeaderField("12,Name", 3), "");
    EXPECT_EQ(HeaderField("a, b", 0), "a, b");
    EXPECT_EQ(HeaderNumber("-42,x", 1), -42);
    EXPECT_EQ(HeaderNumber("12x", 1), 0);
    EXPECT_EQ(HeaderLetter("yes", 1), 'Y');
    EXPECT_EQ(HeaderLetter("", 1), '\0');
}

class TextFileTest : public ScratchDrive {};

// CR LF and a lone CR end a line, a lone LF does not; an empty line stays; a 300-character line
// reads as its first 255 and the rest is not carried into the next line; Ctrl-Z ends the file, so
// "after end" is never read.
TEST_F(TextFileTest, LineEndsCtrlZAndLongLines) {
    WriteHost("T.TXT", "one\r\ntwo\rthree\nstill three\r\n\r\n" + std::string(300, 'x') +
                           "\r\nlast\x1A"
                           "after end\r\n");
    TextFile file;
    ASSERT_EQ(file.Reset("T.TXT"), 0);
    std::vector<std::string> lines;
    std::string line;
    while (!file.AtEof()) {
        ASSERT_TRUE(file.ReadLine(line));
        lines.push_back(line);
    }
    const std::vector<std::string> expected = {
        "one", "two", "three\nstill three", "", std::string(255, 'x'), "last"};
    EXPECT_EQ(lines, expected);
}

// "first line" is 10 characters plus CR LF, so the second line starts at 12; "second" ends at 12 +
// 6 + 2 = 20; the file is 12 + 8 + 7 = 27 bytes.
TEST_F(TextFileTest, PositionAfterLineIsStartPlusLengthPlusTwo) {
    WriteHost("T.TXT", "first line\r\nsecond\r\nthird\r\n");
    TextFile file;
    ASSERT_EQ(file.Reset("T.TXT"), 0);
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    const int32_t q = TextPosition(file);
    EXPECT_EQ(q, 12);
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(TextPosition(file), q + int32_t(line.size()) + 2);
    EXPECT_EQ(TextSize(file), 27);
    EXPECT_EQ(TextPosition(file), q + 8); // TextSize leaves the position alone
}

// After two lines the position is 13, with the whole file in the buffer; offset 7 is where "beta"
// starts.
TEST_F(TextFileTest, SeekInsideBufferNeedsNoRead) {
    WriteHost("T.TXT", "alpha\r\nbeta\r\ngamma\r\n");
    TextFile file;
    ASSERT_EQ(file.Reset("T.TXT"), 0);
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    ASSERT_TRUE(file.ReadLine(line));
    // Any further read of the file would fail: the seek must be served from the buffer.
    TextFaults().readsLeft = 0;
    ASSERT_TRUE(SeekText(file, 7));
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "beta");
    EXPECT_EQ(file.Error(), 0);
}

TEST_F(TextFileTest, SeekOutsideBufferRefills) {
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        bytes += "line " + std::to_string(i) + "\r\n";
    }
    WriteHost("T.TXT", bytes);
    TextFile file;
    ASSERT_EQ(file.Reset("T.TXT"), 0); // 128-byte buffer
    const int32_t at = int32_t(bytes.find("line 90"));
    ASSERT_TRUE(SeekText(file, at));
    std::string line;
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "line 90");
    ASSERT_TRUE(SeekText(file, 0));
    ASSERT_TRUE(file.ReadLine(line));
    EXPECT_EQ(line, "line 0");
}

// A file never opened gives -1 for position and size and refuses seeks; an output file reports
// where it writes (3 + CR LF = 5) but refuses to seek, and the refusal leaves the position at 5.
TEST_F(TextFileTest, PositioningRulesForOutputAndClosedFiles) {
    TextFile file;
    EXPECT_EQ(TextPosition(file), -1);
    EXPECT_EQ(TextSize(file), -1);
    EXPECT_FALSE(SeekText(file, 0));
    ASSERT_EQ(file.Rewrite("OUT.TXT"), 0);
    ASSERT_TRUE(file.WriteLine("abc"));
    EXPECT_EQ(TextPosition(file), 5);
    EXPECT_FALSE(SeekText(file, 0));
    EXPECT_EQ(TextPosition(file), 5);
    ASSERT_EQ(file.Close(), 0);
    EXPECT_EQ(ReadHost("OUT.TXT"), "abc\r\n");
}

// Append drops a trailing Ctrl-Z before writing; EndsInsideLine is true only when text follows the
// last line end, and that text gets no line end of its own, so "a" becomes "ab\r\n".
TEST_F(TextFileTest, AppendOverwritesTrailingCtrlZAndNotesAnOpenLastLine) {
    struct Case {
        const char* label;
        std::string before;
        bool insideLine;
        std::string after;
    };
    const Case cases[] = {
        {"ends with CR LF", "a\r\n", false, "a\r\nb\r\n"},
        {"ends with Ctrl-Z", "a\r\n\x1A", false, "a\r\nb\r\n"},
        {"ends inside a line", "a", true, "ab\r\n"},
        {"empty", "", false, "b\r\n"},
    };
    for (const Case& c : cases) {
        WriteHost("A.TXT", c.before);
        TextFile file;
        ASSERT_EQ(file.Append("A.TXT"), 0) << c.label;
        EXPECT_EQ(file.EndsInsideLine(), c.insideLine) << c.label;
        file.WriteLine("b");
        ASSERT_EQ(file.Close(), 0) << c.label;
        EXPECT_EQ(ReadHost("A.TXT"), c.after) << c.label;
    }
}

// With three bytes allowed only "hel" reaches the file; the fault is reported by Close as
// DosErrDiskWrite and is still visible afterwards through IoFailed and LastIoError.
TEST_F(TextFileTest, InjectedWriteFailureIsReportedAndSticks) {
    TextFile file;
    ASSERT_EQ(file.Rewrite("W.TXT"), 0);
    TextFaults().writeBytesLeft = 3;
    file.WriteLine("hello");
    EXPECT_EQ(file.Close(), DosErrDiskWrite);
    EXPECT_TRUE(IoFailed());
    EXPECT_EQ(LastIoError(), DosErrDiskWrite);
    EXPECT_EQ(ReadHost("W.TXT"), "hel");
}

} // namespace
