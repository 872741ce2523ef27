// The exit status of whole CompuServe runs, one row per way a run can end: cron or a host
// program reads from it alone whether to try again, fix the password or do nothing.
#include "tests/e2e/cis/CisWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ExitStatus.h"

using namespace cise2e;

namespace {

struct StatusCase {
    const char* label;
    std::vector<std::string> simulatorOptions;
    int status;
};

const StatusCase Cases[] = {
    {"mail sent and collected", {"--consume"}, ExitAllDone},
    {"password refused", {"--fault", "wrong-password"}, ExitLogInRefused},
    {"line lost after the listing", {"--fault", "drop-carrier:scan"}, ExitTryAgain},
    {"a download failed: the mail stays at the service",
     {"--fault", "download-fail"},
     ExitTryAgain},
    {"an upload never started: the message stays queued", {"--fault", "no-upload"}, ExitTryAgain},
};

class CisExitStatus : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CisExitStatus, SaysHowTheRunEnded) {
    const StatusCase& c = Cases[GetParam()];
    SCOPED_TRACE(c.label);
    CisWorld world;
    world.AddOutgoing("Sales Desk [70000,123]", "Figures", {"The figures."});
    world.AddMailbox("a.msg", "FROM: Joe Bloggs\nID: 70001,1\nSUBJECT: Welcome\n\nHello.\n");
    const RunResult run = world.Run(c.simulatorOptions);
    EXPECT_EQ(run.exitCode, c.status) << world.Story(run);
}

INSTANTIATE_TEST_SUITE_P(Cases, CisExitStatus, ::testing::Range<std::size_t>(0, std::size(Cases)));

} // namespace
