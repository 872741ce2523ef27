#pragma once
// The MCI Mail session: log-in to the batch interface (state 60), the master steps that send the
// outgoing folder (14-37), the slave steps that take the waiting mail (38-59), error recovery
// and log-off. One step runs per call, on the session's port and folders.
#include <cstdint>

// Step numbers of the script.
enum MciStep : uint8_t {
    MciMasterHub = 14,
    MciCreateReply = 16,
    MciSendEnvelopeCommand = 17,
    MciSendEnvelope = 18,
    MciEnvelopeReply = 19,
    MciSendTextCommand = 20,
    MciTurnReply = 23,
    MciSendReply = 27,
    MciSendSend = 28,
    MciSendText = 29,
    MciTextReply = 30,
    MciTermReply = 31,
    MciLogOffMaster = 32,
    MciMasterError = 33,
    MciSendResetData = 34,
    MciResetReply = 35,
    MciAttachmentReply = 36,
    MciSendAttachment = 37,
    MciSlaveHub = 38,
    MciReplyCreate = 40,
    MciReadEnvelopeCommand = 41,
    MciReadEnvelope = 42,
    MciReplyEnvelope = 43,
    MciReadMessageCommand = 44,
    MciReadHeader = 45,
    MciHeaderRead = 46,
    MciReplyTurn = 47,
    MciReplyScan = 48,
    MciReadComment = 49,
    MciReplyComment = 50,
    MciStoreSend = 51,
    MciReadText = 53,
    MciReplyText = 54,
    MciReplyTerm = 55,
    MciLogOffSlave = 56,
    MciSlaveError = 57,
    MciReadReset = 58,
    MciReplyReset = 59,
    MciLogIn = 60,
};

// Log-in: carriage returns sent while waiting for "NAME:", seconds per wait.
constexpr uint8_t MciLoginMaxTries = 10;
constexpr uint16_t MciNameWaitSecs = 10;
constexpr uint16_t MciGreetingWaitSecs = 30;
// Recoveries, master and slave together, after which the session logs off.
constexpr uint16_t MciMaxErrorSequence = 5;
// BUSY answers to an envelope waited out before the message counts as failed.
constexpr int MciMaxBusyWaits = 3;
// Pause after dropping DTR at log-off, in milliseconds.
constexpr uint32_t MciLogOffPauseMs = 1000;

// Runs the step of Session().SessionState; the engine calls it for states 14..60.
void MciScriptStep();
// Installs MciScriptStep for the MCI Mail range of the engine.
void InstallMciScript();
// Back to the start of a session: protocol and conversion state (tests and session start).
void ResetMciScript();
