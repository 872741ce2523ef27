#pragma once
// The session engine: a state machine whose current step is SessionState. It owns no loop: the
// application's idle hook calls SessionStep, which runs the current state's work once. A step
// that waits keeps the dialog alive by pumping one event per pass (session/DialogLink.h), which
// can bring the idle hook back into SessionStep; the guard makes that inner call return at once.
//
// The scripts plug in through InstallScript: the CompuServe script owns states 2..13 (entered at
// 3), the MCI Mail script states 14..60 (entered at 60). A script is a table of its states, each
// with a printable name and its work; a state with no row, like a range with no script, does
// nothing. The program installs both before the status dialog runs; tests install their own.
//
// Every change of SessionState made by a step is traced on the "session" channel by name
// (platform/trace/Trace.h).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "comm/CommPort.h"
#include "comm/Timers.h"
#include "folder/MessageFolder.h"

// Dialog commands: broadcast by the engine to the desktop's focused view (the status dialog),
// except cmCancelSession, which the dialog's Cancel button broadcasts.
constexpr uint16_t cmInitStatus = 6001;
constexpr uint16_t cmStatusLine = 6002;
constexpr uint16_t cmTransferLine = 6003;
constexpr uint16_t cmTerminalChar = 6004;
constexpr uint16_t cmEndSession = 6005;
constexpr uint16_t cmCounters = 6006;
constexpr uint16_t cmCancelSession = 6007;

// SessionState values and ranges.
constexpr uint8_t StateIdle = 0;
constexpr uint8_t StateStart = 1;
constexpr uint8_t FirstCompuServeState = 2;
constexpr uint8_t LastCompuServeState = 13;
constexpr uint8_t CompuServeEntryState = 3;
constexpr uint8_t FirstMciState = 14;
constexpr uint8_t LastMciState = 60;
constexpr uint8_t MciEntryState = 60;

// Which service the session talks to; set by the program from its host argument.
enum class ScriptHost : uint8_t { CompuServe, MciMail, None };

// The two script ranges a step procedure can be installed for.
enum class ScriptRange : uint8_t { CompuServe, MciMail };

// Runs the work of the current SessionState (read from Session()) and sets the next state.
using ScriptStepProc = void (*)();

// One state of a script: its number, its printable name (for traces and tests) and its work.
struct ScriptState {
    uint8_t State = StateIdle;
    const char* Name = nullptr;
    ScriptStepProc Handler = nullptr;
};
using ScriptStateTable = std::span<const ScriptState>;

// A row of a script's table from its scoped state enum.
template <typename StateEnum>
    requires std::is_enum_v<StateEnum>
constexpr ScriptState StateRow(StateEnum state, const char* name, ScriptStepProc handler) {
    return ScriptState{static_cast<uint8_t>(state), name, handler};
}

// The row of the state in the table; none when it has none.
const ScriptState* FindState(ScriptStateTable table, uint8_t state);
// Runs the work of the state from the table; false (and nothing run) when it has no row.
bool RunState(ScriptStateTable table, uint8_t state);

// The capture holds the last 254 received characters: a string[255] whose oldest character is
// dropped when it would reach 255.
constexpr std::size_t CaptureLimit = 255;

// How a run ended, for the program's exit status; the screen and the log say it their own way.
// A script marks Completed only at a log-off that left nothing it was asked to do undone.
enum class SessionEnd : uint8_t { Unfinished, Completed, LogInRefused };

// Everything the engine and the scripts share for one run, in one object that tests reset.
struct SessionGlobals {
    uint8_t SessionState = StateIdle;
    uint8_t PreviousState = StateIdle; // before the last GotoState
    bool InStep = false;               // the re-entrance guard of SessionStep
    ScriptHost Host = ScriptHost::None;
    // Each range runs either its table or one procedure for all its states; neither: nothing.
    ScriptStateTable CompuServeStates;
    ScriptStateTable MciStates;
    ScriptStepProc CompuServeStep = nullptr;
    ScriptStepProc MciStep = nullptr;

    // Set by Cancel, Esc, loss of carrier and the scripts; never cleared during a session.
    bool Aborted = false;
    std::string CaptureBuffer; // 7-bit, newest at the end, at most 254 characters
    TickTimer SessionTimer;    // always started for 60 seconds
    std::string StatusText;    // for cmStatusLine and cmTransferLine, string[255]
    uint8_t TerminalChar = 0;  // for cmTerminalChar
    // Received characters not yet shown because they may be the start of an echoed password.
    std::string HeldEcho;
    FolderMessagePtr CurrentMessage; // being sent or built; owned here until stored or disposed

    uint16_t SentCount = 0;
    // Sent messages the outgoing folder's journal could not record: they go again next session
    // unless the folder is rewritten without them.
    uint16_t SentUnrecorded = 0;
    uint16_t ReceivedCount = 0;
    uint16_t NextOutIndex = 0;
    uint16_t ErrorSequence = 0;
    SessionEnd End = SessionEnd::Unfinished;
    // The service took the log-in (its greeting or first prompt came); the user or a signal
    // cancelled. A host program tells a call it may simply make again from one under way.
    bool LoggedIn = false;
    bool Cancelled = false;
    // A folder could not be written: a received message not stored, or sent ones left queued.
    bool FolderWriteFailed = false;

    // Owned by the main program from their opening to the shutdown; none outside a session.
    CommPort* Port = nullptr;
    MessageFolder* InFolder = nullptr;
    MessageFolder* OutFolder = nullptr;
};

SessionGlobals& Session();
// Back to the state at program start: idle, nothing installed, no references (tests).
void ResetSession();

// Installs the state table of one script range (an empty one removes it).
void InstallScript(ScriptRange range, ScriptStateTable states);
// Installs (or with nullptr removes) one procedure that runs every state of the range, for
// stand-in scripts of tests; a table installed for the range is removed.
void InstallScript(ScriptRange range, ScriptStepProc step);

// The printable name of a state: "Idle", "Start", the row of an installed script, or the number
// for a state no script names.
std::string StateName(uint8_t state);

// Called by the application's idle hook after the toolkit's own idle work. Does nothing while
// SessionState is 0 or when entered again from inside a step.
void SessionStep();
// PreviousState := SessionState; SessionState := state.
void GotoState(uint8_t state);
template <typename StateEnum>
    requires std::is_enum_v<StateEnum>
void GotoState(StateEnum state) {
    GotoState(static_cast<uint8_t>(state));
}
// State 1: announces the session to the dialog (cmInitStatus) and enters the host's script.
void StartSession();
