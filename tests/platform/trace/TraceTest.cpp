// Run-time trace: which channels CORVID_TRACE switches on, and the lines written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock/Clock.h"
#include "platform/trace/Trace.h"

namespace {

class TraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetTraceSink([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        unsetenv(TraceVariable);
        ResetTrace();
    }
    std::vector<std::string> lines;
};

TEST_F(TraceTest, ChannelsNamedInTheSetting) {
    struct Row {
        const char* label;
        const char* setting;
        bool session;
        bool bprotocol;
    };
    const Row rows[] = {
        {"nothing", "", false, false},
        {"one channel", "session", true, false},
        {"the other", "bproto", false, true},
        {"both, comma", "session,bproto", true, true},
        {"both, blank", "bproto session", true, true},
        {"letter case", "SESSION", true, false},
        {"all", "all", true, true},
        {"unknown names ignored", "modem,session,", true, false},
        {"a prefix is not a name", "sess", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ConfigureTrace(row.setting);
        EXPECT_EQ(TraceOn(TraceChannel::Session), row.session);
        EXPECT_EQ(TraceOn(TraceChannel::BProtocol), row.bprotocol);
    }
}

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

} // namespace
