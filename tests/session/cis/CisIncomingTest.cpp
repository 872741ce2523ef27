// The downloaded text mail split into messages of the incoming folder.
#include "tests/session/cis/CisWorkFixture.h"

#include <vector>

#include "folder/HeapRule.h"
#include "session/CisConvert.h"
#include "util/DatePicture.h"

namespace {

// Two messages in the service's layout, with the traps the rules must step around.
const std::string TwoMessages = "Mail waiting\r\n"
                                "Date:  19-Jul-93 14:05 EDT\r\n"
                                "From:  Print Shop [70001,2]\r\n"
                                "Subj:  Proofs\r\n"
                                "<<>>\r\n"
                                "The proofs are ready.\r\n"
                                "Date:  1-Aug-93 09:15\r\n"
                                "From:  someone quoted in the text\r\n"
                                "\r\n"
                                "Date:  02-Aug-93 09:16 EDT\r\n"
                                "From:  Ann [70000,9]\r\n"
                                "Subj:  \r\n"
                                "Short one.\r\n";

std::vector<std::string> Lines(const FolderMessage& message) {
    std::vector<std::string> lines;
    for (int i = 0; i < message.LineCount(); ++i) {
        lines.push_back(message.GetLine(i));
    }
    return lines;
}

class CisIncoming : public CisWorkTest {
  protected:
    FolderMessagePtr Stored(uint16_t i) { return m_in->ReadMessage(i); }
};

TEST_F(CisIncoming, TwoMessagesInFileOrder) {
    OpenIncoming();
    StartApplication();
    WriteHost("CISTEMP.MSG", TwoMessages);
    Session().ReceivedCount = 3;

    EXPECT_TRUE(ProcessIncoming());

    EXPECT_FALSE(HostExists("CISTEMP.MSG"));
    EXPECT_EQ(Session().ReceivedCount, 5);
    ASSERT_EQ(m_in->Count, 2);

    FolderMessagePtr first = Stored(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Header.BBS, "CORVIDPK");
    EXPECT_EQ(first->Header.ConferenceName, "CORVIDPK");
    EXPECT_EQ(first->Header.To, "70000,1");
    EXPECT_EQ(first->Header.From, "Print Shop [70001,2]");
    EXPECT_EQ(first->Header.Subject, "Proofs");
    EXPECT_EQ(first->Header.Date, MakeDate(19, 7, 1993)) << "the month comes from its name";
    EXPECT_EQ(first->Header.Time, MakeTime(14, 5, 0));
    // "<<>>" is dropped; a date line too short to start a message and a second From line are
    // text (the trailing empty line goes as the folder stores messages).
    EXPECT_EQ(Lines(*first),
              (std::vector<std::string>{"The proofs are ready.", "Date:  1-Aug-93 09:15",
                                        "From:  someone quoted in the text"}));

    FolderMessagePtr second = Stored(1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Header.From, "Ann [70000,9]");
    EXPECT_EQ(second->Header.Subject, "") << "a tag without text leaves the field absent";
    EXPECT_EQ(second->Header.Date, MakeDate(2, 8, 1993));
    EXPECT_EQ(Lines(*second), (std::vector<std::string>{"Short one."}));

    const std::vector<std::string> expected = {
        "Processing incoming E-Mail",
        "Added msg from: Print Shop [70001,2]. Subj: Proofs",
        "Added msg from: Ann [70000,9]. Subj: ",
    };
    EXPECT_EQ(m_dialog->texts, expected);
}

TEST_F(CisIncoming, MissingFileConvertsNothingAndSaysNothing) {
    OpenIncoming();
    StartApplication();
    EXPECT_FALSE(ProcessIncoming());
    EXPECT_EQ(m_in->Count, 0);
    EXPECT_TRUE(m_dialog->texts.empty());
}

TEST_F(CisIncoming, FolderThatTakesNothingIsNotCounted) {
    WriteHost("CISTEMP.MSG", TwoMessages);
    // No incoming folder: nothing can be stored, so the download must not count as stored.
    EXPECT_FALSE(ProcessIncoming());
    EXPECT_EQ(Session().ReceivedCount, 0);
}

TEST(CisIncomingSplitter, WhatStartsAMessage) {
    struct Row {
        const char* label;
        std::string line;
        bool starts;
    };
    const std::string date = "Date:  19-Jul-93 14:05";
    const Row rows[] = {
        {"24 characters", date + "  ", false},
        {"25 characters", date + "   ", true},
        {"37 characters", date + std::string(15, ' '), true},
        {"38 characters", date + std::string(16, ' '), false},
        {"8th character a blank", "Date:   9-Jul-93 14:05 EDT", false},
        {"one blank after the tag", "Date: 19-Jul-93 14:05 EDT xx", false},
        {"tag in other letter case", "DATE:  19-Jul-93 14:05 EDT", false},
    };
    for (const Row& row : rows) {
        IncomingSplitter splitter;
        splitter.Line("Date:  01-Jan-93 00:00 EDT");
        splitter.Line(row.line);
        splitter.Finish();
        EXPECT_EQ(splitter.Finished.size(), row.starts ? 2u : 1u) << row.label;
    }
}

// Dates carry month names: the month comes from the name, and a two-digit year is the year
// nearest today (any today from 1986 to 2072 gives these).
TEST(CisIncomingSplitter, DateAndTimeOfTheStartLine) {
    struct Row {
        const char* label;
        std::string line;
        DayNumber date;
        DaySeconds time;
    };
    const Row rows[] = {
        {"July of 1993", "Date:  19-Jul-93 14:05 EDT", MakeDate(19, 7, 1993), MakeTime(14, 5, 0)},
        {"December of 2005", "Date:  01-Dec-05 23:59 EST", MakeDate(1, 12, 2005),
         MakeTime(23, 59, 0)},
        {"no such day", "Date:  31-Feb-93 08:00 EST", NoDate, MakeTime(8, 0, 0)},
        {"no such time", "Date:  01-Mar-93 25:61 EST", MakeDate(1, 3, 1993), NoTime},
    };
    for (const Row& row : rows) {
        IncomingSplitter splitter;
        splitter.Line(row.line);
        splitter.Finish();
        ASSERT_EQ(splitter.Finished.size(), 1u) << row.label;
        EXPECT_EQ(splitter.Finished[0]->Header.Date, row.date) << row.label;
        EXPECT_EQ(splitter.Finished[0]->Header.Time, row.time) << row.label;
    }
}

TEST(CisIncomingSplitter, LongHeaderValuesAndLinesAreCut) {
    IncomingSplitter splitter;
    splitter.Line("Date:  01-Jan-93 00:00 EDT");
    splitter.Line("From:  " + std::string(100, 'f'));
    splitter.Line("Subj:  " + std::string(100, 's'));
    splitter.Line(std::string(300, 't'));
    splitter.Finish();
    ASSERT_EQ(splitter.Finished.size(), 1u);
    const FolderMessage& message = *splitter.Finished[0];
    EXPECT_EQ(message.Header.From, std::string(80, 'f'));
    EXPECT_EQ(message.Header.Subject, std::string(80, 's'));
    ASSERT_EQ(message.LineCount(), 1);
    EXPECT_EQ(message.GetLine(0).size(), 255u);
}

// The file may end anywhere, even inside a line: a cut never makes more messages than a longer
// piece of the file, and nothing starts before the first date line is long enough.
TEST(CisIncomingSplitter, FileCutAnywhere) {
    const std::size_t firstStart = TwoMessages.find("Date:  19") + 25;
    std::size_t before = 0;
    for (std::size_t cut = 0; cut <= TwoMessages.size(); ++cut) {
        const std::string text = TwoMessages.substr(0, cut);
        IncomingSplitter splitter;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = text.find("\r\n", at);
            splitter.Line(text.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        splitter.Finish();
        const std::size_t count = splitter.Finished.size();
        EXPECT_GE(count, before) << "cut at " << cut;
        EXPECT_LE(count, 2u) << "cut at " << cut;
        if (cut < firstStart) {
            EXPECT_EQ(count, 0u) << "cut at " << cut;
        }
        before = count;
    }
    EXPECT_EQ(before, 2u);
}

TEST(CisIncomingSplitter, RefusedMemoryIsReported) {
    IncomingSplitter splitter;
    {
        ScopedHeapLimit limit(0);
        splitter.Line("Date:  01-Jan-93 00:00 EDT");
        splitter.Line("text of a message that could not be made");
    }
    splitter.Finish();
    EXPECT_TRUE(splitter.Finished.empty());
    EXPECT_TRUE(splitter.MemoryRefused);
}

} // namespace
