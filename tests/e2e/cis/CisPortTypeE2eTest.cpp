// The CompuServe session end to end through every other driver: the int 14h services (port
// types 2, 4 and 5, behind CORVID_COM1) and the int 6Bh service (3 and 6, behind CORVID_NET0).
// Transfers switch the line to 8 bits and back, so each driver's framing calls are exercised.
#include "tests/e2e/cis/CisWorld.h"
#include "tests/support/PortTypeCases.h"

#include <gtest/gtest.h>

using namespace cise2e;

namespace {

using Lines = std::vector<std::string>;

class CisPortType : public ::testing::TestWithParam<PortTypeCase> {};

TEST_P(CisPortType, DeliversAndCollectsEverythingByteForByte) {
    const PortTypeCase& c = GetParam();
    CisWorld world(PortTypeOptions(c));
    world.SetLineVariable(c.variable);
    const std::string outBytes = BinaryBytes(3000, 11);
    const std::string inBytes = BinaryBytes(2500, 12);
    WriteFile(world.Path("files/out.bin"), outBytes);
    WriteFile(world.Path("files/in.zip"), inBytes);
    world.AddOutgoing("Sales Desk [70000,123]", "First", {"Hello Bob"},
                      {"--attach", world.Path("files/out.bin").string(), "--attach-name",
                       "OUT.BIN"});
    world.AddMailbox("a.msg", "FROM: Joe Bloggs\nID: 70001,1\nSUBJECT: Welcome\n"
                              "DATE: 1993-07-30 09:15\n\nHello there.\n");
    world.AddMailbox("b.msg", "FROM: Print Shop\nID: 70001,2\nSUBJECT: IN.ZIP\n"
                              "DATE: 1993-07-30 14:05\nBINARY: " +
                                  world.Path("files/in.zip").string() + "\n");

    const RunResult run = world.Run();
    EXPECT_EQ(run.exitCode, 0) << world.Story(run);

    const std::vector<SentRecord> sent = world.ReadRecord();
    ASSERT_EQ(sent.size(), 2u) << world.Story(run);
    EXPECT_EQ(sent[0].body, "TO: 70000,123\r\nSUBJ: First\r\n\r\nHello Bob\r\n");
    EXPECT_TRUE(sent[1].body == outBytes) << "the attachment differs";
    EXPECT_FALSE(std::filesystem::exists(world.OutFolder())) << world.Story(run);

    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 2u) << world.Story(run);
    EXPECT_EQ(in[0].header.From, "Joe Bloggs [70001,1]");
    EXPECT_EQ(in[0].lines, Lines{"Hello there."});
    EXPECT_EQ(in[1].header.AttachName, "IN.ZIP");
    EXPECT_TRUE(in[1].attachment == inBytes) << "the received file differs";
    EXPECT_EQ(world.RecordFile("DELETED.LST"), "a.msg\r\nb.msg\r\n") << world.Story(run);
}

INSTANTIATE_TEST_SUITE_P(PortTypes, CisPortType, ::testing::ValuesIn(PortTypeCases),
                         PortTypeCaseName);

} // namespace
