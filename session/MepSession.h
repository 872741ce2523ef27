#pragma once
// The MCI Mail session: log-in to the batch interface (state 60), the master steps that send the
// outgoing folder (14-37), the slave steps that take the waiting mail (38-59), error recovery
// and log-off. One step runs per call, on the session's port and folders.
#include <cstdint>

#include "session/Engine.h"

// The states of the script, by their numbers in SessionState.
enum class MciState : uint8_t {
    MasterHub = 14,
    CreateReply = 16,
    SendEnvelopeCommand = 17,
    SendEnvelope = 18,
    EnvelopeReply = 19,
    SendTextCommand = 20,
    TurnReply = 23,
    SendReply = 27,
    SendSend = 28,
    SendText = 29,
    TextReply = 30,
    TermReply = 31,
    LogOffMaster = 32,
    MasterError = 33,
    SendResetData = 34,
    ResetReply = 35,
    AttachmentReply = 36,
    SendAttachment = 37,
    SlaveHub = 38,
    ReplyCreate = 40,
    ReadEnvelopeCommand = 41,
    ReadEnvelope = 42,
    ReplyEnvelope = 43,
    ReadMessageCommand = 44,
    ReadHeader = 45,
    HeaderRead = 46,
    ReplyTurn = 47,
    ReplyScan = 48,
    ReadComment = 49,
    ReplyComment = 50,
    StoreSend = 51,
    ReadText = 53,
    ReplyText = 54,
    ReplyTerm = 55,
    LogOffSlave = 56,
    SlaveError = 57,
    ReadReset = 58,
    ReplyReset = 59,
    LogIn = 60,
};

// Log-in: carriage returns sent while waiting for "NAME:", seconds per wait.
constexpr uint8_t MciLoginMaxTries = 10;
constexpr uint16_t MciNameWaitSecs = 10;
constexpr uint16_t MciGreetingWaitSecs = 30;
// Recoveries, master and slave together, after which the session logs off.
constexpr uint16_t MciMaxErrorSequence = 5;
// The reply code of a command the service accepted.
constexpr int16_t MciReplyOk = 100;
// BUSY answers to an envelope waited out before the message counts as failed.
constexpr int MciMaxBusyWaits = 3;
// Pause after dropping DTR at log-off, in milliseconds.
constexpr uint32_t MciLogOffPauseMs = 1000;

// Every state of the script with its name and work.
ScriptStateTable MciStates();
// The printable name of a state; "?" for a number that is none of the script's.
const char* MciStateName(MciState state);
// Runs the work of Session().SessionState, as the engine does for states 14..60.
void MciScriptStep();
// Installs the script's states for the MCI Mail range of the engine.
void InstallMciScript();
// Back to the start of a session: protocol and conversion state (tests and session start).
void ResetMciScript();
