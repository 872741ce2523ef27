// The mail area of the CompuServe simulator: SCAN, an uploaded message and its SEND dialogue,
// an uploaded file and its dialogue, the "%" answer and the recovery after it, an upload that
// never starts, DELETE ALL and OFF.
#include "tests/sim/cis/CisCaller.h"

#include "util/Strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cistest;

namespace {

class CisMail : public CisFoldersTest {
  protected:
    // Uploads the message text and answers the SEND dialogue as the script does.
    static void SendMessage(Caller& caller, const std::string& text, const std::string& command,
                            const std::string& from, const std::string& to) {
        caller.Type("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG");
        const Transfer upload = Upload(caller, text);
        EXPECT_EQ(upload.request, "TUACISTEMP.MSG");
        caller.Expect("SEND!");
        caller.Type(command);
        caller.Expect("FUTURE?");
        caller.Type("Y");
        caller.Expect("YOUR NAME:");
        caller.Type(from);
        caller.Expect("Attention:");
        caller.Type(to);
        caller.Expect("N)!");
        caller.Type("Y");
        caller.Expect("MAIL!");
    }

};

TEST_F(CisMail, ScanListsTextMailThenBinaryMessages) {
    WriteFile(m_mailbox / "report.zip", std::string(10240, 'z'));
    WriteFile(m_mailbox / "1.msg", "FROM: Print Shop\nID: 70001,2\nSUBJECT: REPORT.ZIP\n"
                                   "DATE: 1993-07-30 14:05\nBINARY: report.zip\n");
    WriteFile(m_mailbox / "2.msg", "FROM: Joe Bloggs\nID: 70001,1\nSUBJECT: Hello\n"
                                   "DATE: 1993-08-01 09:15\n\nTwo\nlines\n");
    Caller caller;
    ServiceThread service(caller, Options(), Mailbox());
    LogIn(caller);
    caller.Type("SCAN");
    const std::string listing = caller.Expect("MAIL!");
    EXPECT_EQ(listing, "\r\n"
                       "  1 Joe Bloggs/Hello\r\n"
                       "01-Aug-93 09:15 EDT 70001,1 LENGTH 12\r\n"
                       "\r\n"
                       "  2 Print Shop/REPORT.ZIP\r\n"
                       "30-Jul-93 14:05 EDT 70001,2 LENGTH 10240 * BINARY *\r\n"
                       "\r\n"
                       "Mail!");
    caller.Type("DELETE ALL");
    caller.Expect("MAIL!");
    caller.Type("SCAN");
    const std::string empty = caller.Expect("MAIL!");
    EXPECT_EQ(UpperText(empty).find("LENGTH"), std::string::npos) << empty;
    EXPECT_EQ(Record("DELETED.LST"), "1.msg\r\n2.msg\r\n");
}

TEST_F(CisMail, UploadedMessageIsRecordedWithItsDialogue) {
    struct Row {
        const char* label;
        std::string command;
    };
    const Row rows[] = {{"plain", "Send"}, {"with a receipt", "Send/Receipt"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TempDir record;
        Caller caller;
        CisOptions options = Options();
        options.recordDir = record.Path();
        ServiceThread service(caller, options);
        LogIn(caller);
        const std::string text = "TO: 70000,123\r\nSUBJ: Figures\r\n\r\nHello\r\n" +
                                 std::string(700, 'x') + "\r\n";
        SendMessage(caller, text, row.command, "Ann Lee", "Sales Desk [70000,123]");
        caller.Type("OFF");
        caller.Expect("OFF AT");
        const CisResult result = service.Result();
        EXPECT_EQ(result.outcome, CisOutcome::LoggedOff);
        EXPECT_EQ(result.sent, 1u);
        EXPECT_EQ(ReadFile(record / "MSG0001.TXT"),
                  "TYPE: TEXT\r\nFILE: CISTEMP.MSG\r\nSEND: " + row.command +
                      "\r\nFUTURE: Y\r\nNAME: Ann Lee\r\nATTENTION: Sales Desk [70000,123]\r\n\r\n" +
                      text);
    }
}

TEST_F(CisMail, UploadedFileIsRecordedWithItsAddressAndSubject) {
    Caller caller;
    ServiceThread service(caller, Options());
    LogIn(caller);
    const std::string bytes = AllBytes(1500);
    caller.Type("UPLOAD /PRO:B /TYP:BIN C:\\FILES\\FIGURES.CSV");
    const Transfer upload = Upload(caller, bytes);
    EXPECT_EQ(upload.request, "TUBC:\\FILES\\FIGURES.CSV");
    // The address question comes at once, before anything else.
    const std::string question = caller.Expect("ID):");
    EXPECT_EQ(UpperText(question).find("MAIL!"), std::string::npos) << question;
    caller.Type("70000,123");
    caller.Expect("Subject:");
    caller.Type("FIGURES.CSV");
    caller.Expect("N)!");
    caller.Type("Y");
    const std::string sent = caller.Expect("MAIL!");
    EXPECT_NE(sent.find("Message Sent"), std::string::npos) << sent;
    EXPECT_EQ(Record("MSG0001.TXT"), "TYPE: BINARY\r\nFILE: C:\\FILES\\FIGURES.CSV\r\n"
                                     "ADDRESS: 70000,123\r\nSUBJECT: FIGURES.CSV\r\n\r\n" +
                                         bytes);
}

TEST_F(CisMail, PercentAnswerLeavesTheMessageUnsentAndTheRecoveryReachesTheMailPrompt) {
    Caller caller;
    CisOptions options = Options();
    options.faults.push_back(Fault(CisFaultKind::Percent, CisPoint::Send));
    ServiceThread service(caller, options);
    LogIn(caller);
    caller.Type("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG");
    Upload(caller, "TO: 70000,1\r\nSUBJ: First\r\n\r\nrefused\r\n");
    caller.Expect("SEND!");
    caller.Type("Send");
    const std::string refusal = caller.ReadThrough("!");
    EXPECT_NE(refusal.find('%'), std::string::npos) << refusal;
    // The script's recovery: two carriage returns, COMPOSE, /EXIT.
    caller.Type("");
    caller.Expect("!");
    caller.Type("");
    caller.Expect("!");
    caller.Type("COMPOSE");
    caller.Expect("Done");
    caller.Type("/EXIT");
    caller.Expect("MAIL!");
    SendMessage(caller, "TO: 70000,2\r\nSUBJ: Second\r\n\r\nsent\r\n", "Send", "Ann", "Bob");
    caller.Type("OFF");
    caller.Expect("OFF AT");
    EXPECT_EQ(service.Result().sent, 1u);
    const std::string recorded = Record("MSG0001.TXT");
    EXPECT_NE(recorded.find("SUBJ: Second"), std::string::npos) << recorded;
    EXPECT_EQ(Record("MSG0002.TXT"), "");
    EXPECT_NE(Record("SESSION.LOG").find("send refused"), std::string::npos);
}

TEST_F(CisMail, UploadThatNeverStartsGoesBackToTheMailPrompt) {
    Caller caller;
    CisOptions options = Options();
    options.faults.push_back(Fault(CisFaultKind::NoUpload, CisPoint::Upload));
    ServiceThread service(caller, options);
    LogIn(caller);
    caller.Type("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG");
    const std::string shown = caller.Expect("MAIL!");
    EXPECT_EQ(shown.find(static_cast<char>(wire::ENQ)), std::string::npos) << "no transfer";
    // The next upload is served.
    SendMessage(caller, "TO: 70000,2\r\nSUBJ: Next\r\n\r\n", "Send", "Ann", "Bob");
    EXPECT_NE(Record("SESSION.LOG").find("upload ascii CISTEMP.MSG: not started"),
              std::string::npos);
}

TEST_F(CisMail, MessageWithoutAnAddressLineIsRefusedWithPercent) {
    Caller caller;
    ServiceThread service(caller, Options());
    LogIn(caller);
    caller.Type("UPLOAD /PRO:B /TYP:ASC CISTEMP.MSG");
    Upload(caller, "SUBJ: No address\r\n\r\n");
    caller.Expect("SEND!");
    caller.Type("Send");
    const std::string refusal = caller.ReadThrough("!");
    EXPECT_NE(refusal.find('%'), std::string::npos) << refusal;
    EXPECT_EQ(UpperText(refusal).find("FUTURE?"), std::string::npos) << refusal;
}

TEST_F(CisMail, CommandsOutsideTheServiceAreAnsweredWithPercent) {
    const char* const commands[] = {"READ", "DELETE 3", "UPLOAD /PRO:X /TYP:ASC A",
                                    "DOWNLOAD /PRO:B /TYP:ASC 4", "SEND"};
    Caller caller;
    ServiceThread service(caller, Options());
    LogIn(caller);
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        caller.Type(command);
        const std::string answer = caller.Expect("MAIL!");
        EXPECT_NE(answer.find('%'), std::string::npos) << answer;
    }
}

TEST_F(CisMail, OffIsAnsweredWithTheTimeAndTheLineHungUp) {
    m_clock->Set(LocalDateTime{1993, 7, 30, 14, 5, 0, 0, 5});
    Caller caller;
    ServiceThread service(caller, Options());
    LogIn(caller);
    caller.Type("OFF");
    std::string rest;
    EXPECT_TRUE(caller.ReadToEnd(rest));
    EXPECT_EQ(rest, "\r\nOff at 14:05 EDT 30-Jul-93\r\n");
    EXPECT_EQ(service.Result().outcome, CisOutcome::LoggedOff);
}

} // namespace
