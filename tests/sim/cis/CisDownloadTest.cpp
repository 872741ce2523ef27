// Downloads from the CompuServe simulator: the text mail as one file in the listing layout,
// each binary message after its listing lines and the question for the file name, a download
// that fails part of the way, and the carrier dropped at each point it can be asked for.
#include "tests/sim/cis/CisCaller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cistest;

namespace {

class CisDownload : public CisFoldersTest {
  protected:
    void SetUp() override {
        WriteFile(m_mailbox / "a.msg", "FROM: Joe Bloggs\nID: 70001,1\nSUBJECT: Welcome\n"
                                       "DATE: 1993-07-30 09:15\n\nHello there.\n\nJoe\n");
        WriteFile(m_mailbox / "b.msg", "FROM: Kim Lo\nID: 70001,3\nSUBJECT: Minutes\n"
                                       "DATE: 1993-08-02 16:40\n\nDate:  is not a header here\n");
        WriteFile(m_mailbox / "report.zip", AllBytes(3000));
        WriteFile(m_mailbox / "c.msg", "FROM: Print Shop\nID: 70001,2\nSUBJECT: REPORT.ZIP\n"
                                       "DATE: 1993-07-30 14:05\nBINARY: report.zip\n");
        WriteFile(m_mailbox / "notes.txt", "notes\r\n");
        WriteFile(m_mailbox / "d.msg", "FROM: Lee\nID: 70001,4\n"
                                       "DATE: 1993-07-31 08:00\nBINARY: notes.txt\n");
    }
    std::string Log() { return Record("SESSION.LOG"); }
};

TEST_F(CisDownload, TextMailComesAsOneFileInTheListingLayout) {
    Caller caller;
    ServiceThread service(caller, Options(), Mailbox());
    LogIn(caller);
    caller.Type("DOWNLOAD /PRO:B /TYP:ASC ALL");
    caller.Expect("COMPUTER:");
    caller.Type("CISTEMP.MSG");
    const Transfer download = Receive(caller);
    EXPECT_TRUE(download.completed);
    EXPECT_EQ(download.request, "TDACISTEMP.MSG");
    EXPECT_EQ(download.data, "Date:  30-Jul-93 09:15 EDT\r\n"
                             "From:  Joe Bloggs [70001,1]\r\n"
                             "Subj:  Welcome\r\n"
                             "Hello there.\r\n"
                             "\r\n"
                             "Joe\r\n"
                             "<<>>\r\n"
                             "Date:  02-Aug-93 16:40 EDT\r\n"
                             "From:  Kim Lo [70001,3]\r\n"
                             "Subj:  Minutes\r\n"
                             "Date:  is not a header here\r\n"
                             "<<>>\r\n");
    caller.Expect("MAIL!");
    EXPECT_NE(Log().find("download text: completed 204 bytes"), std::string::npos) << Log();
}

TEST_F(CisDownload, EachBinaryMessageFollowsItsListingLines) {
    Caller caller;
    ServiceThread service(caller, Options(), Mailbox());
    LogIn(caller);
    caller.Type("DOWNLOAD /PRO:B /TYP:BIN ALL");
    const std::string first = caller.Expect("COMPUTER:");
    EXPECT_NE(first.find("\r\n  3 Print Shop/REPORT.ZIP\r\n"
                         "30-Jul-93 14:05 EDT 70001,2 LENGTH 3000 * BINARY *\r\n"),
              std::string::npos)
        << first;
    caller.Type("CISTEMP.BIN");
    const Transfer report = Receive(caller);
    EXPECT_TRUE(report.completed);
    EXPECT_EQ(report.request, "TDBCISTEMP.BIN");
    EXPECT_EQ(report.data, AllBytes(3000));
    // The next message's lines and question follow the transfer, with no prompt between.
    const std::string second = caller.Expect("COMPUTER:");
    EXPECT_EQ(second.find('!'), std::string::npos) << second;
    EXPECT_NE(second.find("  4 Lee/notes.txt\r\n31-Jul-93 08:00 EDT 70001,4 LENGTH 7"),
              std::string::npos)
        << second;
    caller.Type("CISTEMP.BIN");
    EXPECT_EQ(Receive(caller).data, "notes\r\n");
    caller.Expect("MAIL!");
    const std::string log = Log();
    EXPECT_NE(log.find("download binary c.msg: completed 3000 bytes\r\n"
                       "download binary d.msg: completed 7 bytes"),
              std::string::npos)
        << log;
}

TEST_F(CisDownload, FailingDownloadStopsPartOfTheWayAndEndsAtTheMailPrompt) {
    struct Row {
        const char* label;
        std::string command;
        bool someData; // the file is long enough for a data packet before the failure
    };
    const Row rows[] = {
        {"text mail in one packet", "DOWNLOAD /PRO:B /TYP:ASC ALL", false},
        {"binary message of several packets", "DOWNLOAD /PRO:B /TYP:BIN ALL", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir record;
        Caller caller;
        CisOptions options = Options();
        options.recordDir = record.Path();
        options.faults.push_back(Fault(CisFaultKind::DownloadFail, CisPoint::Download));
        ServiceThread service(caller, options, Mailbox());
        LogIn(caller);
        caller.Type(row.command);
        caller.Expect("COMPUTER:");
        caller.Type("CISTEMP.X");
        const Transfer download = Receive(caller);
        EXPECT_FALSE(download.completed);
        EXPECT_FALSE(download.failure.empty());
        EXPECT_EQ(download.data.empty(), !row.someData);
        const std::string after = caller.Expect("MAIL!");
        EXPECT_NE(after.find('%'), std::string::npos) << after;
        EXPECT_EQ(after.find("COMPUTER:"), std::string::npos) << "no further download offered";
        EXPECT_NE(ReadFile(record / "SESSION.LOG").find(": failed:"), std::string::npos);
    }
}

TEST_F(CisDownload, CarrierDropsAtTheRequestedPoint) {
    struct Row {
        const char* label;
        CisPoint point;
        std::vector<std::string> commands; // typed at "Mail!" before the drop point
    };
    const Row rows[] = {
        {"after the log-in", CisPoint::LogIn, {}},
        {"after the listing", CisPoint::Scan, {"SCAN"}},
        {"at SEND", CisPoint::Send, {"UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG", "Send"}},
        {"inside an upload", CisPoint::Upload, {"UPLOAD /PRO:B /TYP:BIN X.BIN"}},
        {"inside a download", CisPoint::Download, {"DOWNLOAD /PRO:B /TYP:BIN ALL"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Caller caller;
        CisOptions options = Options();
        options.faults.push_back(Fault(CisFaultKind::DropCarrier, row.point));
        ServiceThread service(caller, options, Mailbox());
        TypeLogIn(caller);
        Transfer transfer;
        for (const std::string& command : row.commands) {
            if (row.point != CisPoint::LogIn) {
                caller.Expect("!");
            }
            caller.Type(command);
            if (command.rfind("UPLOAD", 0) == 0 && row.point == CisPoint::Upload) {
                transfer = Upload(caller, AllBytes(2000), LineEnd::MayDrop);
            } else if (command.rfind("UPLOAD", 0) == 0) {
                Upload(caller, "TO: 1,1\r\n");
            } else if (command.rfind("DOWNLOAD", 0) == 0) {
                caller.Expect("COMPUTER:");
                caller.Type("CISTEMP.BIN");
                transfer = Receive(caller, LineEnd::MayDrop);
            }
        }
        std::string rest;
        EXPECT_TRUE(caller.ReadToEnd(rest));
        EXPECT_EQ(rest.find("Mail!"), std::string::npos) << rest;
        EXPECT_FALSE(transfer.completed);
        if (row.point == CisPoint::Download) {
            EXPECT_FALSE(transfer.data.empty()) << "part of the file came first";
            EXPECT_LT(transfer.data.size(), 3000u);
        }
        EXPECT_EQ(service.Result().outcome, CisOutcome::CarrierDropped);
    }
}

} // namespace
