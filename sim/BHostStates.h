#pragma once
// The simulated host's waits as state tables: a row per state with its printable name and its
// work, and a runner that traces every change of state by name. A wait's variables live in one
// object handed to each state's work; the wait ends with an outcome of the caller's type.
#include <cstddef>

// What the work of one state leads to: the next state (the same one to run it again), or the end
// of the wait with its outcome. Built implicitly, so that a handler returns either as it stands.
template <typename State, typename Outcome> class HostStep {
  public:
    constexpr HostStep(State next) : m_next(next) {}
    constexpr HostStep(Outcome outcome) : m_outcome(outcome), m_ends(true) {}
    constexpr bool Ends() const { return m_ends; }
    constexpr Outcome Result() const { return m_outcome; }
    constexpr State Next() const { return m_next; }

  private:
    State m_next{};
    Outcome m_outcome{};
    bool m_ends = false;
};

// One state of a wait whose work is a member of Machine.
template <typename Machine, typename State, typename Outcome, typename Wait> struct HostStateRow {
    State state;
    const char* name;
    HostStep<State, Outcome> (Machine::*work)(Wait& wait);
};

// Complete: one row per state, in the order of the state enum (which ends with Count), each
// with a name. The runner indexes the table by state without a check.
template <typename Row, std::size_t N> constexpr bool HostStatesComplete(const Row (&rows)[N]) {
    using State = decltype(Row::state);
    if (N != static_cast<std::size_t>(State::Count)) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        // (Whether the work is there cannot be asked at compile time in the sanitized build:
        // its member-pointer comparison is not a constant there.)
        if (static_cast<std::size_t>(rows[i].state) != i || rows[i].name == nullptr) {
            return false;
        }
    }
    return true;
}

// Runs the states from start until one ends the wait, and returns its outcome. trace(name) is
// called on entering the first state and on each change of state, not when a state runs again.
template <typename Machine, typename State, typename Outcome, typename Wait, std::size_t N,
          typename TraceProc>
Outcome RunHostStates(Machine& machine,
                      const HostStateRow<Machine, State, Outcome, Wait> (&rows)[N], State start,
                      Wait& wait, TraceProc trace) {
    State state = start;
    trace(rows[static_cast<std::size_t>(state)].name);
    for (;;) {
        // The member taken out first: GCC's bounds check, instrumenting a member call through
        // a table entry, reports a wild index for a good one.
        const auto work = rows[static_cast<std::size_t>(state)].work;
        const HostStep<State, Outcome> step = (machine.*work)(wait);
        if (step.Ends()) {
            return step.Result();
        }
        if (step.Next() != state) {
            state = step.Next();
            trace(rows[static_cast<std::size_t>(state)].name);
        }
    }
}
