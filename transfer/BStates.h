#pragma once
// The packet layer's waits as state tables, as the session scripts have theirs: a row per state
// with its printable name and its work, and a runner that traces every change of state by name.
// A wait's variables live in one object handed to each state's work.
#include <cstddef>
#include <cstdint>

// The end of a wait, with the result its operation returns.
enum class BStateEnd : uint8_t { Failed, Succeeded };

// What the work of one state leads to: the next state (the same one to run it again), or the end
// of the wait. Built implicitly, so that a handler returns either as it stands.
template <typename State>
class BStateStep {
  public:
    constexpr BStateStep(State next) : m_next(next) {}
    constexpr BStateStep(BStateEnd end) : m_ends(true), m_result(end == BStateEnd::Succeeded) {}
    constexpr bool Ends() const { return m_ends; }
    constexpr bool Result() const { return m_result; }
    constexpr State Next() const { return m_next; }

  private:
    State m_next{};
    bool m_ends = false;
    bool m_result = false;
};

// One state of a machine whose work is a member of Machine, run on the wait's variables.
template <typename Machine, typename State, typename Wait>
struct BStateRow {
    State state;
    const char* name;
    BStateStep<State> (Machine::*handler)(Wait& wait);
};

// A table is complete when it has one row per state, in the order of the state enum (which ends
// with Count), each with a name: the runner indexes it by state, unchecked. (Whether a handler is
// there cannot be asked at compile time in the sanitized build: its member-pointer comparison is
// not a constant there.)
template <typename Row, std::size_t N>
constexpr bool BStatesComplete(const Row (&rows)[N]) {
    using State = decltype(Row::state);
    if (N != static_cast<std::size_t>(State::Count)) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(rows[i].state) != i || rows[i].name == nullptr) {
            return false;
        }
    }
    return true;
}

// Runs the states from start until one ends the wait, and returns its result. trace(name) is
// called on entering the first state and on every change of state; a state that runs again (a
// data byte after a data byte) is not traced again.
template <typename Machine, typename State, typename Wait, std::size_t N, typename TraceProc>
bool BRunStates(Machine& machine, const BStateRow<Machine, State, Wait> (&rows)[N], State start,
               Wait& wait, TraceProc trace) {
    State state = start;
    trace(rows[static_cast<std::size_t>(state)].name);
    for (;;) {
        // The member taken out first: GCC's bounds check, instrumenting a member call through
        // a table entry, reports a wild index for a good one.
        const auto handler = rows[static_cast<std::size_t>(state)].handler;
        const BStateStep<State> step = (machine.*handler)(wait);
        if (step.Ends()) {
            return step.Result();
        }
        if (step.Next() != state) {
            state = step.Next();
            trace(rows[static_cast<std::size_t>(state)].name);
        }
    }
}
