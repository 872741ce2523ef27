#include "session/Engine.h"

#include "session/DialogLink.h"

namespace {

SessionGlobals g_session;

bool InRange(uint8_t state, uint8_t first, uint8_t last) {
    return state >= first && state <= last;
}

void RunScript(ScriptStepProc step) {
    if (step != nullptr) {
        step();
    }
}

} // namespace

SessionGlobals& Session() {
    return g_session;
}

void ResetSession() {
    g_session = SessionGlobals{};
}

void InstallScript(ScriptRange range, ScriptStepProc step) {
    switch (range) {
    case ScriptRange::CompuServe:
        g_session.CompuServeStep = step;
        break;
    case ScriptRange::MciMail:
        g_session.MciStep = step;
        break;
    }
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
        RunScript(g_session.CompuServeStep);
    } else if (InRange(state, FirstMciState, LastMciState)) {
        RunScript(g_session.MciStep);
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
