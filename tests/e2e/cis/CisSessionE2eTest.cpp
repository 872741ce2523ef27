// Whole CompuServe sessions: the real corvid, headless, against corvid-sim cis through exec:
// wiring, with the session parameters' defaults (no RTS/CTS); folders and the simulator's
// record compared afterwards. Each case is a test of its own so that they run in parallel.
#include "tests/e2e/cis/CisWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "app/ExitStatus.h"
#include "util/DatePicture.h"

using namespace cise2e;

namespace {

using Lines = std::vector<std::string>;

const Lines FirstText = {"Hello Bob", "50% off / all * items"};
const std::string LongSubject = "Quarterly figures of the northern region, second draft copy!";
const std::string OutAttachment = BinaryBytes(5000, 1);
const std::string ReportBytes = BinaryBytes(6000, 2);
const std::string NotesBytes = "short\r\ntext file\r\n";

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

void AddFirst(CisWorld& world) {
    WriteFile(world.Path("files/out.bin"), OutAttachment);
    world.AddOutgoing("Sales Desk [70000,123]", "First", FirstText,
                      {"--attach", world.Path("files/out.bin").string(), "--attach-name",
                       "OUT.BIN"});
}

// Three outgoing messages: the first with an attachment, the second with an attachment file
// that is gone by the time of the session, the third routed, with a long subject and a receipt.
void AddThreeOutgoing(CisWorld& world) {
    AddFirst(world);
    WriteFile(world.Path("files/missing.bin"), "gone");
    world.AddOutgoing("Help Desk [71234,567]", "Second", {"No file after all"},
                      {"--attach", world.Path("files/missing.bin").string()});
    std::filesystem::remove(world.Path("files/missing.bin"));
    world.AddOutgoing("000-0000", LongSubject, {"Routed on"},
                      {"--routed-to", "MCIMAIL", "--receipt"});
}

void AddTextWaiting(CisWorld& world) {
    world.AddMailbox("a.msg", "FROM: Joe Bloggs\nID: 70001,1\nSUBJECT: Welcome\n"
                              "DATE: 1993-07-30 09:15\n\nHello there.\n\n50% / * done\n");
    world.AddMailbox("b.msg", "FROM: Kim Lo\nID: 70001,3\nSUBJECT: Minutes\n"
                              "DATE: 2001-08-02 16:40\n\n1. Budget approved\n2. New office\n");
}

void AddBinaryWaiting(CisWorld& world) {
    WriteFile(world.Path("files/report.zip"), ReportBytes);
    WriteFile(world.Path("files/notes.txt"), NotesBytes);
    world.AddMailbox("c.msg", "FROM: Print Shop\nID: 70001,2\nSUBJECT: REPORT.ZIP\n"
                              "DATE: 1993-07-30 14:05\nBINARY: " +
                                  world.Path("files/report.zip").string() + "\n");
    world.AddMailbox("d.msg", "FROM: Lee Ray\nID: 70001,4\nSUBJECT: NOTES.TXT\n"
                              "DATE: 2001-08-03 08:00\nBINARY: " +
                                  world.Path("files/notes.txt").string() + "\n");
}

void ExpectTextMessage(const SentRecord& got, const std::string& send, const std::string& to,
                       const std::string& body, const std::string& label) {
    EXPECT_EQ(got.fields.at("TYPE"), "TEXT") << label;
    EXPECT_EQ(got.fields.at("FILE"), "CISTEMP.MSG") << label;
    EXPECT_EQ(got.fields.at("SEND"), send) << label;
    EXPECT_EQ(got.fields.at("FUTURE"), "Y") << label;
    EXPECT_EQ(got.fields.at("NAME"), "Ann Lee") << label;
    EXPECT_EQ(got.fields.at("ATTENTION"), to) << label;
    EXPECT_EQ(got.body, body) << label;
}

void ExpectFile(const SentRecord& got, const std::string& fileEnd, const std::string& address,
                const std::string& subject, const std::string& bytes, const std::string& label) {
    EXPECT_EQ(got.fields.at("TYPE"), "BINARY") << label;
    EXPECT_TRUE(Lower(got.fields.at("FILE")).ends_with(fileEnd)) << label << got.fields.at("FILE");
    EXPECT_EQ(got.fields.at("ADDRESS"), address) << label;
    EXPECT_EQ(got.fields.at("SUBJECT"), subject) << label;
    EXPECT_TRUE(got.body == bytes) << label << ": file differs";
}

const std::string FirstBody = "TO: 70000,123\r\nSUBJ: First\r\n\r\nHello Bob\r\n"
                              "50% off / all * items\r\n";

void ExpectThreeSent(const std::vector<SentRecord>& records) {
    ASSERT_EQ(records.size(), 4u);
    ExpectTextMessage(records[0], "Send", "Sales Desk [70000,123]", FirstBody, "first");
    ExpectFile(records[1], "out.bin", "70000,123", "OUT.BIN", OutAttachment, "first's file");
    ExpectTextMessage(records[2], "Send", "Help Desk [71234,567]",
                      "TO: 71234,567\r\nSUBJ: Second\r\n\r\nNo file after all\r\n", "second");
    ExpectTextMessage(records[3], "Send/Receipt", "000-0000",
                      "TO: >MCIMAIL:000-0000\r\nSUBJ: " + LongSubject.substr(0, 40) +
                          "\r\n\r\nRouted on\r\n",
                      "third");
}

void ExpectIdentity(const StoredMessage& message) {
    EXPECT_EQ(message.header.BBS, "MAIL");
    EXPECT_EQ(message.header.ConferenceName, "MAIL");
    EXPECT_EQ(message.header.To, "70000,1");
}

void ExpectTextReceived(const StoredMessage& first, const StoredMessage& second) {
    ExpectIdentity(first);
    EXPECT_EQ(first.header.From, "Joe Bloggs [70001,1]");
    EXPECT_EQ(first.header.Subject, "Welcome");
    EXPECT_EQ(first.header.Date, MakeDate(30, 7, 1993));
    EXPECT_EQ(first.header.Time, MakeTime(9, 15, 0));
    EXPECT_EQ(first.lines, (Lines{"Hello there.", "", "50% / * done"}));
    EXPECT_TRUE(first.header.AttachPath.empty());
    ExpectIdentity(second);
    EXPECT_EQ(second.header.From, "Kim Lo [70001,3]");
    EXPECT_EQ(second.header.Subject, "Minutes");
    EXPECT_EQ(second.header.Date, MakeDate(2, 8, 2001));
    EXPECT_EQ(second.header.Time, MakeTime(16, 40, 0));
    EXPECT_EQ(second.lines, (Lines{"1. Budget approved", "2. New office"}));
}

void ExpectBinaryReceived(const StoredMessage& report, const StoredMessage& notes) {
    ExpectIdentity(report);
    EXPECT_EQ(report.header.From, "Print Shop [70001,2]");
    EXPECT_EQ(report.header.Subject, "REPORT.ZIP");
    EXPECT_EQ(report.header.AttachName, "REPORT.ZIP");
    EXPECT_EQ(report.header.Date, MakeDate(30, 7, 1993));
    EXPECT_EQ(report.header.Time, MakeTime(14, 5, 0));
    EXPECT_EQ(report.lines,
              Lines{"There is a file attached to this message called: REPORT.ZIP"});
    EXPECT_TRUE(report.attachment == ReportBytes) << "REPORT.ZIP differs";
    ExpectIdentity(notes);
    EXPECT_EQ(notes.header.From, "Lee Ray [70001,4]");
    EXPECT_EQ(notes.header.AttachName, "NOTES.TXT");
    EXPECT_EQ(notes.header.Date, MakeDate(3, 8, 2001));
    EXPECT_TRUE(notes.attachment == NotesBytes) << "NOTES.TXT differs";
}

// Where a line appears in the simulator's event log; npos when it does not.
std::size_t EventAt(const CisWorld& world, const std::string& event) {
    return world.RecordFile("SESSION.LOG").find(event);
}

TEST(CisSession, DeliversAndCollectsEverythingByteForByte) {
    CisWorld world;
    AddThreeOutgoing(world);
    AddTextWaiting(world);
    AddBinaryWaiting(world);
    const RunResult run = world.Run();
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);

    ExpectThreeSent(world.ReadRecord());
    EXPECT_FALSE(std::filesystem::exists(world.OutFolder())) << "every message was sent";
    EXPECT_FALSE(std::filesystem::exists(world.Path("files/out.bin")))
        << "the attachment goes with its message";
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 4u) << world.Story(run);
    ExpectTextReceived(in[0], in[1]);
    ExpectBinaryReceived(in[2], in[3]);
    EXPECT_EQ(world.RecordFile("DELETED.LST"), "a.msg\r\nb.msg\r\nc.msg\r\nd.msg\r\n");
    EXPECT_NE(EventAt(world, "off"), std::string::npos) << world.Story(run);

    const std::string log = ReadFile(world.Path("host/corvid.log"));
    EXPECT_NE(log.find("++ Logging into CompuServe"), std::string::npos);
    EXPECT_NE(log.find("++ Logging off CompuServe"), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos) << "the password is never logged";
    EXPECT_EQ(run.out.find("SECRET"), std::string::npos) << "nor shown";
    EXPECT_FALSE(std::filesystem::exists(world.Path("work/CISTEMP.MSG")));
    EXPECT_FALSE(std::filesystem::exists(world.Path("work/CISTEMP.BIN")));
}

TEST(CisSession, MenuPromptAndNoticeLeadThroughTheCommandModeOptions) {
    CisWorld world;
    world.AddOutgoing("Sales Desk [70000,123]", "First", FirstText);
    AddTextWaiting(world);
    const RunResult run = world.Run({"--menu", "--notice"});
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);
    EXPECT_NE(EventAt(world, "menu 6\r\nmenu 2\r\nmenu 3\r\noption SET PAGED NO\r\n"
                             "option SET BRIEF YES\r\noption SET TTY OTHER\r\nkeep settings Y\r\n"
                             "scan 2 text 0 binary"),
              std::string::npos)
        << world.Story(run);
    const std::vector<SentRecord> records = world.ReadRecord();
    ASSERT_EQ(records.size(), 1u) << world.Story(run);
    ExpectTextMessage(records[0], "Send", "Sales Desk [70000,123]", FirstBody, "first");
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 2u) << world.Story(run);
    ExpectTextReceived(in[0], in[1]);
}

TEST(CisSession, SendOnly) {
    CisWorld world({"--receive", "no"});
    AddThreeOutgoing(world);
    AddTextWaiting(world);
    AddBinaryWaiting(world);
    const RunResult run = world.Run();
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);
    ExpectThreeSent(world.ReadRecord());
    EXPECT_FALSE(std::filesystem::exists(world.OutFolder()));
    EXPECT_TRUE(world.ReadFolder(world.InFolder()).empty());
    EXPECT_EQ(EventAt(world, "download"), std::string::npos) << world.Story(run);
    EXPECT_EQ(world.RecordFile("DELETED.LST"), "") << "nothing deleted at the service";
}

TEST(CisSession, ReceiveOnly) {
    CisWorld world({"--send", "no"});
    AddThreeOutgoing(world);
    AddTextWaiting(world);
    AddBinaryWaiting(world);
    const std::string outBefore = ReadFile(world.OutFolder());
    const RunResult run = world.Run();
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);
    EXPECT_TRUE(world.ReadRecord().empty());
    EXPECT_EQ(EventAt(world, "upload"), std::string::npos) << world.Story(run);
    EXPECT_EQ(ReadFile(world.OutFolder()), outBefore);
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 4u) << world.Story(run);
    ExpectTextReceived(in[0], in[1]);
    ExpectBinaryReceived(in[2], in[3]);
    EXPECT_EQ(world.RecordFile("DELETED.LST"), "a.msg\r\nb.msg\r\nc.msg\r\nd.msg\r\n");
}

TEST(CisSession, NeitherSendNorReceive) {
    CisWorld world({"--send", "no", "--receive", "no"});
    AddThreeOutgoing(world);
    AddTextWaiting(world);
    const std::string outBefore = ReadFile(world.OutFolder());
    const RunResult run = world.Run();
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);
    EXPECT_EQ(ReadFile(world.OutFolder()), outBefore);
    EXPECT_TRUE(world.ReadRecord().empty());
    EXPECT_TRUE(world.ReadFolder(world.InFolder()).empty());
    EXPECT_EQ(EventAt(world, "upload"), std::string::npos) << world.Story(run);
    EXPECT_EQ(EventAt(world, "download"), std::string::npos) << world.Story(run);
    EXPECT_EQ(EventAt(world, "delete"), std::string::npos) << world.Story(run);
    EXPECT_NE(EventAt(world, "off"), std::string::npos) << world.Story(run);
    EXPECT_EQ(ReadFile(world.Path("host/corvid.log")).find("No E-Mail waiting"),
              std::string::npos);
}

TEST(CisSession, WrongPasswordEndsWithTheStatusLineAndChangesNoFolder) {
    CisWorld world;
    AddThreeOutgoing(world);
    AddTextWaiting(world);
    const std::string outBefore = ReadFile(world.OutFolder());
    const RunResult run = world.Run({"--fault", "wrong-password"});
    EXPECT_EQ(run.exitCode, ExitLogInRefused) << world.Story(run);
    const std::string log = ReadFile(world.Path("host/corvid.log"));
    EXPECT_NE(log.find("++ User-ID or Password is incorrect in Telvn directory entry!"),
              std::string::npos)
        << world.Story(run);
    EXPECT_EQ(ReadFile(world.OutFolder()), outBefore);
    EXPECT_TRUE(world.ReadFolder(world.InFolder()).empty());
    EXPECT_TRUE(world.ReadRecord().empty());
    EXPECT_EQ(EventAt(world, "scan"), std::string::npos) << world.Story(run);
}

TEST(CisSession, PercentAnswerToSendKeepsThatMessageAndSendsTheNext) {
    CisWorld world;
    world.AddOutgoing("Sales Desk [70000,123]", "First", FirstText);
    world.AddOutgoing("Help Desk [71234,567]", "Second", {"Next one"});
    const RunResult run = world.Run({"--fault", "percent:1"});
    EXPECT_EQ(run.exitCode, ExitTryAgain) << world.Story(run);
    const std::vector<StoredMessage> out = world.ReadFolder(world.OutFolder());
    ASSERT_EQ(out.size(), 1u) << world.Story(run);
    EXPECT_EQ(out[0].header.Subject, "First");
    EXPECT_EQ(out[0].lines, FirstText);
    const std::vector<SentRecord> records = world.ReadRecord();
    ASSERT_EQ(records.size(), 1u) << world.Story(run);
    ExpectTextMessage(records[0], "Send", "Help Desk [71234,567]",
                      "TO: 71234,567\r\nSUBJ: Second\r\n\r\nNext one\r\n", "second");
    EXPECT_NE(ReadFile(world.Path("host/corvid.log")).find("++ Unable to send message!"),
              std::string::npos);
}

TEST(CisSession, DownloadFailingMidWayHoldsBackDeleteAll) {
    CisWorld world;
    AddTextWaiting(world);
    AddBinaryWaiting(world);
    // Downloads: 1 the text mail, 2 REPORT.ZIP (six packets).
    const RunResult run = world.Run({"--fault", "download-fail:2"});
    EXPECT_EQ(run.exitCode, ExitTryAgain) << world.Story(run);
    EXPECT_NE(EventAt(world, "download binary c.msg: failed"), std::string::npos)
        << world.Story(run);
    EXPECT_EQ(EventAt(world, "delete"), std::string::npos) << world.Story(run);
    EXPECT_EQ(world.RecordFile("DELETED.LST"), "") << "everything is still at the service";
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_GE(in.size(), 2u) << world.Story(run);
    ExpectTextReceived(in[0], in[1]);
}

TEST(CisSession, CarrierLossInsideADownloadLosesNothing) {
    CisWorld world;
    AddThreeOutgoing(world);
    AddTextWaiting(world);
    AddBinaryWaiting(world);
    const RunResult run = world.Run({"--fault", "drop-carrier:download:2"});
    EXPECT_EQ(run.exitCode, ExitTryAgain) << world.Story(run);
    ExpectThreeSent(world.ReadRecord());
    EXPECT_EQ(world.RecordFile("DELETED.LST"), "");
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_GE(in.size(), 2u) << world.Story(run);
    ExpectTextReceived(in[0], in[1]);
    EXPECT_NE(ReadFile(world.Path("host/corvid.log")).find("++ Logging off CompuServe"),
              std::string::npos);
}

TEST(CisSession, CarrierLossInsideAnUploadKeepsTheUnsentMessages) {
    CisWorld world;
    AddThreeOutgoing(world);
    AddTextWaiting(world);
    // Uploads: 1 the first message's text, 2 its attachment.
    const RunResult run = world.Run({"--fault", "drop-carrier:upload:2"});
    EXPECT_EQ(run.exitCode, ExitTryAgain) << world.Story(run);
    const std::vector<SentRecord> records = world.ReadRecord();
    ASSERT_EQ(records.size(), 1u) << world.Story(run);
    ExpectTextMessage(records[0], "Send", "Sales Desk [70000,123]", FirstBody, "first");
    std::vector<std::string> kept;
    for (const StoredMessage& message : world.ReadFolder(world.OutFolder())) {
        kept.push_back(message.header.Subject);
    }
    EXPECT_EQ(kept, (Lines{"First", "Second", LongSubject})) << "the file never arrived";
    EXPECT_TRUE(std::filesystem::exists(world.Path("files/out.bin")));
    EXPECT_TRUE(world.ReadFolder(world.InFolder()).empty());
}

TEST(CisSession, AttachmentLastWithBinaryMailWaitingDownloadsBeforeDeleting) {
    CisWorld world;
    AddFirst(world);
    AddBinaryWaiting(world);
    const RunResult run = world.Run();
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);
    const std::vector<SentRecord> records = world.ReadRecord();
    ASSERT_EQ(records.size(), 2u) << world.Story(run);
    ExpectFile(records[1], "out.bin", "70000,123", "OUT.BIN", OutAttachment, "the file");
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 2u) << world.Story(run);
    ExpectBinaryReceived(in[0], in[1]);
    const std::size_t sent = EventAt(world, "sent MSG0002.TXT");
    const std::size_t report = EventAt(world, "download binary c.msg: completed");
    const std::size_t notes = EventAt(world, "download binary d.msg: completed");
    const std::size_t deleted = EventAt(world, "delete all: c.msg d.msg");
    ASSERT_NE(deleted, std::string::npos) << world.Story(run);
    EXPECT_LT(sent, report);
    EXPECT_LT(report, notes);
    EXPECT_LT(notes, deleted) << "deleted only once stored";
}

TEST(CisSession, AddressQuestionAskedAtOnceIsAnswered) {
    CisWorld world;
    AddFirst(world);
    // The service asks for the file's address at once and hangs up on a caller that stays
    // silent for a minute, as a stalled script would.
    const RunResult run = world.Run({"--idle", "60000"});
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);
    const std::vector<SentRecord> records = world.ReadRecord();
    ASSERT_EQ(records.size(), 2u) << world.Story(run);
    ExpectTextMessage(records[0], "Send", "Sales Desk [70000,123]", FirstBody, "first");
    ExpectFile(records[1], "out.bin", "70000,123", "OUT.BIN", OutAttachment, "the file");
    EXPECT_FALSE(std::filesystem::exists(world.OutFolder()));
}

// A service that echoes what is typed (its carriage return alone) and lists the next binary
// message straight after the transfer before it: each of three keeps its sender and name.
TEST(CisSession, BinaryListingStraightAfterATransferKeepsSenderAndName) {
    CisWorld world;
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        WriteFile(world.Path("files/f" + n + ".bin"), BinaryBytes(2000 * i, i));
        world.AddMailbox("b" + n + ".msg", "FROM: Sender " + n + "\nID: 70001," + n +
                                               "\nSUBJECT: FILE" + n + ".BIN\n"
                                               "DATE: 1993-07-30 14:0" + n + "\nBINARY: " +
                                               world.Path("files/f" + n + ".bin").string() + "\n");
    }
    const RunResult run = world.Run({"--echo", "--tight-listing"});
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 3u) << world.Story(run);
    for (int i = 1; i <= 3; ++i) {
        const StoredMessage& message = in[i - 1];
        const std::string n = std::to_string(i);
        EXPECT_EQ(message.header.From, "Sender " + n + " [70001," + n + "]") << n;
        EXPECT_EQ(message.header.Subject, "FILE" + n + ".BIN") << n;
        EXPECT_EQ(message.header.AttachName, "FILE" + n + ".BIN") << n;
        EXPECT_TRUE(message.attachment == BinaryBytes(2000 * i, i)) << n << ": file differs";
    }
}

} // namespace
