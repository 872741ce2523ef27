#pragma once
// The CompuServe session: log-in through the host-name or user-id prompt, command-mode options
// when a menu appears, SCAN, every outgoing message uploaded with the SEND dialogue and its
// attachment after it, the text mail and each binary message downloaded, DELETE ALL once all of
// it is stored, OFF and hang-up. One state runs per call, on the session's port and folders;
// every file moves through the transfer frame (session/TransferFrame.h).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "comm/Timers.h"
#include "session/Engine.h"
#include "session/TransferFrame.h"

// The states of the script, by their numbers in SessionState.
enum class CisState : uint8_t {
    SetOptions = 2,
    Start = 3,
    AwaitUserIdPrompt = 4,
    SendUserId = 5,
    SendPassword = 6,
    Scan = 7,
    DecideSending = 8,
    SendOutgoing = 9,
    DecideReceiving = 10,
    Download = 11,
    LogOff = 12,
    End = 13,
};

// Time-outs of the script, in seconds.
constexpr uint16_t CisPromptSecs = 120;
constexpr uint16_t CisQuestionSecs = 60;
constexpr uint16_t CisDeleteSecs = 30;
constexpr int32_t CisScanSecs = 300;
// Pause before the Ctrl-C that wakes the service, in milliseconds.
constexpr uint32_t CisWakePauseMs = 1000;

// What a service may send before the session takes the line as flooded and logs off. Between two
// of its prompts the service prints a few lines (a log-in notice, a dialogue's question), never
// this much; its SCAN listing is three short lines per message.
constexpr std::size_t CisTextBeforePrompt = 16384;
constexpr std::size_t CisScanLineLimit = 1024;
constexpr int CisScanLinesLimit = 3000;
// Questions of one SEND dialogue answered before it counts as going round in circles: each of
// the three is asked once, again at most after a mistyped answer.
constexpr int CisSendAnswersLimit = 6;
// Binary messages downloaded beyond those SCAN listed (mail may come in between) before the
// offers count as endless.
constexpr int CisExtraBinariesLimit = 16;

// Status lines of the misbehaviours the session gives up on.
inline constexpr char CisFloodStatus[] =
    "CompuServe sends text without end: the line is taken as lost";
inline constexpr char CisScanFloodStatus[] =
    "The SCAN listing does not end: the line is taken as lost";
inline constexpr char CisSendLoopStatus[] =
    "CompuServe repeats its SEND questions: the message stays in the outgoing folder";
inline constexpr char CisBinaryLoopStatus[] =
    "CompuServe offers more binary messages than SCAN listed: the rest stays at the service";

// How the script runs a transfer and learns whether it completed: the transfer frame unless a
// test stands in for the service's side of it.
struct CisTransferProcs {
    std::function<bool(const std::string& text, TransferDirection direction,
                       const std::string& offeredFile)>
        Run;
    std::function<bool()> Completed;
};
// Installs the procedures; empty ones put the transfer frame back.
void SetCisTransfer(CisTransferProcs procs);

// What the script learns during one session.
struct CisScriptState {
    bool TextWaiting = false;   // SCAN listed text mail
    bool BinaryWaiting = false; // SCAN listed binary messages
    int BinariesListed = 0;
    // Characters taken since the last BeginPromptWait, and whether they flooded the line.
    std::size_t TextSincePrompt = 0;
    bool Flooded = false;
    TickTimer ScanTimer;
    // The service refused the password: it shows its password prompt, not a mail prompt.
    bool PasswordRefused = false;
    // Each kind SCAN listed was downloaded completely and stored in the incoming folder.
    bool TextStored = false;
    bool BinariesStored = false;
    // DELETE ALL went to the service.
    bool DeleteSent = false;
    // The SCAN listing was read to its mail prompt.
    bool Scanned = false;
    CisTransferProcs Transfer;
};
CisScriptState& Cis();

// Every state of the script with its name and work.
ScriptStateTable CisStates();
// The printable name of a state; "?" for a number that is none of the script's.
const char* CisStateName(CisState state);
// Runs the work of Session().SessionState, as the engine does for states 2..13.
void CisScriptStep();
// Installs the script's states for the CompuServe range of the engine.
void InstallCisScript();
// Back to the start of a session (tests); the transfer frame is used again.
void ResetCisScript();
