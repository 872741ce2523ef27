// Run-time trace: which channels CORVID_TRACE switches on, and the lines written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/trace/Trace.h"

namespace {

// SetUp sends every trace line into lines; TearDown clears the variable and resets the trace, so
// the next test reads its setting afresh.
class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetTraceSink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        unsetenv(TraceVariable);
        // The reset also drops the sink, which is why the last test sets it again after resetting.
        ResetTrace();
    }
    std::vector<std::string> lines;
};

// Names may be separated by commas or blanks, letter case does not matter, "all" turns on every
// channel, and unknown names, empty items and partial names turn nothing on.
TEST_F(TraceTest, ChannelsNamedInTheSetting) {
    struct Row {
        const char* label;
        const char* setting;
        bool session;
        bool bprotocol;
        bool machine;
    };
    const Row rows[] = {
        {"nothing", "", false, false, false},
        {"one channel", "session", true, false, false},
        {"the other", "bproto", false, true, false},
        {"both, comma", "session,bproto", true, true, false},
        {"both, blank", "bproto session", true, true, false},
        {"the machine's", "machine", false, false, true},
        {"letter case", "SESSION", true, false, false},
        {"all", "all", true, true, true},
        {"unknown names ignored", "uart,session,", true, false, false},
        {"a prefix is not a name", "sess", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each call replaces the previous setting: after "session", the setting "bproto" leaves
        // Session off.
        ConfigureTrace(row.setting);
        EXPECT_EQ(TraceOn(TraceChannel::Session), row.session);
        EXPECT_EQ(TraceOn(TraceChannel::BProtocol), row.bprotocol);
        EXPECT_EQ(TraceOn(TraceChannel::Machine), row.machine);
    }
}

// Time is shown in seconds with three decimals, counted from the first line: a sleep of 1234 ms
// gives 1.234. The prefix is the program name, "corvid" by default.
TEST_F(TraceTest, LineNamesTheChannelAndTheTimeSinceTheFirstLine) {
    ScopedFakeClock clock;
    ConfigureTrace("session");
    TraceLine(TraceChannel::Session, "LogIn -> MasterHub");
    Clock().Sleep(1234);
    TraceLine(TraceChannel::Session, "MasterHub -> TermReply");
    TraceLine(TraceChannel::BProtocol, "receive: data");
    const std::vector<std::string> expected = {
        "corvid: 0.000 session: LogIn -> MasterHub",
        "corvid: 1.234 session: MasterHub -> TermReply",
    };
    EXPECT_EQ(lines, expected) << "the channel that is off writes nothing";
}

// The variable is read once, on the first query; only ResetTrace makes the next query read it
// again.
TEST_F(TraceTest, EnvironmentIsReadOnFirstUse) {
    setenv(TraceVariable, "bproto", 1);
    EXPECT_TRUE(TraceOn(TraceChannel::BProtocol));
    EXPECT_FALSE(TraceOn(TraceChannel::Session));
    // Read once: a later change of the environment does not switch channels mid-run.
    setenv(TraceVariable, "session", 1);
    EXPECT_FALSE(TraceOn(TraceChannel::Session));
    ResetTrace();
    EXPECT_TRUE(TraceOn(TraceChannel::Session));
}

// EnableTrace adds Mci on top of the "machine" setting while Cis stays off, and SetTraceProgram
// changes each line's prefix until the next reset.
TEST_F(TraceTest, AProgramsOwnOptionAddsItsChannelUnderItsOwnName) {
    // corvid-sim and corvid-bplus trace through the same channels: --trace switches on their
    // own beside what CORVID_TRACE names, and each line says which program wrote it.
    ScopedFakeClock clock;
    setenv(TraceVariable, "machine", 1);
    SetTraceProgram("corvid-sim");
    EnableTrace(TraceChannel::Mci);
    TraceLine(TraceChannel::Mci, "state: LogIn -> Ready");
    TraceLine(TraceChannel::Machine, "COM1: carrier on");
    TraceLine(TraceChannel::Cis, "event: OFF");
    const std::vector<std::string> expected = {
        "corvid-sim: 0.000 mci: state: LogIn -> Ready",
        "corvid-sim: 0.000 machine: COM1: carrier on",
    };
    EXPECT_EQ(lines, expected);
    ResetTrace();
    // The reset dropped the sink too, so it is installed again before more lines are traced.
    SetTraceSink([this](const std::string& line) { lines.push_back(line); });
    ConfigureTrace("session");
    TraceLine(TraceChannel::Session, "LogIn -> MasterHub");
    EXPECT_EQ(lines.back(), "corvid: 0.000 session: LogIn -> MasterHub")
        << "a reset names corvid again";
}

} // namespace
