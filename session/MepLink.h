#pragma once
// Reading and sending commands and blocks of the batch protocol on the session's port
// (Session().Port). The state of the exchange is one object that tests reset.
#include <cstdint>
#include <string>

#include "session/MepWire.h"

struct MepState {
    std::string LastCommand;     // first word of the command last read or sent as a block command
    bool CommandPending = false; // a block command was read whose block has not been read yet
    std::string ReplyCommand;    // second word of the last REPLY line read
    int16_t ReplyCode = 0;    // third word of that line, or the position of its first bad character
    uint16_t MepChecksum = 0; // running sum of the current block
    uint8_t LoginTries = 0;   // carriage returns sent while waiting for the log-in prompt
    bool MessagesWaiting = true; // cleared by a line holding "NO MESSAGES WAITING"
};

MepState& Mep();
void ResetMep();

// A service text holding this means there is no mail to collect.
inline constexpr char NoMessagesWaiting[] = "NO MESSAGES WAITING";

// Each line sent may wait this long (60 seconds) for room in the port's output buffer.
constexpr uint16_t MepSendTickLimit = 1092;

// How long the service may stay silent while a line is read, in seconds (5 minutes): then the
// line counts as lost, as when the carrier drops.
constexpr int32_t MepServiceWaitSecs = 300;
inline constexpr char ServiceSilentStatus[] =
    "No answer from MCI Mail for 5 minutes: the line is taken as lost";

// A service that never stops sending must not hold the session either. A line may carry this
// many bytes before its LF (a data line holds at most 255 characters, escapes triple that);
// this many lines that are no command may come before one; a block other than an attachment
// may hold as many lines as a message can. An attachment is bounded by its size and the disk's
// room (session/MciLimits.h).
constexpr int32_t MepMaxLineBytes = 4096;
constexpr int MepMaxSkippedLines = 100;
constexpr int MepMaxBlockLines = 16380;
inline constexpr char LineTooLongStatus[] = "MCI Mail sent a line too long: a protocol error";
inline constexpr char NoCommandStatus[] = "MCI Mail sent no command: a protocol error";
inline constexpr char BlockTooLongStatus[] = "MCI Mail sent a block too long: a protocol error";

// Reads one line until LF, a port error, Aborted, MepMaxLineBytes without a LF, or
// MepServiceWaitSecs without a byte (which sets Aborted, as a lost carrier does). Every byte is shown in the terminal view; printable
// ones are kept in text; the checksum is summed as MepLineReader does, starting with the given
// summing. True when the line ended with LF.
bool MepReadLine(std::string& text, MepLineReader::Summing summing);

// Reads the next command line, skipping text lines that do not begin with '/'. Sets LastCommand,
// CommandPending for a block command, ReplyCommand and ReplyCode for a REPLY, and starts or ends
// the reception of a binary attachment. Fails while a block is pending or when reading fails.
bool MepReadCommand();
// Reads the pending block up to its end line and checks its checksum. Lines of ENV and TEXT
// blocks go to the message conversion; the data of other blocks is discarded. Fails when no
// block is pending, when reading fails (a cancel included), on a wrong checksum, and at once
// when an attachment can take no more (the rest of its block is left unread).
bool MepReadBlock();
// MepReadCommand then MepReadBlock: fails for a simple command.
bool MepGetCommand();

// Starts a command: a simple one is sent whole; for any other, LastCommand := its first word and
// the command line starts the block's checksum.
void MepSendCommand(const std::string& text);
// One data line, escaped, with CR LF; counted and shown.
void MepSendData(const std::string& text);
// Escaped bytes with no line end; counted, not shown.
void MepSendRaw(const std::string& bytes);
// "/END " + LastCommand + "*" + checksum, CR LF; shown.
void MepSendEnd();
