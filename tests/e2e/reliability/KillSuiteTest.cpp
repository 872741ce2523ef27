// Sessions killed or cut off at random moments. A handful of seeds runs with the tests; more by
// hand: CORVID_KILL_RUNS=100 CORVID_KILL_SEED=1 build/test_e2e_reliability
// --gtest_filter='KillSuite.*' (seeds SEED to SEED+RUNS-1; each run prints its seed and plan).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/reliability/MciKillRun.h"

namespace {

constexpr uint32_t DefaultRuns = 4;

TEST(KillSuite, PlansFollowTheSeedAndCoverEveryInterruption) {
    bool seen[InterruptionKinds] = {};
    for (uint32_t seed = 1; seed <= 30; seed++) {
        const KillPlan plan = PlanKill(MciKills, seed);
        const KillPlan again = PlanKill(MciKills, seed);
        EXPECT_EQ(plan.Describe(), again.Describe()) << "seed " << seed;
        seen[static_cast<int>(plan.how)] = true;
    }
    for (int kind = 0; kind < InterruptionKinds; kind++) {
        EXPECT_TRUE(seen[kind]) << "interruption " << kind;
    }
}

TEST(KillSuite, MciMailSessionsKeepThePromiseWhenInterrupted) {
    const std::vector<uint32_t> seeds = KillSeeds(DefaultRuns);
    uint32_t violated = 0;
    for (const uint32_t seed : seeds) {
        const KillOutcome outcome = RunKill(MciKills, seed);
        std::printf("mci %s\n", outcome.Summary().c_str());
        std::fflush(stdout);
        violated += outcome.violations.empty() ? 0 : 1;
        EXPECT_TRUE(outcome.violations.empty()) << outcome.Summary();
    }
    std::printf("mci: %zu runs, %u with violations\n", seeds.size(), violated);
}

} // namespace
