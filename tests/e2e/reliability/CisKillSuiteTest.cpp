// CompuServe sessions killed or cut off at random moments. Two seeds run with the tests (a
// session takes about 40 seconds); more by hand, each run printing its seed and plan:
// CORVID_KILL_RUNS=100 CORVID_KILL_SEED=1 build/test_e2e_reliability
// --gtest_filter='*CisKill*' (seeds SEED to SEED+RUNS-1; runs of other seeds may go in parallel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/reliability/CisKillRun.h"

namespace {

constexpr uint32_t DefaultRuns = 2;

TEST(CisKillPlans, FollowTheSeedAndCoverEveryInterruptionAndDropPoint) {
    bool seen[InterruptionKinds] = {};
    std::vector<std::string> drops;
    for (uint32_t seed = 1; seed <= 60; seed++) {
        const KillPlan plan = PlanKill(CisKills, seed);
        EXPECT_EQ(plan.Describe(), PlanKill(CisKills, seed).Describe()) << "seed " << seed;
        seen[static_cast<int>(plan.how)] = true;
        const std::string point = plan.drop.substr(0, plan.drop.find(':'));
        if (std::find(drops.begin(), drops.end(), point) == drops.end()) {
            drops.push_back(point);
        }
    }
    for (int kind = 0; kind < InterruptionKinds; kind++) {
        EXPECT_TRUE(seen[kind]) << "interruption " << kind;
    }
    EXPECT_EQ(drops.size(), 5u) << "login, scan, send, upload and download";
}

// One test per seed, so that the runs of a build go side by side.
class CisKillSuite : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CisKillSuite, CompuServeSessionKeepsThePromiseWhenInterrupted) {
    const KillOutcome outcome = RunKill(CisKills, GetParam());
    std::printf("cis %s\n", outcome.Summary().c_str());
    std::fflush(stdout);
    EXPECT_TRUE(outcome.violations.empty()) << outcome.Summary();
}

INSTANTIATE_TEST_SUITE_P(Seeds, CisKillSuite, ::testing::ValuesIn(KillSeeds(DefaultRuns)),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
