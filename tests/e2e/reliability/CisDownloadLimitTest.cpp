// A CompuServe download may grow only to its limit (CORVID_CIS_MAX_DOWNLOAD), so that a service
// that never ends one cannot fill the disk: past it the download is given up and its mail stays
// at the service; a download of just the limit is stored as any other.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/ExitStatus.h"
#include "tests/e2e/reliability/CisMailSet.h"
#include "tests/e2e/reliability/CorvidRun.h"

namespace {

namespace fs = std::filesystem;
using namespace cise2e;

constexpr auto SessionLimit = std::chrono::seconds(240);
constexpr std::size_t BinarySize = 20000;

TEST(CisDownloadLimit, ADownloadPastTheLimitIsGivenUpAndItsMailStays) {
    struct Row {
        const char* label;
        std::string limit;
        bool binaryStored;
    };
    const Row rows[] = {
        {"past the limit", "8K", false},
        {"just the limit", std::to_string(BinarySize), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        CisWorld world({"--send", "no"});
        const CisMailSet mail(5, BinarySize);
        mail.Fill(world);
        SpawnOptions options = CorvidOptions(world, "", "limited");
        options.env["CORVID_CIS_MAX_DOWNLOAD"] = row.limit;
        const Ended ended = RunCorvidSession(world, options, SessionLimit);
        EXPECT_TRUE(ended.exited);
        // Mail left at the service is for a later run.
        EXPECT_EQ(ended.exitCode, row.binaryStored ? ExitAllDone : ExitTryAgain) << ended.err;

        const MailCheck check = CheckCisMail(world, mail);
        EXPECT_TRUE(check.violations.empty()) << ::testing::PrintToString(check.violations);
        int binaries = 0;
        for (const StoredMessage& m : world.ReadFolder(world.InFolder())) {
            binaries += m.header.HasAttachment() ? 1 : 0;
        }
        EXPECT_EQ(binaries, row.binaryStored ? 1 : 0);
        const bool shown = ended.out.find("Download larger than 8192 bytes: given up, the mail "
                                          "stays at CompuServe") != std::string::npos;
        EXPECT_EQ(shown, !row.binaryStored) << ended.out;
        EXPECT_EQ(check.collected, row.binaryStored ? 3 : 0) << "DELETE ALL only once all is stored";
        EXPECT_FALSE(fs::exists(world.Path("work/CISTEMP.BIN")));
    }
}

} // namespace
