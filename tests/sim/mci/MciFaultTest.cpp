// Each misbehaviour the simulator can be asked for does what it says, and only that.
#include "tests/sim/mci/MciScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mcitest;

namespace {

// Each test runs with a ScopedFakeClock in scope; the long waits set below (20000 and 30000 ms)
// are spent on that clock.
class MciFaults : public ::testing::Test {
  protected:
    ScopedFakeClock m_clock;
};

TEST_F(MciFaults, ParsesFaultOptions) {
    struct Row {
        const char* label;
        const char* text;
        bool valid;
        MciFaultKind kind;
        uint32_t nth;
    };
    // Hdr, busy and term402 default to a count of 1 when given no count, and silence defaults to
    // 0. Checksum and drop-carrier must carry a count. A count of 0 is refused, as are negative,
    // non-numeric, empty and oversized counts. In refused rows the kind column is not checked.
    const Row rows[] = {
        {"checksum on a block", "checksum:3", true, MciFaultKind::Checksum, 3},
        {"header block, first message", "hdr", true, MciFaultKind::Hdr, 1},
        {"header block, second message", "hdr:2", true, MciFaultKind::Hdr, 2},
        {"busy, first envelope", "busy", true, MciFaultKind::Busy, 1},
        {"402 after TERM", "term402", true, MciFaultKind::Term402, 1},
        {"silence after log-in", "silence", true, MciFaultKind::Silence, 0},
        {"silence after a command", "silence:4", true, MciFaultKind::Silence, 4},
        {"carrier loss", "drop-carrier:5", true, MciFaultKind::DropCarrier, 5},
        {"checksum needs its count", "checksum", false, MciFaultKind::Checksum, 0},
        {"carrier loss needs its count", "drop-carrier", false, MciFaultKind::Checksum, 0},
        {"count zero", "checksum:0", false, MciFaultKind::Checksum, 0},
        {"count not a number", "hdr:x", false, MciFaultKind::Checksum, 0},
        {"negative count", "busy:-1", false, MciFaultKind::Checksum, 0},
        {"empty count", "hdr:", false, MciFaultKind::Checksum, 0},
        {"term402 takes no count", "term402:2", false, MciFaultKind::Checksum, 0},
        {"unknown fault", "melt", false, MciFaultKind::Checksum, 0},
        {"huge count", "checksum:99999999999", false, MciFaultKind::Checksum, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        MciFault fault;
        fault.nth = 77; // left alone when the text is refused
        EXPECT_EQ(ParseMciFault(row.text, fault), row.valid);
        if (row.valid) {
            EXPECT_EQ(fault.kind, row.kind);
            EXPECT_EQ(fault.nth, row.nth);
        } else {
            // A refused text must leave the MciFault untouched, so the 77 set beforehand must
            // still be there.
            EXPECT_EQ(fault.nth, 77u);
        }
    }
}

// The greeting is the first block sent, the REPLY to CREATE the second, the REPLY to ENV the
// third.
TEST_F(MciFaults, ChecksumFaultSpoilsOnlyTheNthBlock) {
    // Each count gets a fresh line and service, so a fault spent in one pass cannot affect the
    // next.
    for (uint32_t nth : {1u, 2u, 3u}) {
        SCOPED_TRACE("block " + std::to_string(nth));
        Line line;
        MciOptions options = TestOptions();
        options.faults.push_back({MciFaultKind::Checksum, nth});
        ServiceThread service(line, options);
        LogIn(line);
        // The greeting is read straight after the log-in, before any command is sent.
        std::vector<Frame> frames = {line.ReadFrame()};
        line.Send(Simple("CREATE"));
        frames.push_back(line.ReadFrame());
        line.Send(Block("ENV", {"TO: 12-345"}));
        frames.push_back(line.ReadFrame());
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[0].command, "COMMENT");
        EXPECT_EQ(frames[1].command, "REPLY CREATE 100");
        EXPECT_EQ(frames[2].command, "REPLY ENV 100");
        for (size_t i = 0; i < frames.size(); ++i) {
            // Only the frame at index nth-1 may carry a bad checksum. For nth 2, frame 0 is good,
            // frame 1 is bad and frame 2 is good.
            EXPECT_EQ(frames[i].checkGood, i + 1 != nth) << frames[i].command;
        }
    }
}

TEST_F(MciFaults, CarrierDropsAfterTheNthBlock) {
    struct Row {
        const char* label;
        uint32_t nth;
        std::vector<std::string> before;
    };
    // before lists the commands that must arrive before the line drops. For nth 2, the gateway has
    // to send CREATE to draw out the second block.
    const Row rows[] = {
        {"after the greeting", 1, {"COMMENT"}},
        {"after the reply to CREATE", 2, {"COMMENT", "REPLY CREATE 100"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        MciOptions options = TestOptions();
        options.faults.push_back({MciFaultKind::DropCarrier, row.nth});
        ServiceThread service(line, options);
        LogIn(line);
        std::vector<std::string> seen = {line.ReadFrame().command};
        if (row.nth > 1) {
            line.Send(Simple("CREATE"));
            seen.push_back(line.ReadFrame().command);
        }
        EXPECT_EQ(seen, row.before);
        // HungUp must be true without the gateway sending anything more, which shows the carrier
        // loss follows the nth block directly.
        EXPECT_TRUE(line.HungUp());
        EXPECT_EQ(service.Result().outcome, MciOutcome::CarrierDropped);
    }
}

TEST_F(MciFaults, BusyHoldsTheReplyToTheEnvelope) {
    struct Row {
        const char* label;
        bool resetAfterBusy;
    };
    const Row rows[] = {{"the reply follows the wait", false}, {"a reset drops the message", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        MciOptions options = TestOptions();
        // The service holds back the reply to the envelope for this long after BUSY.
        options.busyWaitMs = 20000;
        options.faults.push_back({MciFaultKind::Busy, 1});
        ServiceThread service(line, options);
        LogInAndGreet(line);
        line.Send(Simple("CREATE"));
        EXPECT_EQ(line.ReadReply("CREATE"), 100);
        line.Send(Block("ENV", {"TO: 12-345"}));
        // BUSY arrives in place of the reply to ENV, as a simple frame with a good check.
        const Frame busy = line.ReadFrame();
        EXPECT_EQ(busy.command, "BUSY");
        EXPECT_TRUE(busy.simple);
        EXPECT_TRUE(busy.checkGood);
        if (row.resetAfterBusy) {
            line.Send(Block("RESET", {"Reset Requested"}));
            EXPECT_EQ(line.ReadReply("RESET"), 100);
            line.Send(Simple("SEND"));
            // The 403 to SEND shows that the reset discarded the message started by CREATE and
            // ENV.
            EXPECT_EQ(line.ReadReply("SEND"), 403);
        } else {
            // Without a reset, the reply to ENV follows once the busy wait is over, and the
            // message completes normally.
            EXPECT_EQ(line.ReadReply("ENV"), 100);
            line.Send(Block("TEXT", {"Hello"}));
            EXPECT_EQ(line.ReadReply("TEXT"), 100);
            line.Send(Simple("SEND"));
            EXPECT_EQ(line.ReadReply("SEND"), 100);
        }
        // Only the first envelope is met with BUSY.
        line.Send(Simple("CREATE"));
        EXPECT_EQ(line.ReadReply("CREATE"), 100);
        line.Send(Block("ENV", {"TO: 12-345"}));
        EXPECT_EQ(line.ReadReply("ENV"), 100);
    }
}

TEST_F(MciFaults, HeaderBlockFollowsTheEnvelopeOnce) {
    TempDir mailbox;
    // The mailbox holds one message, so the Hdr fault with count 1 applies to it.
    WriteFile(mailbox / "A.MSG", "TO: *Ann Lee / MCI ID: 111-2222\n\nHello\n");
    std::vector<MciMessage> messages;
    std::string error;
    ASSERT_TRUE(LoadMailbox(mailbox.Path(), messages, error)) << error;
    Line line;
    MciOptions options = TestOptions();
    options.replyWaitMs = 20000;
    options.faults.push_back({MciFaultKind::Hdr, 1});
    ServiceThread service(line, options, messages);
    LogInAndGreet(line);
    line.Send(Simple("TURN"));
    EXPECT_EQ(line.ReadReply("TURN"), 100);
    // Three frames are read up to the header block, and the last of them closes with HDR.
    std::vector<Frame> frames = AnswerThrough(line, "HDR");
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].endWord, "HDR");
    // A header block is not answered: the service waits out its reply time and resets.
    const Frame reset = line.ReadFrame();
    EXPECT_EQ(reset.command, "RESET");
    line.Send(ReplyTo(reset));
    // After the reset, the message is offered again from CREATE and the line is handed back. The
    // failed header block is why errors is 1 while delivered is also 1.
    frames = AnswerThrough(line, "TURN");
    std::vector<std::string> commands;
    for (const Frame& frame : frames) {
        commands.push_back(frame.command);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"CREATE", "ENV", "TEXT", "SEND", "TURN"}));
    line.Send(Block("REPLY TURN 100", {}));
    line.Send(Simple("TERM"));
    EXPECT_EQ(line.ReadReply("TERM"), 100);
    const MciResult result = service.Result();
    EXPECT_EQ(result.delivered, 1u);
    EXPECT_EQ(result.errors, 1u);
}

TEST_F(MciFaults, SilenceAfterTheNthCommandReceived) {
    Line line;
    MciOptions options = TestOptions();
    options.idleMs = 30000;
    // A count of 2 means silence after the second command received: CREATE is the first and is
    // still answered, and ENV is the second and gets nothing.
    options.faults.push_back({MciFaultKind::Silence, 2});
    ServiceThread service(line, options);
    LogInAndGreet(line);
    line.Send(Simple("CREATE"));
    EXPECT_EQ(line.ReadReply("CREATE"), 100);
    line.Send(Block("ENV", {"TO: 12-345"}));
    std::string rest;
    EXPECT_TRUE(line.ReadToEnd(rest)) << "hung up once the idle time ran out";
    // rest must be empty: not a byte may follow ENV before the hang-up.
    EXPECT_EQ(rest, "");
    EXPECT_EQ(service.Result().outcome, MciOutcome::Silent);
}

} // namespace
