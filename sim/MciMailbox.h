#pragma once
// The simulator's mail: the mailbox folder it delivers from and the record folder it stores
// what it receives in.
//
// A mailbox message is a file whose name ends in ".msg" (any case), taken in name order:
// envelope lines, one empty line, then the text lines (LF or CR LF ends). Every envelope line
// goes out as it stands, in order, as one line of the ENV block, so continuation lines (lines
// that begin with blanks) and any layout can be written. Two keys are the simulator's own:
//   ATTACH: PATH[|NAME]     an attachment, sent as TEXT BINARY after the text; PATH is taken
//                           from the mailbox folder unless absolute; NAME (default: the last
//                           part of PATH) is the name announced for it.
//   DATE: yyyy-mm-dd hh:mm  becomes the service's date line "DATE:    Www, Mmm dd, yyyy hh:mm AM"
//                           (month from column 15, time from column 28); any other DATE: line
//                           goes out as it stands.
//
// A received message is recorded as MSGnnnn.TXT (nnnn from 0001, never overwriting): the
// envelope lines as received, one "ATTACH: FILE|NAME" line per attachment, one empty line and
// the text lines, each ended by CR LF, bytes as unescaped. Attachment k is stored beside it as
// MSGnnnn-k-NAME, NAME made safe. The names of delivered mailbox files are appended to
// DELIVERED.LST in the record folder.
#include "sim/MailboxFiles.h"

#include <cstddef>
#include <string>
#include <vector>

struct MciAttachment {
    std::string name; // as announced
    std::string bytes;
};

struct MciMessage {
    std::string file; // mailbox file name (empty for a received message)
    std::vector<std::string> envelope;
    std::vector<std::string> text;
    std::vector<MciAttachment> attachments;
};

constexpr size_t MciMaxFileBytes = 16u << 20;

// The service's date line for "yyyy-mm-dd hh:mm", or empty when the value has another form
// or is no valid date.
std::string MciServiceDateLine(const std::string& value);

// Parses one mailbox file's content; attachment paths are read from dir. False with a reason.
bool ParseMailboxMessage(const std::string& content, const std::string& dir, MciMessage& message,
                         std::string& error);

// Every message of the folder, in name order. False with a reason when one cannot be read.
bool LoadMailbox(const std::string& dir, std::vector<MciMessage>& messages, std::string& error);

// A name announced by the gateway made into one plain file name: the last part of a path,
// only letters, digits and "._-" kept (others become "_"), at most 64 characters, never
// empty, "." or "..".
std::string MciSafeName(const std::string& announced);

// Reads a whole file of at most MciMaxFileBytes.
bool MciReadFile(const std::string& path, std::string& bytes);

class MciRecorder {
  public:
    // An empty folder records nothing (and every call succeeds).
    explicit MciRecorder(std::string dir) : m_folder(std::move(dir)) {}
    // Writes the message and its attachments; the name of its text file.
    bool Record(const MciMessage& message, std::string& storedName);
    bool NoteDelivered(const std::string& mailboxFile);

  private:
    RecordFolder m_folder;
};
