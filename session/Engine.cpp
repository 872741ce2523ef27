#include "session/Engine.h"

#include "platform/trace/Trace.h"
#include "session/DialogLink.h"

#include "platform/state/StateReset.h"

namespace {

SessionGlobals g_session;

bool InRange(uint8_t state, uint8_t first, uint8_t last) {
    return state >= first && state <= last;
}

void RunScript(ScriptStateTable states, ScriptStepProc step, uint8_t state) {
    if (!states.empty()) {
        RunState(states, state);
    } else if (step != nullptr) {
        step();
    }
}

const ScriptState* FindInstalled(uint8_t state) {
    if (InRange(state, FirstCompuServeState, LastCompuServeState)) {
        return FindState(g_session.CompuServeStates, state);
    }
    if (InRange(state, FirstMciState, LastMciState)) {
        return FindState(g_session.MciStates, state);
    }
    return nullptr;
}

} // namespace

SessionGlobals& Session() {
    return g_session;
}

void ResetSession() {
    g_session = SessionGlobals{};
}

namespace {
const StateReset g_sessionReset(CORVID_THIS_LIBRARY, "session variables", &ResetSession);
} // namespace

const ScriptState* FindState(ScriptStateTable table, uint8_t state) {
    for (const ScriptState& row : table) {
        if (row.State == state) {
            return &row;
        }
    }
    return nullptr;
}

bool RunState(ScriptStateTable table, uint8_t state) {
    const ScriptState* row = FindState(table, state);
    if (row == nullptr || row->Handler == nullptr) {
        return false;
    }
    row->Handler();
    return true;
}

void InstallScript(ScriptRange range, ScriptStateTable states) {
    switch (range) {
    case ScriptRange::CompuServe:
        g_session.CompuServeStates = states;
        g_session.CompuServeStep = nullptr;
        break;
    case ScriptRange::MciMail:
        g_session.MciStates = states;
        g_session.MciStep = nullptr;
        break;
    }
}

void InstallScript(ScriptRange range, ScriptStepProc step) {
    switch (range) {
    case ScriptRange::CompuServe:
        g_session.CompuServeStates = {};
        g_session.CompuServeStep = step;
        break;
    case ScriptRange::MciMail:
        g_session.MciStates = {};
        g_session.MciStep = step;
        break;
    }
}

std::string StateName(uint8_t state) {
    if (state == StateIdle) {
        return "Idle";
    }
    if (state == StateStart) {
        return "Start";
    }
    const ScriptState* row = FindInstalled(state);
    if (row != nullptr && row->Name != nullptr) {
        return row->Name;
    }
    return std::to_string(state);
}

void SessionStep() {
    // Entered again through PumpEvent, which lets the toolkit run the idle hook.
    if (g_session.InStep) {
        return;
    }
    g_session.InStep = true;
    const uint8_t state = g_session.SessionState;
    if (state == StateStart) {
        StartSession();
    } else if (InRange(state, FirstCompuServeState, LastCompuServeState)) {
        RunScript(g_session.CompuServeStates, g_session.CompuServeStep, state);
    } else if (InRange(state, FirstMciState, LastMciState)) {
        RunScript(g_session.MciStates, g_session.MciStep, state);
    }
    if (g_session.SessionState != state && TraceOn(TraceChannel::Session)) {
        TraceLine(TraceChannel::Session,
                  StateName(state) + " -> " + StateName(g_session.SessionState));
    }
    g_session.InStep = false;
}

void GotoState(uint8_t state) {
    g_session.PreviousState = g_session.SessionState;
    g_session.SessionState = state;
}

void StartSession() {
    BroadcastToDialog(cmInitStatus);
    switch (g_session.Host) {
    case ScriptHost::CompuServe:
        g_session.SessionState = CompuServeEntryState;
        break;
    case ScriptHost::MciMail:
        g_session.SessionState = MciEntryState;
        break;
    case ScriptHost::None:
        // No script to run: stay idle rather than announce the session on every idle call.
        g_session.SessionState = StateIdle;
        break;
    }
}
