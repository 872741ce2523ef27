// The CompuServe simulator's mailbox files, the layouts it shows them in, its fault options and
// its table of states.
#include "tests/sim/cis/CisCaller.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace cistest;

namespace {

TEST(CisMailbox, MessageFilesAreReadOrRefusedWithAReason) {
    TempDir dir;
    WriteFile(dir / "report.zip", "PK");
    const CisStamp now{2001, 2, 3, 4, 5};
    struct Row {
        const char* label;
        std::string content;
        bool good;
        std::string subject;
        std::vector<std::string> text;
        bool binary;
    };
    const Row rows[] = {
        {"text mail, CR LF ends", "FROM: A\r\nID: 1,2\r\nSUBJECT: Hi\r\n\r\none\r\n\r\nthree\r\n",
         true, "Hi", {"one", "", "three"}, false},
        {"keys in any case", "from: A\nid: 1,2\nsubject: Hi\n\ntext\n", true, "Hi", {"text"},
         false},
        {"binary message: subject from the file", "FROM: A\nID: 1,2\nBINARY: report.zip\n\nx\n",
         true, "report.zip", {}, true},
        {"no ID", "FROM: A\n\ntext\n", false, "", {}, false},
        {"unknown key", "FROM: A\nID: 1\nTO: B\n\n", false, "", {}, false},
        {"date of another form", "FROM: A\nID: 1\nDATE: 30-Jul-93\n\n", false, "", {}, false},
        {"binary file missing", "FROM: A\nID: 1\nBINARY: gone.zip\n\n", false, "", {}, false},
        {"line without a key", "FROM: A\nID: 1\nplain\n\n", false, "", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CisMessage message;
        std::string error;
        EXPECT_EQ(ParseCisMessage(row.content, dir.Path(), now, message, error), row.good);
        if (!row.good) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(message.subject, row.subject);
        EXPECT_EQ(message.text, row.text);
        EXPECT_EQ(message.Binary(), row.binary);
        EXPECT_EQ(message.sent.year, 2001) << "a missing date is the time of reading";
        if (row.binary) {
            EXPECT_EQ(message.binarySize, 2u);
        }
    }
}

TEST(CisMailbox, FolderIsReadInNameOrderAndOneBadFileRefusesIt) {
    TempDir dir;
    WriteFile(dir / "b.MSG", "FROM: B\nID: 2\n\n");
    WriteFile(dir / "a.msg", "FROM: A\nID: 1\n\n");
    WriteFile(dir / "notes.txt", "not a message");
    std::vector<CisMessage> messages;
    std::string error;
    ASSERT_TRUE(LoadCisMailbox(dir.Path(), CisStamp{}, messages, error)) << error;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].file, "a.msg");
    EXPECT_EQ(messages[1].file, "b.MSG");
    WriteFile(dir / "c.msg", "FROM: C\n\n");
    messages.clear();
    EXPECT_FALSE(LoadCisMailbox(dir.Path(), CisStamp{}, messages, error));
    EXPECT_NE(error.find("c.msg"), std::string::npos) << error;
}

TEST(CisMailbox, DatesAndListingLinesKeepTheirColumns) {
    CisMessage message;
    message.from = "Print Shop";
    message.id = "70001,2";
    message.subject = "REPORT.ZIP";
    message.sent = CisStamp{1993, 7, 1, 9, 5};
    message.binaryPath = "/x";
    message.binarySize = 10240;
    // The day keeps two digits, so the date word never starts with a blank.
    EXPECT_EQ(CisDateText(message.sent), "01-Jul-93");
    EXPECT_EQ(CisTimeText(message.sent), "09:05");
    const auto [first, second] = CisListingLines(1, message);
    EXPECT_EQ(first, "  1 Print Shop/REPORT.ZIP");
    EXPECT_EQ(second, "01-Jul-93 09:05 EDT 70001,2 LENGTH 10240 * BINARY *");
    EXPECT_EQ(CisDateText(CisStamp{2000, 12, 31, 0, 0}), "31-Dec-00");
}

TEST(CisFaults, CommandLineFormsAreParsed) {
    struct Row {
        const char* text;
        bool good;
        CisFaultKind kind;
        CisPoint point;
        uint32_t nth;
    };
    const Row rows[] = {
        {"wrong-password", true, CisFaultKind::WrongPassword, CisPoint::LogIn, 1},
        {"percent", true, CisFaultKind::Percent, CisPoint::LogIn, 1},
        {"percent:2", true, CisFaultKind::Percent, CisPoint::LogIn, 2},
        {"no-upload:3", true, CisFaultKind::NoUpload, CisPoint::LogIn, 3},
        {"download-fail", true, CisFaultKind::DownloadFail, CisPoint::LogIn, 1},
        {"drop-carrier:login", true, CisFaultKind::DropCarrier, CisPoint::LogIn, 1},
        {"drop-carrier:scan", true, CisFaultKind::DropCarrier, CisPoint::Scan, 1},
        {"drop-carrier:send:2", true, CisFaultKind::DropCarrier, CisPoint::Send, 2},
        {"drop-carrier:upload", true, CisFaultKind::DropCarrier, CisPoint::Upload, 1},
        {"drop-carrier:download:4", true, CisFaultKind::DropCarrier, CisPoint::Download, 4},
        {"drop-carrier", false, {}, {}, 0},
        {"drop-carrier:scan:2", false, {}, {}, 0},
        {"drop-carrier:nowhere", false, {}, {}, 0},
        {"wrong-password:2", false, {}, {}, 0},
        {"percent:0", false, {}, {}, 0},
        {"percent:x", false, {}, {}, 0},
        {"percent:1:2", false, {}, {}, 0},
        {"silence", false, {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CisFault fault;
        ASSERT_EQ(ParseCisFault(row.text, fault), row.good);
        if (row.good) {
            EXPECT_EQ(fault.kind, row.kind);
            if (row.kind == CisFaultKind::DropCarrier) {
                EXPECT_EQ(fault.point, row.point);
            }
            EXPECT_EQ(fault.nth, row.nth);
        }
    }
}

TEST(CisStates, EveryStateHasItsRowNameAndHandler) {
    const auto& rows = CisService::States();
    std::set<std::string> names;
    ASSERT_EQ(rows.size(), static_cast<size_t>(CisState::Ended) + 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(static_cast<size_t>(rows[i].state), i) << "rows in enumeration order";
        EXPECT_TRUE(names.insert(rows[i].name).second) << "names are unique";
        EXPECT_EQ(rows[i].handler == nullptr, rows[i].state == CisState::Ended);
        EXPECT_STREQ(CisStateName(rows[i].state), rows[i].name);
    }
}

} // namespace
