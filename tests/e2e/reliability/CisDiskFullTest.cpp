// CompuServe sessions on a full disk: corvid and the simulator behind it may not grow any file
// past a limit (RLIMIT_FSIZE, with the signal ignored, so writes fail as on a full disk). Mail
// that cannot be stored is not deleted at the service (no DELETE ALL) and comes again; the
// folders stay readable and nothing half-written is left beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/reliability/CisMailSet.h"
#include "tests/e2e/reliability/CisRun.h"
#include "tests/e2e/reliability/Spawn.h"

namespace {

namespace fs = std::filesystem;
using namespace cise2e;

constexpr auto SessionLimit = std::chrono::seconds(240);
// Old mail already in the incoming folder, so that the folder itself is the largest file.
constexpr int OldMessages = 40;

void AddOldMail(CisWorld& world) {
    std::string text;
    for (int line = 0; line < 8; line++) {
        text += "An old line of text that fills the folder a little more.\r\n";
    }
    WriteFile(world.Path("old.txt"), text);
    for (int i = 0; i < OldMessages; i++) {
        SpawnOptions options;
        options.workingDir = world.Path("work");
        options.outputs = world.Path("old");
        const Ended added = WaitEnded(
            Spawn(BuildProgram("corvid-folder"),
                  {"add", world.InFolder().string(), "--bbs", "MAIL", "--to", "70000,1",
                   "--subject", CisOldMailSubject + std::to_string(i), "--text",
                   world.Path("old.txt").string()},
                  options),
            std::chrono::seconds(30));
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }
}

struct DiskCase {
    const char* label;
    bool oldMail;    // the incoming folder starts full of old mail
    long limit;      // bytes any file may grow to beyond the incoming folder's size
    int textsStored; // of the two text messages
};

const DiskCase Cases[] = {
    // Nothing fits: neither the text mail nor the binary message's record.
    {"the incoming folder cannot grow", true, 16, 0},
    // The text mail fits; the binary message's 20000 bytes do not.
    {"the binary message cannot be written whole", false, 8000, 2},
};

// One test per case, so that they run side by side: each is two sessions of half a minute.
class CisDiskFull : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CisDiskFull, MailThatCannotBeStoredStaysAtTheService) {
    const DiskCase& c = Cases[GetParam()];
    SCOPED_TRACE(c.label);
    CisWorld world;
    const CisMailSet mail(7, 20000);
    mail.Fill(world);
    if (c.oldMail) {
        AddOldMail(world);
    }
    const std::string before = ReadFile(world.InFolder());
    SpawnOptions options = CisCorvidOptions(world, "", "full");
    options.fileSizeLimit = static_cast<long>(before.size()) + c.limit;
    const Ended ended =
        WaitEnded(Spawn(BuildProgram("corvid"), {"CIS"}, options), SessionLimit);
    EXPECT_TRUE(ended.exited) << "the session ends by itself";
    EXPECT_EQ(ended.exitCode, 0) << ended.err;

    const CisMailCheck check = CheckCisMail(world, mail);
    EXPECT_TRUE(check.violations.empty()) << ::testing::PrintToString(check.violations);
    EXPECT_EQ(check.deleted, 0) << "no DELETE ALL while mail is not stored";
    EXPECT_EQ(world.RecordFile("SESSION.LOG").find("delete all"), std::string::npos);
    for (const char* waiting : {"a.msg", "b.msg", "c.msg"}) {
        EXPECT_TRUE(fs::exists(world.Path("box") / waiting)) << waiting << " stays";
    }
    EXPECT_NE(ended.out.find("Mail left at CompuServe: not all of it was received"),
              std::string::npos)
        << ended.out;
    const std::string after = ReadFile(world.InFolder());
    EXPECT_EQ(after.substr(0, before.size()), before) << "the old mail is kept as it was";
    int texts = 0;
    for (const StoredMessage& m : world.ReadFolder(world.InFolder())) {
        EXPECT_FALSE(m.header.HasAttachment()) << "no binary message is stored";
        texts += m.header.Subject == "Welcome" || m.header.Subject == "Minutes" ? 1 : 0;
    }
    EXPECT_EQ(texts, c.textsStored);
    EXPECT_FALSE(fs::exists(world.Path("work/CISTEMP.BIN"))) << "no partial download left";

    // With room again, the next session collects everything and only then deletes it.
    const RunResult next = world.Run({"--consume"});
    EXPECT_EQ(next.exitCode, 0) << world.Story(next);
    const CisMailCheck finished = CheckCisMail(world, mail);
    EXPECT_TRUE(finished.violations.empty()) << ::testing::PrintToString(finished.violations);
    EXPECT_EQ(finished.deleted, 3) << world.Story(next);
}

INSTANTIATE_TEST_SUITE_P(Cases, CisDiskFull, ::testing::Range<std::size_t>(0, std::size(Cases)));

} // namespace
