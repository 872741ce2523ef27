#pragma once
// Checks that ResetAllState puts pieces of global state back as the program starts with them.
// Each case is changed first and seen changed, so that a case whose change does not take (and
// so could never fail) is reported; then one reset must bring every case back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/state/StateReset.h"

struct StateCase {
    std::string name;
    std::function<void()> change;
    std::function<bool()> atStart;
};

inline void ExpectResetPutsBack(const std::vector<StateCase>& cases) {
    for (const StateCase& state : cases) {
        EXPECT_TRUE(state.atStart()) << state.name << ": not as at start before the test";
        state.change();
        EXPECT_FALSE(state.atStart()) << state.name << ": the change did not take";
    }
    ResetAllState();
    for (const StateCase& state : cases) {
        EXPECT_TRUE(state.atStart()) << state.name << ": not put back by the reset";
    }
}
