// The service as master after the gateway's TURN: the mailbox delivered message by message
// (envelope lines, text, attachments as TEXT BINARY), the line handed back, and the recovery
// with RESET when a reply fails.
#include "tests/sim/mci/MciScript.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

using namespace mcitest;

namespace {

std::vector<std::string> Commands(const std::vector<Frame>& frames) {
    std::vector<std::string> commands;
    for (const Frame& frame : frames) {
        commands.push_back(frame.command);
    }
    return commands;
}

class MciMaster : public ::testing::Test {
  protected:
    // Points the record and mailbox folders at this fixture's temporary folders.
    MciOptions Options() {
        MciOptions options = TestOptions();
        options.recordDir = m_record.Path();
        options.mailboxDir = m_mailbox.Path();
        return options;
    }
    // A failed load is reported through EXPECT_TRUE and returns whatever was loaded, possibly
    // nothing, so the test goes on with that mailbox.
    std::vector<MciMessage> Mailbox() {
        std::vector<MciMessage> messages;
        std::string error;
        EXPECT_TRUE(LoadMailbox(m_mailbox.Path(), messages, error)) << error;
        return messages;
    }
    // Logs in and hands the line over; the data of the REPLY to TURN.
    static std::vector<std::string> Turn(Line& line) {
        LogInAndGreet(line);
        line.Send(Simple("TURN"));
        // The reply to TURN must come with a good check before the service starts sending as
        // master.
        const Frame reply = line.ReadFrame();
        EXPECT_EQ(reply.command, "REPLY TURN 100");
        EXPECT_TRUE(reply.checkGood);
        return reply.Text();
    }
    // The gateway takes the line back by replying to the service's TURN, then ends the session.
    // The service must answer TERM with 100 and hang up.
    static void TakeBackAndTerminate(Line& line) {
        line.Send(Block("REPLY TURN 100", {}));
        line.Send(Simple("TERM"));
        EXPECT_EQ(line.ReadReply("TERM"), 100);
        EXPECT_TRUE(line.HungUp());
    }
    // The file name doubles as the subject, so each message written this way is distinct.
    void WriteSimpleMessage(const std::string& name) {
        WriteFile(m_mailbox / name,
                  "TO: *Ann Lee / MCI ID: 111-2222\nFROM: X\nSUBJECT: " + name + "\n\nJust text\n");
    }

    ScopedFakeClock m_clock;
    TempDir m_mailbox;
    TempDir m_record;
};

TEST_F(MciMaster, DeliversTheMailboxAfterTurn) {
    // The attachment mixes the AllBytes output with CR LF, a word and a lone CR, so any change to
    // line ends in transfer would show in the Binary() comparison.
    const std::string figures = AllBytes(1000) + "\r\nline\r\n" + "\r";
    const std::string notes = "a\r\nb";
    WriteFile(m_mailbox / "figures.bin", figures);
    ::mkdir((m_mailbox / "sub").c_str(), 0755);
    WriteFile(m_mailbox / "sub/notes.txt", notes);
    const std::vector<std::string> header = {
        "TO: *Ann Lee / MCI ID: 111-2222",
        "TO: Bob Smith / MCI ID: 333-4444",
        "FROM: Joe Bloggs / MCI ID: 987-6543",
        "      Sales Department",
        "      Acme Corp",
        "SUBJECT: Figures / 50% done",
    };
    std::string file;
    for (const std::string& headerLine : header) {
        file += headerLine + "\r\n";
    }
    // The second attachment announces the name "..\NOTES.TXT". The expected commands show that
    // this name is sent in TEXT BINARY as given, while MciSafeName applies only to stored names.
    file += "DATE: 1992-12-12 15:45\r\nATTACH: figures.bin\r\nATTACH: sub/notes.txt|..\\NOTES.TXT"
            "\r\n\r\nThe figures are attached.\r\nSecond * line with a / slash\r\n";
    WriteFile(m_mailbox / "A.msg", file);
    WriteSimpleMessage("B.MSG");
    // ignored.txt is not loaded as a message, while A.msg and B.MSG are, whatever the case of
    // their ending. The mailbox therefore counts 2 messages.
    WriteFile(m_mailbox / "ignored.txt", "TO: nobody\n\nnot a message\n");

    Line line;
    ServiceThread service(line, Options(), Mailbox());
    EXPECT_EQ(Turn(line), std::vector<std::string>{"2 messages waiting"});
    const std::vector<Frame> frames = AnswerThrough(line, "TURN");
    // Each message is sent as CREATE, ENV, TEXT, one TEXT BINARY per ATTACH line in file order,
    // and SEND. After the last message, a TURN hands the line back.
    const std::vector<std::string> expected = {"CREATE",
                                               "ENV",
                                               "TEXT",
                                               "TEXT BINARY:figures.bin",
                                               "TEXT BINARY:..\\NOTES.TXT",
                                               "SEND",
                                               "CREATE",
                                               "ENV",
                                               "TEXT",
                                               "SEND",
                                               "TURN"};
    ASSERT_EQ(Commands(frames), expected);
    for (const Frame& frame : frames) {
        if (!frame.simple) {
            EXPECT_EQ(frame.endWord, frame.Word(1)) << frame.command;
        }
        for (const std::string& raw : frame.lines) {
            // Raw lines hold no "*" or "/", yet the decoded text of frames[2] contains both. Those
            // characters are therefore carried in another form on the line, and Text() restores
            // them.
            EXPECT_LE(raw.size(), 255u) << "the gateway cuts longer lines";
            EXPECT_EQ(raw.find_first_of("*/"), std::string::npos) << raw;
        }
    }

    const std::vector<std::string> envelope = frames[1].Text();
    // The envelope is the header lines unchanged plus one converted DATE line at the end. The
    // ATTACH lines do not appear in it.
    ASSERT_EQ(envelope.size(), header.size() + 1);
    for (size_t i = 0; i < header.size(); ++i) {
        EXPECT_EQ(envelope[i], header[i]);
    }
    const std::string date = envelope.back();
    EXPECT_EQ(date.substr(0, 5), "DATE:");
    EXPECT_EQ(date.substr(14, 12), "Dec 12, 1992") << "columns 15 to 26";
    EXPECT_EQ(date.substr(27, 8), "03:45 PM") << "columns 28 to 35";
    EXPECT_EQ(frames[2].Text(), (std::vector<std::string>{"The figures are attached.",
                                                          "Second * line with a / slash"}));
    EXPECT_EQ(frames[3].Binary(), figures);
    EXPECT_EQ(frames[4].Binary(), notes);
    // Index 8 is the TEXT block of the second message, B.MSG.
    EXPECT_EQ(frames[8].Text(), std::vector<std::string>{"Just text"});

    TakeBackAndTerminate(line);
    const MciResult result = service.Result();
    EXPECT_EQ(result.outcome, MciOutcome::Terminated);
    EXPECT_EQ(result.delivered, 2u);
    // DELIVERED.LST names the delivered files in delivery order, each ended by CR LF.
    EXPECT_EQ(ReadFile(m_record / "DELIVERED.LST"), "A.msg\r\nB.MSG\r\n");
}

TEST_F(MciMaster, FailedReplyLeadsToResetAndRedelivery) {
    enum class Answer { BadChecksum, ErrorCode, OtherWord, Nothing };
    struct Row {
        const char* label;
        Answer answer;
    };
    const Row rows[] = {
        {"reply with a wrong checksum", Answer::BadChecksum},
        {"reply with an error code", Answer::ErrorCode},
        {"reply to another command", Answer::OtherWord},
        {"no reply at all", Answer::Nothing},
    };
    WriteSimpleMessage("B.MSG");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        MciOptions options = Options();
        options.replyWaitMs = 30000;
        ServiceThread service(line, options, Mailbox());
        Turn(line);
        const std::vector<Frame> first = AnswerThrough(line, "ENV");
        ASSERT_EQ(Commands(first), (std::vector<std::string>{"CREATE", "ENV"}));
        // Passed as the third argument to Block, this sets the checksum the block carries, so the
        // reply arrives with a check that does not match.
        const std::string wrong = "FFFF";
        switch (row.answer) {
        case Answer::BadChecksum:
            line.Send(Block("REPLY ENV 100", {}, &wrong));
            break;
        case Answer::ErrorCode:
            line.Send(Block("REPLY ENV 401", {"Checksum error"}));
            break;
        case Answer::OtherWord:
            line.Send(Block("REPLY TEXT 100", {}));
            break;
        // With no reply, the service waits out replyWaitMs on the fake clock before it resets.
        case Answer::Nothing:
            break;
        }
        const Frame reset = line.ReadFrame();
        EXPECT_EQ(reset.command, "RESET");
        EXPECT_TRUE(reset.checkGood);
        EXPECT_EQ(reset.Text(), std::vector<std::string>{"Reset Requested"});
        line.Send(ReplyTo(reset));
        // Once the reset is answered, the whole message is sent again from CREATE rather than
        // resumed at ENV.
        const std::vector<Frame> again = AnswerThrough(line, "TURN");
        EXPECT_EQ(Commands(again),
                  (std::vector<std::string>{"CREATE", "ENV", "TEXT", "SEND", "TURN"}));
        TakeBackAndTerminate(line);
        const MciResult result = service.Result();
        EXPECT_EQ(result.delivered, 1u);
        // In every row the failed first attempt counts as one error, and the repeated attempt
        // counts as the one delivery.
        EXPECT_EQ(result.errors, 1u);
    }
}

TEST_F(MciMaster, FiveFailuresHangUp) {
    WriteSimpleMessage("B.MSG");
    Line line;
    ServiceThread service(line, Options(), Mailbox());
    Turn(line);
    const std::string wrong = "FFFF";
    size_t resets = 0;
    // Every frame, RESET included, is answered with a wrong checksum, so each one is a failure.
    // The guard stops the loop after 20 frames in case the service never hangs up, and an empty
    // command means the line has closed.
    for (int guard = 0; guard < 20; ++guard) {
        const Frame frame = line.ReadFrame();
        if (frame.command.empty()) {
            break;
        }
        resets += frame.command == "RESET" ? 1 : 0;
        line.Send(Block("REPLY " + frame.Word(1) + " 100", {}, &wrong));
    }
    EXPECT_EQ(resets, 4u) << "four resets, the fifth failure ends the session";
    EXPECT_EQ(service.Result().outcome, MciOutcome::TooManyErrors);
}

TEST_F(MciMaster, EmptyMailboxEndsAsAsked) {
    struct Row {
        const char* label;
        MciFinish finish;
        std::string command;
    };
    // With nothing to deliver, the finish option decides whether the service hands the line back
    // with TURN or ends the session with TERM. Both count as Terminated.
    const Row rows[] = {{"line handed back", MciFinish::Turn, "TURN"},
                        {"session ended", MciFinish::Term, "TERM"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        MciOptions options = Options();
        options.finish = row.finish;
        ServiceThread service(line, options);
        EXPECT_EQ(Turn(line), std::vector<std::string>{"No messages waiting"});
        const Frame frame = line.ReadFrame();
        EXPECT_EQ(frame.command, row.command);
        EXPECT_TRUE(frame.simple);
        EXPECT_TRUE(frame.checkGood);
        if (row.finish == MciFinish::Term) {
            // Acknowledging the service's TERM is enough for it to hang up.
            line.Send(ReplyTo(frame));
            EXPECT_TRUE(line.HungUp());
        } else {
            TakeBackAndTerminate(line);
        }
        EXPECT_EQ(service.Result().outcome, MciOutcome::Terminated);
    }
}

TEST_F(MciMaster, ConsumeRemovesOnlyDeliveredFiles) {
    struct Row {
        const char* label;
        bool consume;
    };
    const Row rows[] = {{"kept", false}, {"consumed", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // The files are written again for each row because the consumed row deletes them.
        WriteSimpleMessage("A.MSG");
        WriteSimpleMessage("B.MSG");
        Line line;
        MciOptions options = Options();
        options.consume = row.consume;
        ServiceThread service(line, options, Mailbox());
        Turn(line);
        AnswerThrough(line, "ENV");
        // The second message is never taken: the line drops during the first.
        line.HangUp();
        // The first session is cut during the first message, so nothing is delivered and no file
        // is removed, even when consume is set.
        EXPECT_EQ(service.Result().delivered, 0u);

        Line again;
        // The second session uses the same options and a freshly loaded mailbox. Its two
        // deliveries show that both files survived the first session.
        ServiceThread second(again, options, Mailbox());
        Turn(again);
        AnswerThrough(again, "TURN");
        TakeBackAndTerminate(again);
        EXPECT_EQ(second.Result().delivered, 2u);
        struct stat info {};
        // After both messages are delivered, the files are gone only when consume is set.
        EXPECT_EQ(::stat((m_mailbox / "A.MSG").c_str(), &info) == 0, !row.consume);
        EXPECT_EQ(::stat((m_mailbox / "B.MSG").c_str(), &info) == 0, !row.consume);
    }
}

} // namespace
