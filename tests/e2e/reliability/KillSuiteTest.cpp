// Sessions killed or cut off at random moments. A handful of seeds runs with the tests; more by
// hand: CORVID_KILL_RUNS=100 CORVID_KILL_SEED=1 build/test_e2e_reliability
// --gtest_filter='KillSuite.*' (seeds SEED to SEED+RUNS-1; each run prints its seed and plan).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/e2e/reliability/MciKillRun.h"

namespace {

constexpr uint32_t DefaultRuns = 4;
constexpr uint32_t DefaultFirstSeed = 1;

uint32_t EnvNumber(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                                            : fallback;
}

TEST(KillSuite, PlansFollowTheSeedAndCoverEveryInterruption) {
    bool seen[InterruptionKinds] = {};
    for (uint32_t seed = 1; seed <= 30; seed++) {
        const KillPlan plan = PlanKill(seed);
        const KillPlan again = PlanKill(seed);
        EXPECT_EQ(plan.Describe(), again.Describe()) << "seed " << seed;
        seen[static_cast<int>(plan.how)] = true;
    }
    for (int kind = 0; kind < InterruptionKinds; kind++) {
        EXPECT_TRUE(seen[kind]) << "interruption " << kind;
    }
}

TEST(KillSuite, MciMailSessionsKeepThePromiseWhenInterrupted) {
    const uint32_t runs = EnvNumber("CORVID_KILL_RUNS", DefaultRuns);
    const uint32_t first = EnvNumber("CORVID_KILL_SEED", DefaultFirstSeed);
    uint32_t violated = 0;
    for (uint32_t seed = first; seed < first + runs; seed++) {
        const KillOutcome outcome = RunMciKill(seed);
        std::printf("mci %s\n", outcome.Summary().c_str());
        std::fflush(stdout);
        violated += outcome.violations.empty() ? 0 : 1;
        EXPECT_TRUE(outcome.violations.empty()) << outcome.Summary();
    }
    std::printf("mci: %u runs, %u with violations\n", runs, violated);
}

} // namespace
