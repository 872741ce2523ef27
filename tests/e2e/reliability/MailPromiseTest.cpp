// The promise's checks themselves, on each service's mail set before any session: an untouched
// world keeps it, and a lost outgoing message or a stray file beside the folders is caught, so
// that a kill, disk-full or unwritable-folder run cannot pass on a check that sees nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/reliability/CisKillRun.h"
#include "tests/e2e/reliability/MciKillRun.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::IsEmpty;

enum class Fault { None, OutgoingFolderGone, StrayFile };

struct PromiseCase {
    const char* label;
    const KillService* service;
    Fault fault;
    std::vector<std::string> violations; // each among those found; none at all when empty
};

TEST(MailPromise, CatchesALostMessageAndAStrayFileForEitherService) {
    const std::vector<PromiseCase> cases = {
        {"CompuServe, untouched", &CisKills, Fault::None, {}},
        {"CompuServe, outgoing folder gone", &CisKills, Fault::OutgoingFolderGone,
         {"outgoing message lost: Rel One", "outgoing message lost: Rel Two",
          "outgoing attachment lost: Rel Two", "outgoing message lost: Rel Three"}},
        {"CompuServe, stray file", &CisKills, Fault::StrayFile,
         {"stray file beside the folders: MAIL.TMP"}},
        {"MCI Mail, untouched", &MciKills, Fault::None, {}},
        {"MCI Mail, outgoing folder gone", &MciKills, Fault::OutgoingFolderGone,
         {"outgoing message lost: Rel One", "outgoing message lost: Rel Two",
          "outgoing message lost: Rel Three"}},
        {"MCI Mail, stray file", &MciKills, Fault::StrayFile,
         {"stray file beside the folders: MAIL.TMP"}},
    };
    for (const PromiseCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::unique_ptr<KillWorld> run = c.service->makeWorld(3);
        ServiceWorld& world = run->World();
        switch (c.fault) {
        case Fault::None:
            break;
        case Fault::OutgoingFolderGone:
            fs::remove(world.OutFolder());
            break;
        case Fault::StrayFile:
            WriteFile(world.Path("mail/mail.tmp"), "half a folder");
            break;
        }
        const MailCheck check = run->CheckMail();
        if (c.violations.empty()) {
            EXPECT_THAT(check.violations, IsEmpty());
        }
        for (const std::string& violation : c.violations) {
            EXPECT_THAT(check.violations, Contains(violation));
        }
        EXPECT_EQ(check.sent, 0);
        EXPECT_EQ(check.collected, 0);
        EXPECT_THAT(check.queuedAndRecorded, IsEmpty());
    }
}

} // namespace
