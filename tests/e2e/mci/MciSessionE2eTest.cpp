#include "tests/e2e/mci/MciWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "app/ExitStatus.h"
#include "util/DatePicture.h"

namespace {

using Lines = std::vector<std::string>;

const Lines FirstText = {"Hello Bob", "50% off / all * items"};

// Three outgoing messages; the second carries a binary attachment.
void AddThreeOutgoing(MciWorld& world, const std::string& attachment) {
    WriteFile(world.Path("files/out.bin"), attachment);
    world.AddOutgoing("Bob Bee [111-2221]", "First", FirstText);
    world.AddOutgoing("Fax Desk [555-1234]", "Second", {"With a file"},
                      {"--routed-to", "FAX", "--attach", world.Path("files/out.bin").string(),
                       "--attach-name", "OUT.BIN"});
    world.AddOutgoing("COMPUSERVE: [70000,123]", "Third", {"Third text"}, {"--receipt"});
}

// Two waiting messages; the first carries two attachments.
void AddTwoWaiting(MciWorld& world, const std::string& first, const std::string& second) {
    WriteFile(world.Path("files/a1.bin"), first);
    WriteFile(world.Path("files/a2.txt"), second);
    world.AddMailbox("001.msg", "TO: *Ann Lee / MCI ID: 111-0001\n"
                                "FROM: Kim Lo / MCI ID: 555-0000\n"
                                "SUBJECT: Files\n"
                                "DATE: 2001-08-31 09:07\n"
                                "ATTACH: " +
                                    world.Path("files/a1.bin").string() +
                                    "|A1.BIN\n"
                                    "ATTACH: " +
                                    world.Path("files/a2.txt").string() +
                                    "|A2.TXT\n"
                                    "\n"
                                    "Two files.\n");
    world.AddMailbox("002.msg", "TO: *Ann Lee / MCI ID: 111-0001\n"
                                "FROM: Joe Bloggs / MCI ID: 987-6543\n"
                                "        Sales Department\n"
                                "SUBJECT: Figures\n"
                                "DATE: 1993-03-05 15:45\n"
                                "\n"
                                "The figures.\n"
                                "50% / * done\n");
}

struct RecordExpectation {
    Lines envelope;
    Lines text;
    std::string attachmentName;
};

std::vector<RecordExpectation> ExpectedRecords() {
    return {
        {{"TO: 111-2221", "Subject: First"}, FirstText, ""},
        {{"TO: Fax Desk ", "EMS: MCI MAIL", "MBX: FAXNo: 555-1234", "Subject: Second"},
         {"With a file"},
         "OUT.BIN"},
        {{"TO: CompuServe User", "EMS: COMPUSERVE", "MBX: P=CSMail", "MBX: DDA=ID=70000,123",
          "Subject: Third", "Handling: RECEIPT"},
         {"Third text"},
         ""},
    };
}

void ExpectRecorded(const RecordedMessage& got, const RecordExpectation& want,
                    const std::string& attachment, const std::string& label) {
    EXPECT_EQ(got.envelope, want.envelope) << label;
    EXPECT_EQ(got.text, want.text) << label;
    if (want.attachmentName.empty()) {
        EXPECT_TRUE(got.attachments.empty()) << label;
    } else {
        ASSERT_EQ(got.attachments.count(want.attachmentName), 1u) << label;
        EXPECT_TRUE(got.attachments.at(want.attachmentName) == attachment)
            << label << ": attachment differs";
    }
}

// The three records the two waiting messages give, in the incoming folder.
void ExpectReceived(const std::vector<StoredMessage>& in, const std::string& first,
                    const std::string& second) {
    ASSERT_EQ(in.size(), 3u);
    for (const StoredMessage& m : in) {
        EXPECT_EQ(m.header.BBS, "MCIMAIL");
        EXPECT_EQ(m.header.To, "Ann Lee [111-0001]");
    }
    EXPECT_EQ(in[0].header.From, "Kim Lo [555-0000]");
    EXPECT_EQ(in[0].header.Subject, "Files");
    EXPECT_EQ(in[0].header.Date, MakeDate(31, 8, 2001));
    EXPECT_EQ(in[0].header.Time, MakeTime(9, 7, 0));
    EXPECT_EQ(in[0].header.AttachName, "A1.BIN");
    EXPECT_EQ(in[0].lines, Lines{"Two files."});
    EXPECT_TRUE(in[0].attachment == first) << "first attachment differs";

    EXPECT_EQ(in[1].header.From, "Kim Lo [555-0000]");
    EXPECT_EQ(in[1].header.AttachName, "A2.TXT");
    EXPECT_EQ(in[1].lines, Lines{"This message has a file, A2.TXT attached."});
    EXPECT_TRUE(in[1].attachment == second) << "second attachment differs";

    EXPECT_EQ(in[2].header.From, "Joe Bloggs [987-6543]|        Sales Department");
    EXPECT_EQ(in[2].header.Subject, "Figures");
    EXPECT_EQ(in[2].header.Date, MakeDate(5, 3, 1993));
    EXPECT_EQ(in[2].header.Time, MakeTime(15, 45, 0));
    EXPECT_TRUE(in[2].header.AttachPath.empty());
    EXPECT_EQ(in[2].lines, (Lines{"The figures.", "50% / * done"}));
}

// A reply the service waits for begins only once its block has crossed the line: at 19200 bps a
// block of a few kilobytes takes most of a second.
const char* const ReplyWait = "4000";

const std::string OutAttachment = BinaryBytes(1000, 1);
const std::string FirstAttachment = BinaryBytes(900, 2);
const std::string SecondAttachment = "short\r\ntext file\r\n";

TEST(MciSession, DeliversAndCollectsEverythingByteForByte) {
    // Without flow control, as corvid-tlinfo writes it, at its default speed and the fastest.
    for (const char* baud : {"19200", "115200"}) {
        SCOPED_TRACE(baud);
        MciWorld world({"--baud", baud});
        AddThreeOutgoing(world, OutAttachment);
        AddTwoWaiting(world, FirstAttachment, SecondAttachment);
        const RunResult run = world.Run();
        EXPECT_EQ(run.exitCode, 0) << run.err;

        const std::vector<RecordedMessage> recorded = world.ReadRecord();
        const std::vector<RecordExpectation> expected = ExpectedRecords();
        ASSERT_EQ(recorded.size(), expected.size()) << run.err;
        for (std::size_t i = 0; i < expected.size(); i++) {
            ExpectRecorded(recorded[i], expected[i], OutAttachment,
                           "sent message " + std::to_string(i));
        }
        EXPECT_FALSE(std::filesystem::exists(world.OutFolder())) << "every message was sent";
        EXPECT_FALSE(std::filesystem::exists(world.Path("files/out.bin")))
            << "the attachment goes with its message";
        ExpectReceived(world.ReadFolder(world.InFolder()), FirstAttachment, SecondAttachment);

        const std::string log = ReadFile(world.Path("host/corvid.log"));
        EXPECT_NE(log.find("++ Logging into MCI Mail"), std::string::npos);
        EXPECT_NE(log.find("++ Binary attachment received: A2.TXT"), std::string::npos);
        EXPECT_NE(log.find("++ Logging off MCI Mail"), std::string::npos);
        EXPECT_NE(run.out.find("\nMessage sent OK\n"), std::string::npos) << run.out;
        EXPECT_EQ(log.find("SECRET"), std::string::npos) << "the password is never logged";
        EXPECT_EQ(run.out.find("SECRET"), std::string::npos) << "nor shown";
    }
}

struct DirectionCase {
    const char* label;
    std::vector<std::string> parameters;
    bool sends;
    bool receives;
};

TEST(MciSession, SendOnlyAndReceiveOnly) {
    const std::vector<DirectionCase> cases = {
        {"send only", {"--receive", "no"}, true, false},
        {"receive only", {"--send", "no"}, false, true},
    };
    for (const DirectionCase& c : cases) {
        MciWorld world(c.parameters);
        AddThreeOutgoing(world, OutAttachment);
        AddTwoWaiting(world, FirstAttachment, SecondAttachment);
        const std::string outBefore = ReadFile(world.OutFolder());
        const RunResult run = world.Run();
        EXPECT_EQ(run.exitCode, 0) << c.label << run.err;
        const std::vector<RecordedMessage> recorded = world.ReadRecord();
        if (c.sends) {
            EXPECT_EQ(recorded.size(), 3u) << c.label;
            EXPECT_FALSE(std::filesystem::exists(world.OutFolder())) << c.label;
        } else {
            EXPECT_TRUE(recorded.empty()) << c.label;
            EXPECT_EQ(ReadFile(world.OutFolder()), outBefore) << c.label;
        }
        const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
        if (c.receives) {
            ExpectReceived(in, FirstAttachment, SecondAttachment);
        } else {
            EXPECT_TRUE(in.empty()) << c.label;
            EXPECT_EQ(ReadFile(world.Path("rec/DELIVERED.LST")), "") << c.label;
        }
    }
}

TEST(MciSession, ChecksumErrorOnAReplyKeepsThatMessageAndLosesNothing) {
    MciWorld world;
    AddThreeOutgoing(world, OutAttachment);
    AddTwoWaiting(world, FirstAttachment, SecondAttachment);
    // Blocks the service sends: 1 greeting, 2 REPLY CREATE, 3 REPLY ENV of the first message.
    const RunResult run = world.Run({"--fault", "checksum:3"});
    EXPECT_EQ(run.exitCode, ExitTryAgain) << run.err;

    const std::vector<StoredMessage> out = world.ReadFolder(world.OutFolder());
    ASSERT_EQ(out.size(), 1u) << "the failed message stays";
    EXPECT_EQ(out[0].header.Subject, "First");
    EXPECT_EQ(out[0].lines, FirstText);
    const std::vector<RecordedMessage> recorded = world.ReadRecord();
    const std::vector<RecordExpectation> expected = ExpectedRecords();
    ASSERT_EQ(recorded.size(), 2u);
    ExpectRecorded(recorded[0], expected[1], OutAttachment, "second after the reset");
    ExpectRecorded(recorded[1], expected[2], OutAttachment, "third after the reset");
    ExpectReceived(world.ReadFolder(world.InFolder()), FirstAttachment, SecondAttachment);
    EXPECT_NE(ReadFile(world.Path("host/corvid.log")).find("++ Master error seq: 1"),
              std::string::npos);
}

TEST(MciSession, BadChecksumOnAReceivedAttachmentStoresNothingCorruptNorTwice) {
    MciWorld world({"--send", "no"});
    AddTwoWaiting(world, FirstAttachment, SecondAttachment);
    // Sent by the service: 1 greeting, 2 REPLY TURN, 3 CREATE, 4 ENV, 5 TEXT, 6 TEXT BINARY.
    const RunResult run = world.Run({"--fault", "checksum:6", "--reply-wait", ReplyWait});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ExpectReceived(world.ReadFolder(world.InFolder()), FirstAttachment, SecondAttachment);
    const std::string log = ReadFile(world.Path("host/corvid.log"));
    auto count = [&log](const std::string& text) {
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos;
             at = log.find(text, at + 1)) {
            n++;
        }
        return n;
    };
    EXPECT_EQ(count("++ Added msg from: Kim Lo [555-0000]"), 2u)
        << "delivered again after the reset";
    EXPECT_EQ(count("++ Binary attachment received: A1.BIN"), 1u) << log;
    std::size_t attachmentFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(world.Path("mail"))) {
        attachmentFiles += entry.path().filename() != "MAIL.IN" ? 1 : 0;
    }
    EXPECT_EQ(attachmentFiles, 2u) << "one file per stored attachment, none left over";
}

struct DetourCase {
    const char* label;
    std::string fault;
};

TEST(MciSession, BusyAndHeaderDetoursStillDeliverEverythingOnce) {
    const std::vector<DetourCase> cases = {
        {"BUSY answer to the first envelope is waited out", "busy:1"},
        {"HDR block before a text is read, not answered, and the message sent again", "hdr:1"},
    };
    for (const DetourCase& c : cases) {
        MciWorld world;
        AddThreeOutgoing(world, OutAttachment);
        AddTwoWaiting(world, FirstAttachment, SecondAttachment);
        const RunResult run = world.Run({"--fault", c.fault, "--reply-wait", ReplyWait});
        EXPECT_EQ(run.exitCode, 0) << c.label << run.err;
        const std::vector<RecordedMessage> recorded = world.ReadRecord();
        const std::vector<RecordExpectation> expected = ExpectedRecords();
        ASSERT_EQ(recorded.size(), expected.size()) << c.label;
        for (std::size_t i = 0; i < expected.size(); i++) {
            ExpectRecorded(recorded[i], expected[i], OutAttachment, c.label);
        }
        EXPECT_FALSE(std::filesystem::exists(world.OutFolder())) << c.label;
        ExpectReceived(world.ReadFolder(world.InFolder()), FirstAttachment, SecondAttachment);
        EXPECT_EQ(ReadFile(world.Path("host/corvid.log")).find("Master error"), std::string::npos)
            << c.label;
    }
}

TEST(MciSession, CarrierLossLosesNoOutgoingMessage) {
    // Hang-ups after the service's 4th, 5th and 8th command or block: mid-message, right after
    // accepting the first message, and inside the second.
    // At corvid-tlinfo's default speed and the fastest, without flow control.
    const std::vector<std::pair<std::string, int>> rows = {
        {"19200", 4}, {"19200", 5}, {"19200", 8}, {"115200", 4}, {"115200", 5}, {"115200", 8},
    };
    for (const auto& [baud, after] : rows) {
        MciWorld world({"--baud", baud});
        AddThreeOutgoing(world, OutAttachment);
        AddTwoWaiting(world, FirstAttachment, SecondAttachment);
        const RunResult run = world.Run({"--fault", "drop-carrier:" + std::to_string(after)});
        const std::string label = baud + " bps, carrier lost after " + std::to_string(after);
        EXPECT_EQ(run.exitCode, ExitTryAgain) << label << run.err;
        std::vector<std::string> kept;
        for (const StoredMessage& m : world.ReadFolder(world.OutFolder())) {
            kept.push_back(m.header.Subject);
        }
        std::vector<std::string> delivered;
        for (const RecordedMessage& m : world.ReadRecord()) {
            for (const std::string& line : m.envelope) {
                if (line.rfind("Subject: ", 0) == 0) {
                    delivered.push_back(line.substr(9));
                }
            }
        }
        for (const char* subject : {"First", "Second", "Third"}) {
            const bool inOut = std::count(kept.begin(), kept.end(), subject) == 1;
            const bool atService = std::count(delivered.begin(), delivered.end(), subject) == 1;
            EXPECT_TRUE(inOut || atService) << label << ": " << subject << " lost";
        }
        EXPECT_FALSE(kept.empty()) << label << ": the line went down before all were sent";
    }
}

TEST(MciSession, WrongPasswordEndsWithTheStatusLineAndChangesNoFolder) {
    MciWorld world;
    AddThreeOutgoing(world, OutAttachment);
    AddTwoWaiting(world, FirstAttachment, SecondAttachment);
    const std::string outBefore = ReadFile(world.OutFolder());
    const RunResult run = world.Run({"--password", "OTHER"});
    EXPECT_EQ(run.exitCode, ExitLogInRefused) << run.err;
    const std::string log = ReadFile(world.Path("host/corvid.log"));
    EXPECT_NE(log.find("++ User-ID or Password is incorrect in Telvn directory entry!"),
              std::string::npos)
        << log;
    EXPECT_NE(run.out.find("\nUser-ID or Password is incorrect in Telvn directory entry!\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFile(world.OutFolder()), outBefore);
    EXPECT_TRUE(world.ReadFolder(world.InFolder()).empty());
    EXPECT_TRUE(world.ReadRecord().empty());
    EXPECT_TRUE(std::filesystem::exists(world.Path("files/out.bin")));
}

} // namespace

// Without any flow control, as most users run: the machine delivers the service's bytes at the
// line's rate, so a long block never overruns the receive ring.
struct LongBlockCase {
    const char* label;
    std::string baud;
    std::string fault;
    bool lineStays;
};

// Bytes that travel mostly unescaped, so that the block is about as long as the file.
std::string PlainBytes(std::size_t size, unsigned seed) {
    std::string bytes = BinaryBytes(size, seed);
    for (char& c : bytes) {
        c = static_cast<char>('0' + static_cast<unsigned char>(c) % 75);
    }
    return bytes;
}

TEST(MciSession, ALongAttachmentArrivesWholeWithoutFlowControl) {
    const std::string big = PlainBytes(30000, 7);
    const std::vector<LongBlockCase> cases = {
        {"19200 bps", "19200", "", true},
        {"115200 bps", "115200", "", true},
        // Blocks sent: 1 greeting, 2 REPLY TURN, 3 CREATE, 4 ENV, 5 TEXT, 6 TEXT BINARY.
        {"115200 bps, line lost after the long block", "115200", "drop-carrier:6", false},
        {"19200 bps, line lost before the long block", "19200", "drop-carrier:5", false},
    };
    for (const LongBlockCase& c : cases) {
        MciWorld world({"--send", "no", "--baud", c.baud});
        WriteFile(world.Path("files/big.bin"), big);
        world.AddMailbox("001.msg", "TO: *Ann Lee / MCI ID: 111-0001\n"
                                    "FROM: Kim Lo / MCI ID: 555-0000\n"
                                    "SUBJECT: Big\n"
                                    "DATE: 2001-08-31 09:07\n"
                                    "ATTACH: " +
                                        world.Path("files/big.bin").string() +
                                        "|BIG.BIN\n"
                                        "\n"
                                        "A big file.\n");
        // The service starts its reply wait as it hands the block to the line, so the wait
        // must cover the block's crossing at the slower rate.
        std::vector<std::string> options = {"--reply-wait", "40000"};
        if (!c.fault.empty()) {
            options.insert(options.end(), {"--fault", c.fault});
        }
        const RunResult run = world.Run(options);
        EXPECT_EQ(run.exitCode, c.lineStays ? ExitAllDone : ExitTryAgain) << c.label << run.err;
        const std::string log = ReadFile(world.Path("host/corvid.log"));
        const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
        const std::string delivered = ReadFile(world.Path("rec/DELIVERED.LST"));
        if (c.lineStays) {
            ASSERT_EQ(in.size(), 1u) << c.label << log;
            EXPECT_EQ(in[0].header.AttachName, "BIG.BIN") << c.label;
            EXPECT_TRUE(in[0].attachment == big) << c.label << ": attachment differs";
            EXPECT_EQ(delivered, "001.msg\r\n") << c.label << log;
            EXPECT_EQ(log.find("error seq"), std::string::npos) << c.label << log;
        } else {
            for (const StoredMessage& m : in) {
                EXPECT_TRUE(m.attachment.empty() || m.attachment == big)
                    << c.label << ": a stored attachment is never partial";
            }
            EXPECT_EQ(delivered.find("001.msg"), std::string::npos)
                << c.label << ": the message stays at the service";
        }
    }
}
