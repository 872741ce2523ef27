// The log-in as the service plays it: the prompt after the caller's carriage returns, the batch
// log-in line checked, the greeting the gateway waits for, and the refusals.
#include "tests/sim/mci/MciScript.h"

#include "util/Strings.h"

#include <gtest/gtest.h>

#include <string>

using namespace mcitest;

namespace {

// Each test runs with a ScopedFakeClock in scope, so the idle time below is spent on that clock.
class MciLogIn : public ::testing::Test {
  protected:
    ScopedFakeClock m_clock;
};

TEST_F(MciLogIn, PromptFollowsTheNthCarriageReturn) {
    struct Row {
        const char* label;
        uint32_t nameAfter;
    };
    const Row rows[] = {{"first return", 1}, {"third return", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        MciOptions options = TestOptions();
        options.nameAfter = row.nameAfter;
        ServiceThread service(line, options);
        // With nameAfter 3, returns 1 and 2 must each be followed by 150 ms of quiet, and the
        // third, sent with the noise, brings the prompt. With nameAfter 1 the loop does not run.
        for (uint32_t i = 1; i < row.nameAfter; ++i) {
            line.Send("\r");
            EXPECT_TRUE(line.Quiet(150)) << "a prompt before return " << row.nameAfter;
        }
        line.Send("noise\r");
        bool found = false;
        const std::string prompt = line.ReadThrough("NAME:", &found);
        EXPECT_TRUE(found);
        // Nothing before the prompt may contain COM in any case, so it cannot be mistaken for the
        // COM that follows an accepted log-in.
        EXPECT_EQ(UpperText(prompt).find("COM"), std::string::npos);
    }
}

TEST_F(MciLogIn, BatchLogInLineIsChecked) {
    struct Row {
        const char* label;
        std::string credentials;
        bool accepted;
    };
    // The user id and the BATCH keyword are compared without regard to case, and the password is
    // compared exactly, with trailing blanks included. The last row is 23 characters plus 277,
    // which is 300.
    const Row rows[] = {
        {"exact", "JSMITH/BATCH/Opensesame", true},
        {"user id in lower case", "jsmith/BATCH/Opensesame", true},
        {"batch keyword in lower case", "JSMITH/batch/Opensesame", true},
        {"wrong password", "JSMITH/BATCH/Opensesamf", false},
        {"password in another case", "JSMITH/BATCH/OPENSESAME", false},
        {"wrong user id", "JSMYTH/BATCH/Opensesame", false},
        {"no batch keyword", "JSMITH/Opensesame", false},
        {"empty password", "JSMITH/BATCH/", false},
        {"password with a tail", "JSMITH/BATCH/Opensesame ", false},
        {"line of 300 characters", "JSMITH/BATCH/Opensesame" + std::string(277, 'x'), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        ServiceThread service(line, TestOptions());
        line.Send("\r");
        line.ReadThrough("NAME:");
        line.Send(row.credentials + "\r");
        if (row.accepted) {
            bool found = false;
            line.ReadThrough("COM", &found);
            ASSERT_TRUE(found);
            // The gateway reads on after "COM": the rest of that line is no command, and the
            // greeting block follows with nothing empty before it.
            std::string rest, raw;
            // The text after COM on that line must not be empty and must hold no slash.
            ASSERT_TRUE(line.ReadLine(rest, raw));
            EXPECT_FALSE(rest.empty());
            EXPECT_EQ(rest.find('/'), std::string::npos);
            const Frame greeting = line.ReadFrame();
            EXPECT_EQ(greeting.command, "COMMENT");
            EXPECT_TRUE(greeting.checkGood);
            EXPECT_EQ(greeting.endWord, "COMMENT");
        } else {
            bool found = false;
            // A refusal answers with INCORRECT and then prompts for NAME: again, still with no COM
            // anywhere in that text.
            const std::string answer = line.ReadThrough("NAME:", &found);
            EXPECT_TRUE(found) << "the prompt comes again";
            EXPECT_NE(answer.find("INCORRECT"), std::string::npos);
            EXPECT_EQ(UpperText(answer).find("COM"), std::string::npos);
        }
    }
}

TEST_F(MciLogIn, ThreeRefusedLogInsHangUp) {
    Line line;
    ServiceThread service(line, TestOptions());
    line.Send("\r");
    line.ReadThrough("NAME:");
    // The first two refusals are each followed by a fresh NAME: prompt. After the third, no prompt
    // follows: the service says goodbye and hangs up.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        line.Send("JSMITH/BATCH/guess" + std::to_string(attempt) + "\r");
        bool found = false;
        line.ReadThrough("INCORRECT", &found);
        EXPECT_TRUE(found) << "attempt " << attempt;
        if (attempt < 3) {
            line.ReadThrough("NAME:");
        }
    }
    line.ReadThrough("Goodbye.\r\n");
    EXPECT_TRUE(line.HungUp());
    EXPECT_EQ(service.Result().outcome, MciOutcome::LogInFailed);
}

TEST_F(MciLogIn, GreetingSaysWhetherMailWaits) {
    struct Row {
        const char* label;
        size_t messages;
        bool noneWaiting;
    };
    const Row rows[] = {{"empty mailbox", 0, true}, {"two messages", 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Line line;
        // The messages are default-constructed: only their count shapes the greeting.
        std::vector<MciMessage> mailbox(row.messages);
        ServiceThread service(line, TestOptions(), mailbox);
        const Frame greeting = LogInAndGreet(line);
        std::string text;
        for (const std::string& data : greeting.Text()) {
            text += UpperText(data) + "\n";
        }
        EXPECT_EQ(text.find("NO MESSAGES WAITING") != std::string::npos, row.noneWaiting) << text;
    }
}

TEST_F(MciLogIn, SilenceAfterLogInSendsNoGreeting) {
    Line line;
    MciOptions options = TestOptions();
    options.idleMs = 30000;
    // A silence count of 0 places the silence straight after an accepted log-in, before the
    // greeting.
    options.faults.push_back({MciFaultKind::Silence, 0});
    ServiceThread service(line, options);
    line.Send("\r");
    line.ReadThrough("NAME:");
    line.Send("JSMITH/BATCH/Opensesame\r");
    // Silent until the idle time runs out (fake time), then the line is hung up.
    std::string rest;
    EXPECT_TRUE(line.ReadToEnd(rest));
    EXPECT_EQ(UpperText(rest).find("COM"), std::string::npos) << rest;
    // Neither COM nor a slash may appear before the hang-up, so no greeting block starts.
    EXPECT_EQ(rest.find('/'), std::string::npos) << rest;
    EXPECT_EQ(service.Result().outcome, MciOutcome::Silent);
}

} // namespace
