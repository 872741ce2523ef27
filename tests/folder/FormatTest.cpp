// The folder file format: exact bytes of written records, what the reader makes of header
// lines, flags and bodies, what the index scan counts, and what compaction keeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "folder/FolderFormat.h"
#include "folder/MessageFolder.h"
#include "tests/folder/FolderFixture.h"
#include "util/DatePicture.h"

namespace {

// Every line, the last one included, gets its own CR LF, so an empty vector gives an empty string
// and {"a", ""} gives "a\r\n\r\n", the usual end of a header or of a record.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        bytes += line + "\r\n";
    }
    return bytes;
}

// A creator line and an empty line, written ahead of the first marker; the reader skips everything
// before a marker, so this text never shows up as a record.
const std::string Preamble = "Zebulon Message Folder File - Created on 1993-07-19\r\n\r\n";

// Each case writes its own file under a fixed name, often F.IN, and every WriteHost replaces the
// whole file, so the loops below start each case from a known state.
class FormatTest : public ScratchDrive {
  protected:
    // A folder file holding the preamble and one record with the given header lines and body.
    void WriteOneRecord(const std::vector<std::string>& header,
                        const std::vector<std::string>& body = {"text"}) {
        // A record is laid out as the marker line, then the header lines, then an empty line that
        // ends the header, then the body, then one empty closing line. For {"BBS: X"} with the
        // default body this gives "|ZEB$SOM|\r\nBBS: X\r\n\r\ntext\r\n\r\n".
        std::vector<std::string> lines = {"|ZEB$SOM|"};
        lines.insert(lines.end(), header.begin(), header.end());
        lines.push_back("");
        lines.insert(lines.end(), body.begin(), body.end());
        lines.push_back("");
        WriteHost("F.IN", Preamble + Crlf(lines));
    }

    // Checks use EXPECT rather than ASSERT because gtest's ASSERT macros can only stop a function
    // that returns void. A failed open returns nullptr, and the caller's ASSERT_TRUE on the result
    // then ends the case.
    FolderMessagePtr ReadOnly(uint16_t expectedCount = 1) {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
        EXPECT_TRUE(folder);
        if (!folder) {
            return nullptr;
        }
        EXPECT_EQ(folder->Count, expectedCount);
        return folder->ReadMessage(0);
    }
};

// Three records go through WriteRecord into one file, and the bytes are compared in full with a
// stored golden file. One sets every header field, one keeps the default header, and one pushes
// numbers and date and time to their limits.
TEST_F(FormatTest, WrittenRecordsMatchTheGoldenBytes) {
    FolderMessage full;
    MessageHeader& h = full.Header;
    h.BBS = "CIS";
    h.Conference = 12;
    h.ConferenceName = "Mail";
    h.Number = 1234;
    h.ReplyTo = -5;
    h.Options = OptionPrivate;
    h.Date = MakeDate(19, 7, 1993);
    h.Time = MakeTime(22, 5, 0);
    h.AttachName = "REPORT.TXT";
    h.AttachPath = "C:\\MAIL\\REPORT.TXT";
    h.From = "Ann Smith";
    h.To = "Bob, Jones";
    h.Subject = "Lunch";
    h.RoutedTo = "MCI";
    // The tab, the marker as a text line and the trailing empty line check how the writer handles
    // each of them in the golden bytes.
    for (const char* line : {"Hello Bob,", "\tindented", "|ZEB$SOM|", ""}) {
        full.AddLine(line);
    }
    FolderMessage empty;
    FolderMessage extremes;
    extremes.Header.BBS = "MCI";
    // 65535 is the largest value in 16 bits, and the message and reply numbers sit at the two
    // int32 limits.
    extremes.Header.Conference = 65535;
    extremes.Header.Number = INT32_MIN;
    extremes.Header.ReplyTo = INT32_MAX;
    extremes.Header.Options = OptionReceipt;
    extremes.Header.Date = NoDate;
    extremes.Header.Time = NoTime;
    extremes.AddLine("only line");

    TextFile file;
    ASSERT_EQ(file.Rewrite("G.TXT"), 0);
    ASSERT_TRUE(WriteRecord(file, full.Header, full, FlagRead | FlagKeep));
    ASSERT_TRUE(WriteRecord(file, empty.Header, empty, 0));
    // 0x7F sets all seven flag bits, which FlagWordsReadAndWrittenBack spells out as seven words.
    ASSERT_TRUE(WriteRecord(file, extremes.Header, extremes, 0x7F));
    ASSERT_EQ(file.Close(), 0);

    // Binary mode keeps the golden file's CR LF pairs exactly as stored on every platform.
    std::ifstream golden(std::string(CORVID_SOURCE_DIR) + "/tests/folder/data/record.golden",
                         std::ios::binary);
    ASSERT_TRUE(golden);
    const std::string expected((std::istreambuf_iterator<char>(golden)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(ReadHost("G.TXT"), expected);
}

// Both messages are added to a folder that the inner block closes, and they are then read through
// a new open, so every value checked here has passed through the file.
TEST_F(FormatTest, TwoMessagesRoundTripEveryHeaderField) {
    std::vector<FolderMessage*> written;
    FolderMessage first;
    first.Header.BBS = "CIS";
    first.Header.Conference = 7;
    first.Header.ConferenceName = "Mailbox";
    first.Header.Number = 42;
    first.Header.ReplyTo = 41;
    first.Header.Options = OptionPrivate | OptionReceipt;
    first.Header.Date = MakeDate(29, 2, 2000);
    first.Header.Time = MakeTime(23, 59, 0);
    first.Header.AttachName = "A.ZIP";
    first.Header.AttachPath = "C:\\A.ZIP";
    first.Header.From = "Ann, the sender";
    first.Header.To = "Bob";
    first.Header.Subject = "Numbers: 1, 2";
    first.Header.RoutedTo = "MCI";
    // The empty line between "\tb" and "c" stays as text, while the two empty lines at the end are
    // trimmed and counted.
    for (const char* line : {"a", "\tb", "", "c", "", ""}) {
        first.AddLine(line);
    }
    FolderMessage second;
    second.Header.BBS = "MCIMAIL";
    second.Header.Number = -1;
    // The second message sets only a few fields, so the blank defaults are checked too. This date
    // is read back as 0, the same value a record with no Date line gets.
    second.Header.Date = MakeDate(1, 1, 1900);
    second.AddLine("second text");
    {
        MessageFolderPtr folder = OpenFolder("RT.IN", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        ASSERT_TRUE(folder->AddMessage(first, FlagSent | FlagHold, AttachmentCopy::Keep));
        ASSERT_TRUE(folder->AddMessage(second, 0, AttachmentCopy::Keep));
    }
    MessageFolderPtr folder = OpenFolder("RT.IN", WhenEmpty::Keep);
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->Count, 2);
    FolderMessagePtr a = folder->ReadMessage(0);
    FolderMessagePtr b = folder->ReadMessage(1);
    ASSERT_TRUE(a && b);
    // All the string fields go into one table, so a failure names its field through the label.
    for (auto [label, got, want] : std::vector<std::tuple<const char*, std::string, std::string>>{
             {"BBS", a->Header.BBS, "CIS"},
             {"ConferenceName", a->Header.ConferenceName, "Mailbox"},
             {"AttachName", a->Header.AttachName, "A.ZIP"},
             {"AttachPath", a->Header.AttachPath, "C:\\A.ZIP"},
             {"From", a->Header.From, "Ann, the sender"},
             {"To", a->Header.To, "Bob"},
             {"Subject", a->Header.Subject, "Numbers: 1, 2"},
             {"RoutedTo", a->Header.RoutedTo, "MCI"},
             {"second BBS", b->Header.BBS, "MCIMAIL"},
             {"second no attachment", b->Header.AttachPath, ""},
             {"second no routing", b->Header.RoutedTo, ""},
         }) {
        EXPECT_EQ(got, want) << label;
    }
    // The numbers are widened to long so that 16-bit, 32-bit and flag values fit in one table.
    for (auto [label, got, want] : std::vector<std::tuple<const char*, long, long>>{
             {"Conference", a->Header.Conference, 7},
             {"Number", a->Header.Number, 42},
             {"ReplyTo", a->Header.ReplyTo, 41},
             {"Options", a->Header.Options, OptionPrivate | OptionReceipt},
             {"Date", a->Header.Date, MakeDate(29, 2, 2000)},
             {"Time", a->Header.Time, MakeTime(23, 59, 0)},
             {"flags", folder->GetFlags(0), FlagSent | FlagHold},
             {"second Number", b->Header.Number, -1},
             {"second Date", b->Header.Date, 0},
             {"second Options", b->Header.Options, 0},
             {"second flags", folder->GetFlags(1), 0},
         }) {
        EXPECT_EQ(got, want) << label;
    }
    ASSERT_EQ(a->LineCount(), 4);
    EXPECT_EQ(a->GetLine(1), "        b"); // tab expanded
    EXPECT_EQ(a->GetLine(3), "c");
    // The two empty text lines and the record's closing line: a body runs to the next marker.
    EXPECT_EQ(a->TrimmedBlankLines, 3);
    EXPECT_EQ(b->GetLine(0), "second text");
    EXPECT_EQ(b->TrimmedBlankLines, 0); // the file's last line is never part of a body
}

// field turns the part of the header under test into text. Joining two fields with "|" lets one
// case check a pair, such as number and name, or date and time.
struct HeaderReadCase {
    const char* label;
    std::vector<std::string> header;
    std::function<std::string(const MessageHeader&)> field;
    std::string expected;
};

TEST_F(FormatTest, HeaderLinesAsTheReaderSeesThem) {
    auto subject = [](const MessageHeader& h) { return h.Subject; };
    auto routed = [](const MessageHeader& h) { return h.RoutedTo; };
    auto options = [](const MessageHeader& h) { return std::to_string(h.Options); };
    auto conference = [](const MessageHeader& h) {
        return std::to_string(h.Conference) + "|" + h.ConferenceName;
    };
    auto date = [](const MessageHeader& h) {
        return std::to_string(h.Date) + "|" + std::to_string(h.Time);
    };
    auto bbs = [](const MessageHeader& h) { return h.BBS; };
    auto attach = [](const MessageHeader& h) { return h.AttachName + "|" + h.AttachPath; };
    auto number = [](const MessageHeader& h) { return std::to_string(h.Number); };
    // A few worked numbers: 70000 kept in 16 bits is 70000 - 65536 = 4464, and 22:05 is read as
    // 22*3600 + 5*60 = 79500. Private sets option 1, Receipt sets option 4, and a later line
    // overwrites an earlier one. Keys ignore case and the blanks around them, values lose their
    // outer blanks, over-long names are cut to a fixed width, and a number with trailing junk
    // reads as 0.
    const HeaderReadCase cases[] = {
        {"key case and blanks", {"BBS: X", "  subject :  padded value  "}, subject, "padded value"},
        {"routed-to with blank", {"BBS: X", "Routed-to: MCI"}, routed, "MCI"},
        {"routed-to without blank", {"BBS: X", "Routed-to:MCI"}, routed, "MCI"},
        {"private y", {"BBS: X", "Private: y"}, options, "1"},
        {"private Yes", {"BBS: X", "Private: Yes"}, options, "1"},
        {"private No", {"BBS: X", "Private: No"}, options, "0"},
        {"private empty", {"BBS: X", "Private: "}, options, "0"},
        {"receipt YES", {"BBS: X", "Receipt: YES"}, options, "4"},
        {"later line wins", {"BBS: X", "Private: YES", "Private: No"}, options, "0"},
        {"conference 70000 is held in 16 bits",
         {"BBS: X", "Conference: 70000,Big"},
         conference,
         "4464|Big"},
        {"conference name cut to 13",
         {"BBS: X", "Conference: 1,ABCDEFGHIJKLMNOP"},
         conference,
         "1|ABCDEFGHIJKLM"},
        {"bbs cut to 8", {"BBS: ABCDEFGHIJ"}, bbs, "ABCDEFGH"},
        {"attach name cut to 12",
         {"BBS: X", "Attach: ABCDEFGHIJKLMN.TXT , C:\\X.TXT"},
         attach,
         "ABCDEFGHIJKL|C:\\X.TXT"},
        {"date and time", {"BBS: X", "Date: 1993-07-19,22:05"}, date, "34167|79500"},
        {"blank date and time", {"BBS: X", "Date:     -  -  ,  :  "}, date, "65535|-1"},
        {"no date line", {"BBS: X"}, date, "0|0"},
        {"short date takes the start-up month",
         {"BBS: X", "Date: 1993-7-19,10:00"},
         date,
         "34149|36000"},
        {"bad time", {"BBS: X", "Date: 1993-07-19,24:00"}, date, "34167|-1"},
        {"number not a number", {"BBS: X", "Number: 12x"}, number, "0"},
        {"unknown key skipped", {"BBS: X", "X-Other: 5", "Number: 9"}, number, "9"},
    };
    // Each case rewrites F.IN with one record, so no case can see an earlier case's header.
    for (const HeaderReadCase& c : cases) {
        WriteOneRecord(c.header);
        FolderMessagePtr message = ReadOnly();
        ASSERT_TRUE(message) << c.label;
        EXPECT_EQ(c.field(message->Header), c.expected) << c.label;
    }
}

// value is the text after "Flags:", flags is the bit set it must yield, and writtenBack is the
// whole Flags line that a compaction writes for it.
struct FlagCase {
    const char* label;
    const char* value;
    uint8_t flags;
    const char* writtenBack;
};

TEST_F(FormatTest, FlagWordsReadAndWrittenBack) {
    // From the order Read, Replied, Keep, Hold, Sent, Marked, Saved the bits are 1 to 64. So
    // "save, Hold" gives 4+8 = 12 and "read,sent" gives 1+16 = 17. Reading stops at a field that
    // is only blanks, while empty fields between commas are skipped.
    const FlagCase cases[] = {
        {"none", "", 0, "Flags: "},
        {"every word", "Read,Replied,Keep,Hold,Sent,Marked,Saved", 0x7F,
         "Flags: Read,Replied,Keep,Hold,Sent,Marked,Saved"},
        {"save is keep, unknown ignored, blanks", " save , Hold, bogus", 12, "Flags: Keep,Hold"},
        {"lower case", "read,sent", 17, "Flags: Read,Sent"},
        {"blank field stops reading", "Read,   ,Sent", 1, "Flags: Read"},
        {"leading commas skipped", ",,Marked", 32, "Flags: Marked"},
    };
    for (const FlagCase& c : cases) {
        // The parser is checked on its own first, then through the folder's index scan.
        EXPECT_EQ(ReadFlagWords(c.value), c.flags) << c.label;
        // Through the scan, and written back by a compaction.
        WriteOneRecord({"BBS: X", std::string("Flags: ") + c.value});
        {
            MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
            ASSERT_TRUE(folder) << c.label;
            ASSERT_EQ(folder->Count, 1) << c.label;
            EXPECT_EQ(folder->GetFlags(0), c.flags) << c.label;
            // The flags are left as read, and marking the folder modified makes closing it rewrite
            // the file, so the written-back spelling can be checked.
            folder->Modified = true;
        }
        const std::string bytes = ReadHost("F.IN");
        // Searching for the line followed by CR LF CR LF proves that the Flags line is written as
        // the last header line, just before the empty line that ends the header.
        EXPECT_NE(bytes.find(std::string("\r\n") + c.writtenBack + "\r\n\r\n"), std::string::npos)
            << c.label << ": " << bytes;
    }
}

TEST_F(FormatTest, BodyTabsLongLinesAndTrailingEmptyLines) {
    const std::string longLine(300, 'z');
    // Expected results: tab stops fall every 8 columns, so "ab\tc" becomes "ab" plus 6 blanks plus
    // "c", a lone tab becomes 8 blanks, and "x\ty" gets 7 blanks. The 300-character line is cut to
    // 255.
    WriteOneRecord({"BBS: X"}, {"ab\tc", "\t", longLine, "x\ty", "", ""});
    FolderMessagePtr message = ReadOnly();
    ASSERT_TRUE(message);
    ASSERT_EQ(message->LineCount(), 4);
    EXPECT_EQ(message->GetLine(0), "ab      c");
    EXPECT_EQ(message->GetLine(1), std::string(8, ' '));
    EXPECT_EQ(message->GetLine(2), std::string(255, 'z'));
    EXPECT_EQ(message->GetLine(3), "x       y");
    EXPECT_EQ(message->TrimmedBlankLines, 2); // the record's closing line is not text
}

// A body line equal to the marker is written with a leading ">" and read back with it. The fake
// header line and the empty line after it stay as text, so there is still one record with 5 lines.
TEST_F(FormatTest, MarkerInTextIsEscapedAndStartsNoRecord) {
    {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        FolderMessage message;
        message.Header.BBS = "CIS";
        message.AddLine("before");
        message.AddLine("|ZEB$SOM|");
        message.AddLine("BBS: fake");
        message.AddLine("");
        message.AddLine("after");
        ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
    }
    EXPECT_NE(ReadHost("F.IN").find("\r\n>|ZEB$SOM|\r\n"), std::string::npos);
    FolderMessagePtr message = ReadOnly(1);
    ASSERT_TRUE(message);
    ASSERT_EQ(message->LineCount(), 5);
    EXPECT_EQ(message->GetLine(1), ">|ZEB$SOM|");
    EXPECT_EQ(message->GetLine(4), "after");
}

// CR, LF and the 0x1A character in header values are replaced so they cannot end the line. In the
// body, a CR LF pair, a lone CR and a lone LF each break the line, and a piece that forms the
// marker is escaped like any other marker line.
TEST_F(FormatTest, LineBreaksInValuesAndTextCannotMakeRecords) {
    {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        FolderMessage message;
        message.Header.BBS = "MCI";
        message.Header.Subject = "one\r\n|ZEB$SOM|\r\nBBS: evil";
        message.Header.From = "a\rb\nc\x1A";
        message.AddLine("x\r\n|ZEB$SOM|\ry\nz");
        message.AddLine("cut\x1Ahere");
        ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
    }
    FolderMessagePtr message = ReadOnly(1);
    ASSERT_TRUE(message);
    // Each of CR and LF becomes one blank, so the CR LF pair leaves two. The blank left by the
    // trailing 0x1A in From is dropped with the value's outer blanks.
    EXPECT_EQ(message->Header.Subject, "one  |ZEB$SOM|  BBS: evil");
    EXPECT_EQ(message->Header.From, "a b c");
    const std::vector<std::string> expected = {"x", ">|ZEB$SOM|", "y", "z", "cut here"};
    ASSERT_EQ(message->LineCount(), int(expected.size()));
    for (int i = 0; i < message->LineCount(); ++i) {
        EXPECT_EQ(message->GetLine(i), expected[std::size_t(i)]) << "line " << i;
    }
}

// No reader lists a record without a BBS name, so none could have deleted it: compaction keeps
// it byte for byte where it stood.
TEST_F(FormatTest, RecordsThatAreNotIndexedAndWhatCompactionKeeps) {
    // This record's BBS value is only blanks, it has a line over 255 characters, and it has a line
    // ended by a bare LF. It is not indexed, and compaction must copy it unchanged.
    const std::string noBbs =
        Crlf({"|ZEB$SOM|", "BBS:  ", "Number: 1", "Flags: ", "", "long " + std::string(300, 'x')}) +
        "bare LF\n\r\n";
    const std::string kept =
        Crlf({"|ZEB$SOM|", "BBS: A", "Number: 2", "Flags: Read", "", "kept text", ""});
    // Without an empty line to end its header, this record is not indexed either.
    const std::string noHeaderEnd = Crlf({"|ZEB$SOM|", "BBS: B", "Number: 3"});
    // A BBS line before the first marker belongs to no record and is ignored.
    const std::string preamble = Crlf({"Some other creator line", "free text before records", "",
                                       "BBS: ignored before any marker", ""});
    WriteHost("F.IN", preamble + noBbs + kept + noHeaderEnd);
    {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        ASSERT_EQ(folder->Count, 1);
        EXPECT_EQ(folder->IndexEntry(0)->Number, 2);
        // Position is the byte offset of the record's marker line, so here it is the length of the
        // preamble plus the length of the unlisted record before it.
        EXPECT_EQ(folder->IndexEntry(0)->Position, int32_t(preamble.size() + noBbs.size()));
        // Read was already set, and adding Hold is enough to mark the folder for a rewrite. Only
        // that record's Flags line changes.
        folder->SetFlags(nullptr, 0, FlagRead | FlagHold);
        EXPECT_TRUE(folder->Modified);
    }
    EXPECT_EQ(ReadHost("F.IN"), preamble + noBbs +
                                    Crlf({"|ZEB$SOM|", "BBS: A", "Number: 2", "Flags: Read,Hold",
                                          "", "kept text", ""}) +
                                    noHeaderEnd);

    // Deleting the one listed message of a folder that is erased when empty: the others stay.
    const std::string lastLine = "|ZEB$SOM|\r\nBBS:\r\n\r\nno line end";
    WriteHost("F.OUT", preamble + noBbs + kept + lastLine);
    {
        // The folder is opened to be erased when empty. It loses its only listed message, yet the
        // file survives with the unlisted records, which count for this purpose.
        MessageFolderPtr folder = OpenFolder("F.OUT", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        ASSERT_EQ(folder->Count, 1);
        folder->DeleteWithAttachment(0);
    }
    EXPECT_EQ(ReadHost("F.OUT"), preamble + noBbs + lastLine);

    // A record added after one that ends without a line end still starts on a line of its own.
    WriteHost("F.OUT", preamble + kept + lastLine);
    {
        MessageFolderPtr folder = OpenFolder("F.OUT", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        FolderMessage message;
        message.Header.BBS = "MCI";
        ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
        // The added message gets index 1, so this deletes the listed record A and leaves only the
        // new one listed.
        folder->DeleteWithAttachment(0);
    }
    const std::string after = ReadHost("F.OUT");
    // Only the prefix is compared. The bytes of the new record are covered by the golden test,
    // while the reopen below shows that it was found as its own record.
    EXPECT_EQ(after.substr(0, preamble.size() + lastLine.size()), preamble + lastLine);
    MessageFolderPtr folder = OpenFolder("F.OUT", WhenEmpty::Keep);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Count, 1);
    EXPECT_EQ(folder->IndexEntry(0)->BBS, "MCI");
}

// A message whose BBS name is blank as written would be counted, never listed again, never sent,
// and lost at the next compaction: it is refused before anything is written.
TEST_F(FormatTest, AMessageNoReaderWouldListIsRefused) {
    // One listed record, whose bytes must survive every refused call below.
    const std::string before = Preamble + Crlf({"|ZEB$SOM|", "BBS: A", "Flags: ", "", "t", ""});
    struct Case {
        const char* label;
        std::string bbs;
    } cases[] = {
        {"empty", ""},
        {"blanks", "   "},
        {"a tab", "\t"},
        {"control characters", "\x1B\x01"},
        {"blank within the 8 characters kept", std::string(8, ' ') + "CIS"},
    };
    for (const Case& c : cases) {
        WriteHost("F.OUT", before);
        {
            MessageFolderPtr folder = OpenFolder("F.OUT", WhenEmpty::Keep);
            ASSERT_TRUE(folder);
            FolderMessage message;
            message.Header.BBS = c.bbs;
            EXPECT_FALSE(folder->AddMessage(message, 0, AttachmentCopy::Keep)) << c.label;
            // Replacing with a refused header leaves the record and its flags alone, so the folder
            // stays unmodified and the file is not rewritten.
            folder->ReplaceMessage(0, message, FlagSent);
            EXPECT_EQ(folder->Count, 1) << c.label;
            EXPECT_FALSE(folder->Modified) << c.label;
        }
        EXPECT_EQ(ReadHost("F.OUT"), before) << c.label;
    }
    // Blanks around a name are the reader's to drop, and the index holds what it will read.
    MessageFolderPtr folder = OpenFolder("F.OUT", WhenEmpty::Keep);
    ASSERT_TRUE(folder);
    FolderMessage message;
    // A tab before the name is only an outer blank. The name is accepted, and the index stores the
    // name with the blank removed.
    message.Header.BBS = "\tMCI";
    ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
    EXPECT_EQ(folder->IndexEntry(1)->BBS, "MCI");
}

TEST_F(FormatTest, CompactionAddsAFlagsLineWhereTheHeaderHadNone) {
    // A Flags line after the header's empty line is body text and is not treated as the flags.
    // Compaction inserts a real one as the last header line and leaves the text as it was.
    WriteHost("F.IN",
              Preamble + Crlf({"|ZEB$SOM|", "BBS: A", "", "text", "Flags: not header", ""}));
    {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        folder->AddFlags(nullptr, 0, FlagMarked);
    }
    EXPECT_EQ(ReadHost("F.IN"), Preamble + Crlf({"|ZEB$SOM|", "BBS: A", "Flags: Marked", "", "text",
                                                 "Flags: not header", ""}));
}

TEST_F(FormatTest, CompactionFindsTheFlagsLineAsTheReaderWould) {
    struct Case {
        const char* label;
        std::string headerLine;
        std::vector<std::string> expectedHeader;
    };
    // A key is matched as the reader matches it: blanks and case are ignored, but an extra letter
    // makes a different key, and a line without a colon is not a key at all. In the last two cases
    // the old line stays, and a Flags line is added after it.
    const Case cases[] = {
        {"blanks and case", "  fLaGs  : Read", {"BBS: A", "Flags: Hold"}},
        {"longer key is another key", "Flagsx: Read", {"BBS: A", "Flagsx: Read", "Flags: Hold"}},
        {"no colon is not a header line", "Flags Read", {"BBS: A", "Flags Read", "Flags: Hold"}},
    };
    for (const Case& c : cases) {
        WriteHost("F.IN", Preamble + Crlf({"|ZEB$SOM|", "BBS: A", c.headerLine, "", "t", ""}));
        {
            MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
            ASSERT_TRUE(folder) << c.label;
            ASSERT_EQ(folder->Count, 1) << c.label;
            folder->SetFlags(nullptr, 0, FlagHold);
        }
        // The expected file is rebuilt in the same record layout, with the case's header lines in
        // place of the original ones.
        std::vector<std::string> lines = {"|ZEB$SOM|"};
        lines.insert(lines.end(), c.expectedHeader.begin(), c.expectedHeader.end());
        for (const char* rest : {"", "t", ""}) {
            lines.push_back(rest);
        }
        EXPECT_EQ(ReadHost("F.IN"), Preamble + Crlf(lines)) << c.label;
    }
}

} // namespace
