#pragma once
// The session engine: a state machine whose current step is SessionState. It owns no loop: the
// application's idle hook calls SessionStep, which runs the current state's work once. A step
// that waits keeps the dialog alive by pumping one event per pass (session/DialogLink.h), which
// can bring the idle hook back into SessionStep; the guard makes that inner call return at once.
//
// The scripts plug in through InstallScript: the CompuServe script owns states 2..13 (entered at
// 3), the MCI Mail script states 14..60 (entered at 60). Until a script is installed its states
// do nothing. The program installs both before the status dialog runs; tests install their own.
#include <cstddef>
#include <cstdint>
#include <string>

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

// The capture holds the last 254 received characters: a string[255] whose oldest character is
// dropped when it would reach 255.
constexpr std::size_t CaptureLimit = 255;

// Everything the engine and the scripts share for one run, in one object that tests reset.
struct SessionGlobals {
    uint8_t SessionState = StateIdle;
    uint8_t PreviousState = StateIdle; // before the last GotoState
    bool InStep = false;               // the re-entrance guard of SessionStep
    ScriptHost Host = ScriptHost::None;
    ScriptStepProc CompuServeStep = nullptr; // none: those states do nothing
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
    uint16_t ReceivedCount = 0;
    uint16_t NextOutIndex = 0;
    uint16_t ErrorSequence = 0;

    // Owned by the main program from their opening to the shutdown; none outside a session.
    CommPort* Port = nullptr;
    MessageFolder* InFolder = nullptr;
    MessageFolder* OutFolder = nullptr;
};

SessionGlobals& Session();
// Back to the state at program start: idle, nothing installed, no references (tests).
void ResetSession();

// Installs (or with nullptr removes) the step procedure of one script range.
void InstallScript(ScriptRange range, ScriptStepProc step);

// Called by the application's idle hook after the toolkit's own idle work. Does nothing while
// SessionState is 0 or when entered again from inside a step.
void SessionStep();
// PreviousState := SessionState; SessionState := state.
void GotoState(uint8_t state);
// State 1: announces the session to the dialog (cmInitStatus) and enters the host's script.
void StartSession();
