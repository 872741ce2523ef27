// corvid CIS over a telnet: line to corvid-sim cis listening with telnet-listen, at the session
// parameters' defaults: a message with a file goes up and a file comes down, every byte value in
// both, through the B Plus transfers and the telnet protocol together.
#include "tests/e2e/cis/CisWorld.h"
#include "tests/support/ListeningSimulator.h"

#include <gtest/gtest.h>

using namespace cise2e;

namespace {

TEST(CisOverTelnet, FilesOfEveryByteValueCrossBothWays) {
    CisWorld world;
    const std::string upload = BinaryBytes(6000, 5);
    const std::string download = BinaryBytes(7000, 6);
    WriteFile(world.Path("files/out.bin"), upload);
    world.AddOutgoing("Sales Desk [70000,123]", "First", {"Hello Bob"},
                      {"--attach", world.Path("files/out.bin").string(), "--attach-name",
                       "OUT.BIN"});
    WriteFile(world.Path("files/report.zip"), download);
    world.AddMailbox("c.msg", "FROM: Print Shop\nID: 70001,2\nSUBJECT: REPORT.ZIP\n"
                              "DATE: 1993-07-30 14:05\nBINARY: " +
                                  world.Path("files/report.zip").string() + "\n");
    ListeningSimulator sim({"cis", "--user", "70000,1", "--password", "SECRET", "--mailbox",
                            world.Path("box").string(), "--record", world.Path("rec").string()},
                           "telnet-listen");
    ASSERT_TRUE(sim.Listening()) << sim.Err();

    const RunResult run = CallWithCorvid(world, sim.Dial(), std::chrono::seconds(120));
    ASSERT_EQ(run.exitCode, 0) << run.out << sim.Err();
    const std::vector<SentRecord> sent = world.ReadRecord();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].fields.at("TYPE"), "TEXT");
    EXPECT_EQ(sent[1].fields.at("TYPE"), "BINARY");
    EXPECT_TRUE(sent[1].body == upload) << "the uploaded file differs";
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].header.AttachName, "REPORT.ZIP");
    EXPECT_TRUE(in[0].attachment == download) << "the downloaded file differs";
    EXPECT_EQ(sim.Stop().exitCode, 0) << sim.Err();
}

} // namespace
