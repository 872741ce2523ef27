#include "tests/e2e/reliability/HostileRun.h"

#include <gtest/gtest.h>

#include "app/ExitStatus.h"
#include "tests/e2e/reliability/CorvidRun.h"
#include "tests/e2e/reliability/WorldFiles.h"

namespace {

constexpr long MemoryLimitKb = 512 * 1024;

} // namespace

HostileRun RunAgainstHostile(const ServiceWorld& world, HostileService& service,
                             const std::map<std::string, std::string>& settings,
                             std::chrono::seconds limit) {
    SpawnOptions options = FdLineOptions(world, service.CallerFd(), "hostile");
    options.env.insert(settings.begin(), settings.end());
    HostileRun run;
    run.filesBefore = FilesUnder(world.Path(""));
    const Spawned corvid = SpawnCorvid(world, options);
    service.CallerStarted();
    run.ended = WaitEnded(corvid, limit);
    return run;
}

void ExpectBoundedEnd(const ServiceWorld& world, const HostileService& service,
                      const HostileRun& run, const std::string& status, const std::string& logOff) {
    const Ended& ended = run.ended;
    EXPECT_TRUE(ended.exited) << "still running after the limit; " << service.BytesWritten()
                              << " bytes sent to it";
    // Given up on: nothing was lost, and a later run carries on.
    EXPECT_EQ(ended.exitCode, ExitTryAgain) << ended.err;
    EXPECT_LT(ended.maxRssKb, MemoryLimitKb);
    EXPECT_NE(ended.out.find("\n" + status + "\n"), std::string::npos) << ended.out;
    EXPECT_NE(ended.out.find(logOff), std::string::npos) << ended.out;
    EXPECT_TRUE(world.ReadFolder(world.InFolder()).empty()) << "nothing is stored";

    const std::vector<std::string> added = FilesAddedBeyond(
        world, run.filesBefore,
        {"host/corvid.log", "hostile.out", "hostile.err", "mail/MAIL.IN", "mail/MAIL.OUT"});
    EXPECT_TRUE(added.empty()) << ::testing::PrintToString(added);
}
