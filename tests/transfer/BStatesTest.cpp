// The state tables of the packet layer: the completeness check refuses a table the runner could
// not index blindly, and the runner traces changes of state, not every pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "transfer/BStates.h"

namespace {

// Count follows the three real states; the tables below are checked against Start, Count3 and
// Done, and each row pairs a state with a trace name and a handler.
enum class Toy : uint8_t { Start, Count3, Done, Count };

// The runner hands this one object to every handler: Count3 counts its passes in it, and Done
// reads the result to report from it.
struct ToyWait {
    int passes = 0;
    bool result = false;
};

// Every handler bumps handled, so the test can count calls: Start once, Count3 three times and
// Done once gives 5.
struct ToyMachine {
    BStateStep<Toy> Start(ToyWait&) {
        ++handled;
        return Toy::Count3;
    }
    BStateStep<Toy> Count3(ToyWait& wait) {
        ++handled;
        // Trace: passes goes 0 to 1 and 1 to 2, staying in Count3; the third call makes it 3, so
        // it moves on to Done.
        return ++wait.passes < 3 ? Toy::Count3 : Toy::Done;
    }
    BStateStep<Toy> Done(ToyWait& wait) {
        ++handled;
        // Returning a BStateEnd rather than a state ends the run, and the test expects BRunStates
        // to return true only for Succeeded.
        return wait.result ? BStateEnd::Succeeded : BStateEnd::Failed;
    }
    int64_t handled = 0;
};

using Row = BStateRow<ToyMachine, Toy, ToyWait>;
constexpr Row Complete[] = {{Toy::Start, "start", &ToyMachine::Start},
                            {Toy::Count3, "count", &ToyMachine::Count3},
                            {Toy::Done, "done", &ToyMachine::Done}};
// Each table below breaks completeness one way: this one has no row for Done, the next puts Done
// before Count3, and the last has a null name.
constexpr Row MissingRow[] = {{Toy::Start, "start", &ToyMachine::Start},
                              {Toy::Count3, "count", &ToyMachine::Count3}};
constexpr Row OutOfOrder[] = {{Toy::Start, "start", &ToyMachine::Start},
                              {Toy::Done, "done", &ToyMachine::Done},
                              {Toy::Count3, "count", &ToyMachine::Count3}};
constexpr Row Unnamed[] = {{Toy::Start, "start", &ToyMachine::Start},
                           {Toy::Count3, nullptr, &ToyMachine::Count3},
                           {Toy::Done, "done", &ToyMachine::Done}};
// The rows are constexpr, so completeness is settled at compile time and a broken table never
// reaches the runner.
static_assert(BStatesComplete(Complete));
static_assert(!BStatesComplete(MissingRow));
static_assert(!BStatesComplete(OutOfOrder));
static_assert(!BStatesComplete(Unnamed));

TEST(BStates, ChangesAreTracedOnceAndTheEndGivesTheResult) {
    for (const bool result : {true, false}) {
        ToyMachine machine;
        ToyWait wait;
        wait.result = result;
        std::vector<std::string> traced;
        // The trace callback collects names; five handler calls give only three names because
        // Count3 returning Count3 is no change of state.
        EXPECT_EQ(BRunStates(machine, Complete, Toy::Start, wait,
                            [&](const char* name) { traced.emplace_back(name); }),
                  result);
        EXPECT_EQ(wait.passes, 3);
        EXPECT_EQ(machine.handled, 5);
        EXPECT_EQ(traced, (std::vector<std::string>{"start", "count", "done"}));
    }
}

} // namespace
