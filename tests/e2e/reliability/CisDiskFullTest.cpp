// CompuServe sessions on a full disk. Mail that cannot be stored is not deleted at the service
// (no DELETE ALL) and comes again; the folders stay readable and nothing half-written is left
// beside them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/reliability/CisMailSet.h"
#include "tests/e2e/reliability/FullDiskRun.h"
#include "tests/e2e/reliability/WorldFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace cise2e;

constexpr auto SessionLimit = std::chrono::seconds(240);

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
        ASSERT_TRUE(AddOldMail(world, "MAIL", "70000,1"))
            << ReadFile(world.Path("old.err"));
    }
    const FullDiskRun run = RunOnFullDisk(world, "", c.limit, SessionLimit);

    const MailCheck check = CheckCisMail(world, mail);
    EXPECT_TRUE(check.violations.empty()) << ::testing::PrintToString(check.violations);
    EXPECT_EQ(check.collected, 0) << "no DELETE ALL while mail is not stored";
    EXPECT_EQ(world.RecordFile("SESSION.LOG").find("delete all"), std::string::npos);
    for (const char* waiting : {"a.msg", "b.msg", "c.msg"}) {
        EXPECT_TRUE(fs::exists(world.Path("box") / waiting)) << waiting << " stays";
    }
    EXPECT_NE(run.ended.out.find("Mail left at CompuServe: not all of it was received"),
              std::string::npos)
        << run.ended.out;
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
    const MailCheck finished = CheckCisMail(world, mail);
    EXPECT_TRUE(finished.violations.empty()) << ::testing::PrintToString(finished.violations);
    EXPECT_EQ(finished.collected, 3) << world.Story(next);
}

INSTANTIATE_TEST_SUITE_P(Cases, CisDiskFull, ::testing::Range<std::size_t>(0, std::size(Cases)));

} // namespace
