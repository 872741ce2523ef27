#include "tests/e2e/reliability/FullDiskRun.h"

#include <gtest/gtest.h>

#include "app/ExitStatus.h"
#include "tests/e2e/reliability/CorvidRun.h"

FullDiskRun RunOnFullDisk(const ServiceWorld& world, const std::string& simulatorOptions,
                          long headroom, std::chrono::seconds limit) {
    FullDiskRun run;
    run.inBefore = ReadFile(world.InFolder());
    SpawnOptions options = CorvidOptions(world, simulatorOptions, "full");
    options.fileSizeLimit = static_cast<long>(run.inBefore.size()) + headroom;
    run.ended = RunCorvidSession(world, options, limit);
    EXPECT_TRUE(run.ended.exited) << "the session ends by itself";
    // A folder that refused a write, or a download that had no room for its work file.
    EXPECT_TRUE(run.ended.exitCode == ExitIoError || run.ended.exitCode == ExitTryAgain)
        << run.ended.exitCode << " " << run.ended.err;
    const std::string after = ReadFile(world.InFolder());
    EXPECT_EQ(after.substr(0, run.inBefore.size()), run.inBefore)
        << "the old mail is kept as it was";
    return run;
}
