// Sessions on a full disk: corvid and the simulator behind it may not grow any file past a
// limit (RLIMIT_FSIZE, with the signal ignored, so writes fail as on a full disk). A received
// message that cannot be stored is not acknowledged and stays at the service; the folders
// stay readable, nothing half-written is left beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/reliability/MciMailSet.h"
#include "tests/e2e/reliability/MciRun.h"
#include "tests/e2e/reliability/Spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr auto SessionLimit = std::chrono::seconds(180);
// Old mail already in the incoming folder, so that the folder itself is the largest file.
constexpr int OldMessages = 40;

void AddOldMail(MciWorld& world) {
    std::string text;
    for (int line = 0; line < 8; line++) {
        text += "An old line of text that fills the folder a little more.\r\n";
    }
    for (int i = 0; i < OldMessages; i++) {
        SpawnOptions options;
        options.workingDir = world.Path("work");
        options.outputs = world.Path("old");
        WriteFile(world.Path("old.txt"), text);
        const Ended added = WaitEnded(
            Spawn(BuildProgram("corvid-folder"),
                  {"add", world.InFolder().string(), "--bbs", "MCIMAIL", "--to", "Ann",
                   "--subject", OldMailSubject + std::to_string(i), "--text",
                   world.Path("old.txt").string()},
                  options),
            std::chrono::seconds(30));
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }
}

struct DiskCase {
    const char* label;
    bool oldMail;        // the incoming folder starts full of old mail
    long headroom;       // bytes any file may grow to beyond the incoming folder's size
    bool nothingArrives; // no message can be stored at all
};

TEST(DiskFull, AMessageThatCannotBeStoredStaysAtTheService) {
    const DiskCase cases[] = {
        {"the incoming folder cannot grow", true, 16, true},
        {"an attachment cannot be written whole", false, 500, false},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.label);
        MciWorld world;
        const MciMailSet mail(7);
        mail.Fill(world);
        if (c.oldMail) {
            AddOldMail(world);
        }
        const std::string before = ReadFile(world.InFolder());
        SpawnOptions options = CorvidOptions(world, "--reply-wait 3000", "full");
        options.fileSizeLimit = static_cast<long>(before.size()) + c.headroom;
        const Ended ended = WaitEnded(Spawn(BuildProgram("corvid"), {"MCI"}, options),
                                      SessionLimit);
        EXPECT_TRUE(ended.exited) << "the session ends by itself";
        EXPECT_EQ(ended.exitCode, 0) << ended.err;

        const MailCheck check = CheckMail(world, mail);
        EXPECT_TRUE(check.violations.empty()) << ::testing::PrintToString(check.violations);
        const std::string after = ReadFile(world.InFolder());
        EXPECT_EQ(after.substr(0, before.size()), before) << "the old mail is kept as it was";
        if (c.nothingArrives) {
            EXPECT_EQ(after, before);
            EXPECT_EQ(check.received, 0) << "nothing is acknowledged";
            EXPECT_EQ(check.sent, 3) << "sending needs no room";
        }
    }
}

} // namespace
