// CompuServe sessions killed or cut off at random moments. Two seeds run with the tests (a
// session takes about 40 seconds); more by hand, each run printing its seed and plan:
// CORVID_KILL_RUNS=100 CORVID_KILL_SEED=1 build/test_e2e_reliability
// --gtest_filter='*CisKill*' (seeds SEED to SEED+RUNS-1; runs of other seeds may go in parallel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/e2e/reliability/CisKillRun.h"

namespace {

constexpr uint32_t DefaultRuns = 2;
constexpr uint32_t DefaultFirstSeed = 1;

uint32_t EnvNumber(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                                            : fallback;
}

TEST(CisKillPlans, FollowTheSeedAndCoverEveryInterruptionAndDropPoint) {
    bool seen[CisInterruptionKinds] = {};
    std::vector<std::string> drops;
    for (uint32_t seed = 1; seed <= 60; seed++) {
        const CisKillPlan plan = PlanCisKill(seed);
        EXPECT_EQ(plan.Describe(), PlanCisKill(seed).Describe()) << "seed " << seed;
        seen[static_cast<int>(plan.how)] = true;
        const std::string point = plan.drop.substr(0, plan.drop.find(':'));
        if (std::find(drops.begin(), drops.end(), point) == drops.end()) {
            drops.push_back(point);
        }
    }
    for (int kind = 0; kind < CisInterruptionKinds; kind++) {
        EXPECT_TRUE(seen[kind]) << "interruption " << kind;
    }
    EXPECT_EQ(drops.size(), 5u) << "login, scan, send, upload and download";
}

// One test per seed, so that the runs of a build go side by side.
class CisKillSuite : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CisKillSuite, CompuServeSessionKeepsThePromiseWhenInterrupted) {
    const CisKillOutcome outcome = RunCisKill(GetParam());
    std::printf("cis %s\n", outcome.Summary().c_str());
    std::fflush(stdout);
    EXPECT_TRUE(outcome.violations.empty()) << outcome.Summary();
}

std::vector<uint32_t> Seeds() {
    const uint32_t runs = EnvNumber("CORVID_KILL_RUNS", DefaultRuns);
    const uint32_t first = EnvNumber("CORVID_KILL_SEED", DefaultFirstSeed);
    std::vector<uint32_t> seeds;
    for (uint32_t seed = first; seed < first + runs; seed++) {
        seeds.push_back(seed);
    }
    return seeds;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CisKillSuite, ::testing::ValuesIn(Seeds()),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return "seed" + std::to_string(info.param);
                         });

} // namespace
