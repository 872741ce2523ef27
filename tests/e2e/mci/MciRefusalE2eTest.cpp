// A real run against the simulator when the service refuses what it is sent: the refused
// message stays in the outgoing folder, and the status line says why.
#include <gtest/gtest.h>
#include <limits.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "tests/e2e/mci/MciWorld.h"

namespace {

TEST(MciRefusal, MessageTheServiceCouldNotStoreStaysInTheOutgoingFolder) {
    MciWorld world;
    world.AddOutgoing("Ann Lee [111-2222]", "Kept", {"The service cannot store this."});
    // A record folder whose path leaves no room for a file name: the service cannot store the
    // message and answers SEND with 406.
    std::filesystem::path record = world.Path("record");
    while (record.string().size() < PATH_MAX - 2 - 200) {
        record /= std::string(200, 'd');
    }
    record /= std::string(PATH_MAX - 2 - record.string().size(), 'e');
    std::filesystem::create_directories(record);
    const RunResult run = world.Run({"--record", record.string(), "--finish", "term"});
    EXPECT_EQ(run.exitCode, ExitTryAgain) << "the message goes again next run: " << run.err;
    const std::vector<StoredMessage> kept = world.ReadFolder(world.OutFolder());
    ASSERT_EQ(kept.size(), 1u) << "a refused message is never removed: " << run.out;
    EXPECT_EQ(kept[0].header.Subject, "Kept");
    EXPECT_NE(run.out.find("MCI Mail refused the message (REPLY SEND 406): it stays in the "
                           "outgoing folder"),
              std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(run.out.find("Message sent OK"), std::string::npos) << run.out;
}

} // namespace
