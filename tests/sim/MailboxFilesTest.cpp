// What the simulators' mailbox and record folders share: the message files of a mailbox in name
// order, and record files numbered without overwriting.
#include "sim/MailboxFiles.h"
#include "tests/sim/CallerLine.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using simtest::TempDir;

namespace {

// Only three entries count as messages: names ending in .msg in any letter case with something
// before the ending, and not folders, so notes.txt, the bare .msg and the folder d.msg are passed
// over. The order A, b, c holds whether names are compared byte by byte or without case.
TEST(MailboxFiles, MessageFilesAreReadInNameOrderAndAFailureNamesItsFile) {
    TempDir box;
    WriteFile(box / "b.msg", "second");
    WriteFile(box / "A.MSG", "first");
    WriteFile(box / "c.Msg", "third");
    WriteFile(box / "notes.txt", "not a message");
    WriteFile(box / ".msg", "no name before the ending");
    ASSERT_EQ(::mkdir((box / "d.msg").c_str(), 0755), 0); // a folder is no message

    std::vector<std::string> seen;
    std::string error;
    const auto collect = [&](const std::string& name, const std::string& content, std::string&) {
        seen.push_back(name + "=" + content);
        return true;
    };
    ASSERT_TRUE(ReadMailboxFolder(box.Path(), 1000, collect, error)) << error;
    EXPECT_EQ(seen, (std::vector<std::string>{"A.MSG=first", "b.msg=second", "c.Msg=third"}));

    seen.clear();
    // Reading stops at the first visitor that returns false, so c.msg is never visited. The error
    // is that file's name, a colon and the reason the visitor set; the reason set for the accepted
    // A.MSG is not used.
    const auto refuseSecond = [&](const std::string& name, const std::string&, std::string& why) {
        seen.push_back(name);
        why = "bad header";
        return name != "b.msg";
    };
    EXPECT_FALSE(ReadMailboxFolder(box.Path(), 1000, refuseSecond, error));
    EXPECT_EQ(error, "b.msg: bad header");
    EXPECT_EQ(seen, (std::vector<std::string>{"A.MSG", "b.msg"}));

    // The second argument caps a file's size: with 5, the six bytes of b.msg are over it and the
    // read fails, while a folder that cannot be opened fails with its own message.
    EXPECT_FALSE(ReadMailboxFolder(box.Path(), 5, collect, error)) << "a file over the limit";
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    EXPECT_FALSE(ReadMailboxFolder(box / "missing", 1000, collect, error));
    EXPECT_NE(error.find("cannot open mailbox"), std::string::npos) << error;
}

// Numbers have four digits and start at 0001. The first claim takes the gap 0002 and keeps it
// taken although nothing is written under it, so the next claim passes 0003 and gets 0004. A
// folder that does not exist gives an empty name.
TEST(MailboxFiles, RecordFilesTakeTheFirstFreeNumberAndOverwriteNothing) {
    TempDir record;
    WriteFile(record / "MSG0001.TXT", "kept");
    WriteFile(record / "MSG0003.TXT", "kept too");
    EXPECT_EQ(ClaimRecordFile(record.Path()), "MSG0002");
    EXPECT_EQ(ClaimRecordFile(record.Path()), "MSG0004");
    EXPECT_EQ(ReadFile(record / "MSG0001.TXT"), "kept");
    EXPECT_EQ(ReadFile(record / "MSG0003.TXT"), "kept too");
    EXPECT_EQ(ClaimRecordFile(record / "missing"), "");
}

// A refused Store returns false and clears the stored name, yet its number 0001 stays used, so the
// next Store gets MSG0002. The callback gets the base name without .TXT and may write files beside
// it through Write.
TEST(MailboxFiles, AFailedRecordIsNotNamedAndAnEmptyFolderRecordsNothing) {
    TempDir record;
    const RecordFolder folder(record.Path());
    std::string stored = "stale";
    const auto refuse = [](const std::string&, std::string&) { return false; };
    EXPECT_FALSE(folder.Store(refuse, stored));
    EXPECT_EQ(stored, "");
    const auto fill = [&](const std::string& base, std::string& content) {
        content = "text of " + base;
        return folder.Write(base + "-1-A.BIN", "beside");
    };
    ASSERT_TRUE(folder.Store(fill, stored));
    EXPECT_EQ(stored, "MSG0002.TXT") << "the refused record keeps its number";
    EXPECT_EQ(ReadFile(record / "MSG0002.TXT"), "text of MSG0002");
    EXPECT_EQ(ReadFile(record / "MSG0002-1-A.BIN"), "beside");

    // With an empty folder path, Store and AppendLine still succeed and the stored name stays
    // empty.
    const RecordFolder none("");
    stored = "stale";
    EXPECT_TRUE(none.Store(refuse, stored));
    EXPECT_EQ(stored, "");
    EXPECT_TRUE(none.AppendLine("DELIVERED.LST", "A.MSG"));
}

// Lines end in CR LF or LF alone. The first empty line divides head from text and belongs to
// neither, later empty lines stay in the text, and a final line ending adds no empty line.
TEST(MailboxFiles, AMessageIsItsHeadUpToTheFirstEmptyLineAndTheTextAfter) {
    const struct {
        const char* label;
        const char* content;
        std::vector<std::string> head;
        std::vector<std::string> text;
    } rows[] = {
        {"head and text",
         "FROM: a\r\nID: 1\r\n\r\nline\n\nlast",
         {"FROM: a", "ID: 1"},
         {"line", "", "last"}},
        {"head only", "FROM: a\n", {"FROM: a"}, {}},
        {"empty first line", "\nbody", {}, {"body"}},
        {"empty line last", "FROM: a\n\n", {"FROM: a"}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const MailboxMessageLines parts = SplitMailboxMessage(row.content);
        EXPECT_EQ(parts.head, row.head);
        EXPECT_EQ(parts.text, row.text);
    }
}

// A stamp is exactly YYYY-MM-DD HH:MM, with digits and separators in fixed places; any other
// length, separator or non-digit fails, while the numbers are taken as written, without range
// checks.
TEST(MailboxFiles, StampsAreDigitsInTheirColumns) {
    struct Row {
        const char* text;
        bool good;
        int year, month, day, hour, minute;
    };
    const Row rows[] = {
        {"1993-07-30 14:05", true, 1993, 7, 30, 14, 5},
        {"2000-13-45 99:99", true, 2000, 13, 45, 99, 99}, // ranges are the caller's to check
        {"1993-07-30T14:05", false, 0, 0, 0, 0, 0},
        {"1993-7-30 14:05", false, 0, 0, 0, 0, 0},
        {"1993-07-30 14:05 ", false, 0, 0, 0, 0, 0},
        {"199x-07-30 14:05", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        MailboxStamp stamp;
        ASSERT_EQ(ParseMailboxStamp(row.text, stamp), row.good);
        if (row.good) {
            EXPECT_EQ(stamp.year, row.year);
            EXPECT_EQ(stamp.month, row.month);
            EXPECT_EQ(stamp.day, row.day);
            EXPECT_EQ(stamp.hour, row.hour);
            EXPECT_EQ(stamp.minute, row.minute);
        }
    }
}

} // namespace
