// MCI Mail sessions on a full disk. A received message that cannot be stored is not
// acknowledged and stays at the service; the folders stay readable, nothing half-written is left
// beside them.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/reliability/FullDiskRun.h"
#include "tests/e2e/reliability/MciMailSet.h"
#include "tests/e2e/reliability/WorldFiles.h"

namespace {

constexpr auto SessionLimit = std::chrono::seconds(180);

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
            ASSERT_TRUE(AddOldMail(world, "MCIMAIL", "Ann"))
                << ReadFile(world.Path("old.err"));
        }
        const FullDiskRun run = RunOnFullDisk(world, "--reply-wait 3000", c.headroom,
                                              SessionLimit);

        const MailCheck check = CheckMciMail(world, mail);
        EXPECT_TRUE(check.violations.empty()) << ::testing::PrintToString(check.violations);
        if (c.nothingArrives) {
            EXPECT_EQ(ReadFile(world.InFolder()), run.inBefore);
            EXPECT_EQ(check.collected, 0) << "nothing is acknowledged";
            EXPECT_EQ(check.sent, 3) << "sending needs no room";
        }
    }
}

} // namespace
