// One trace switch for the session and the B protocol: a protocol made while its channel is on
// writes its packet states and codes there, and nothing while it is off.
#include "tests/session/EngineFixture.h"

#include "platform/trace/Trace.h"
#include "transfer/BProtocol.h"

namespace {

class TraceChannels : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetTraceSink([this](const std::string& line) { m_lines.push_back(line); });
    }
    void TearDown() override {
        ResetTrace();
        EngineTest::TearDown();
    }
    // A lead-in whose first packet never comes: the protocol gives up and reports it.
    void BrokenLeadIn() {
        std::unique_ptr<BProtocol> protocol = BProtocol::Create(*m_port, ExistsOverwrite);
        ASSERT_TRUE(protocol);
        Receive("B");
        EXPECT_FALSE(protocol->ProcessLeadIn());
    }
    int LinesHolding(const std::string& text) const {
        int count = 0;
        for (const std::string& line : m_lines) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }
    std::vector<std::string> m_lines;
};

TEST_F(TraceChannels, ProtocolTracesThroughTheSharedSwitch) {
    ConfigureTrace("bproto");
    BrokenLeadIn();
    EXPECT_GT(LinesHolding("bproto: receive: "), 0);
    EXPECT_GT(LinesHolding("bproto: report "), 0);
    EXPECT_EQ(LinesHolding("session:"), 0);
}

TEST_F(TraceChannels, ProtocolIsSilentWhileItsChannelIsOff) {
    ConfigureTrace("session");
    BrokenLeadIn();
    EXPECT_TRUE(m_lines.empty());
}

} // namespace
