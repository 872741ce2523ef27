/*
 * Serves Terminal() either the installed backend or one chosen on the first call and then kept:
 * curses when both standard input and output are terminals, headless otherwise. The registered
 * reset clears both, so the next call chooses again, and destroying a curses backend gives the
 * screen back. PollKey and PollInput share the queue of held input: PollKey sets mouse events
 * aside, and PollInput returns them before reading new input.
 */
#include "platform/terminal/Terminal.h"

#include "platform/state/StateReset.h"
#include "platform/terminal/TerminalCurses.h"
#include "platform/terminal/TerminalHeadless.h"

#include <unistd.h>

namespace {

// Which backend serves the program: an installed one, or the one chosen on first use.
struct TerminalState {
    TerminalBackend* installed = nullptr;
    std::unique_ptr<TerminalBackend> chosen;
};

TerminalState& State() {
    static TerminalState state;
    return state;
}

// None installed, and the backend is chosen again on next use (a curses one gives the screen back).
void ResetTerminal() {
    TerminalState& state = State();
    state.installed = nullptr;
    state.chosen.reset();
}

const StateReset g_terminalReset(CORVID_THIS_LIBRARY, "terminal", &ResetTerminal);

} // namespace

TerminalBackend& Terminal() {
    TerminalState& state = State();
    if (state.installed != nullptr) {
        return *state.installed;
    }
    if (!state.chosen) {
        // Curses draws on standard output and reads keys from standard input, so both must be
        // terminals.
        if (isatty(STDOUT_FILENO) && isatty(STDIN_FILENO)) {
            state.chosen = std::make_unique<CursesTerminal>();
        } else {
            state.chosen = std::make_unique<HeadlessTerminal>();
        }
    }
    return *state.chosen;
}

bool TerminalBackend::PollInput(TerminalInput& input) {
    if (!m_held.empty()) {
        input = m_held.front();
        m_held.pop_front();
        return true;
    }
    return ReadInput(input);
}

bool TerminalBackend::PollKey(uint16_t& keyCode) {
    TerminalInput input;
    // Mouse events read before the next key are queued in arrival order.
    while (ReadInput(input)) {
        if (input.kind == InputKind::Key) {
            keyCode = input.keyCode;
            return true;
        }
        m_held.push_back(input);
    }
    return false;
}

void InstallTerminal(TerminalBackend* backend) {
    State().installed = backend;
}

// Saves the previous installation, possibly nullptr, so nested scopes restore in reverse order.
ScopedTerminal::ScopedTerminal(TerminalBackend& backend) : m_previous(State().installed) {
    InstallTerminal(&backend);
}

ScopedTerminal::~ScopedTerminal() {
    InstallTerminal(m_previous);
}
