// The exit status of whole MCI Mail runs, one row per way a run can end: cron or a host
// program reads from it alone whether to try again, fix the password or do nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ExitStatus.h"
#include "tests/e2e/mci/MciWorld.h"

namespace {

struct StatusCase {
    const char* label;
    std::vector<std::string> simulatorOptions;
    int status;
};

const StatusCase Cases[] = {
    {"mail sent and collected", {"--consume"}, ExitAllDone},
    {"password refused", {"--password", "OTHER"}, ExitLogInRefused},
    {"a silent service", {"--fault", "silence"}, ExitTryAgain},
    {"line lost in the middle", {"--fault", "drop-carrier:3"}, ExitTryAgain},
};

class MciExitStatus : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MciExitStatus, SaysHowTheRunEnded) {
    const StatusCase& c = Cases[GetParam()];
    SCOPED_TRACE(c.label);
    MciWorld world;
    world.AddOutgoing("Ann Lee [111-2222]", "Figures", {"The figures."});
    world.AddMailbox("a.msg", "TO: *Ann Lee / MCI ID: 111-2222\nFROM: Joe Bloggs / MCI ID: "
                              "987-6543\nSUBJECT: Welcome\n\nHello.\n");
    const RunResult run = world.Run(c.simulatorOptions);
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, MciExitStatus, ::testing::Range<std::size_t>(0, std::size(Cases)));

} // namespace
