#pragma once
// How folder messages become the service's envelopes and texts, and how the envelopes, texts
// and binary attachments the service delivers become messages of the incoming folder.
#include <cstdint>
#include <string>
#include <vector>

#include "folder/MessageHeader.h"
#include "platform/dos/Dos.h"
#include "session/MciLimits.h"

// Holds one received attachment at a time, in the current directory.
inline constexpr char MciWorkFileName[] = "MCI.$$$";
// Bytes of an outgoing attachment per escaped piece.
constexpr uint32_t MciAttachmentPiece = 60;
// Blanks in front of envelope lines that go into the text.
constexpr std::size_t MciEnvelopeIndent = 30;

enum class EnvelopeField : uint8_t { To = 0, From = 1, None = 2 };

struct MciConversionState {
    EnvelopeField Field = EnvelopeField::None;
    bool BinaryMode = false;
    std::string BinaryName;      // up to 12 characters
    bool AttachmentSeen = false; // the message was already stored with one attachment
    bool WorkFileOpen = false;
    bool WorkFileMade = false; // the work file exists and is this conversion's to erase
    DosHandle WorkFile = 0;
    bool WorkFileWhole = false; // every byte of the attachment reached the work file
    int64_t AttachmentBytes = 0; // of the attachment so far; a data line counts one at least
    int64_t NextDiskCheck = 0;   // the disk's room is looked at again from this size on
    MciAttachmentBounds Bounds;  // read when the attachment starts
};

MciConversionState& MciConversion();
// Closes the work file if open and returns to the start state (tests).
void ResetMciConversion();

// "Name / Label: id" -> "Name [id]": the text before the first '/' (all of it without one),
// then the text from the second character after the first ':' in brackets. Unchanged without ':'.
std::string NameWithId(const std::string& text);
// The text before the first '[' (its blank kept); all of it without one.
std::string NameBeforeBracket(const std::string& text);
// " [" + the text after "DDA=ID=" with its first period made a comma + "]"; empty for empty text.
std::string DdaToCompuServeId(const std::string& text);

// The recipient text of an envelope, its lines joined by CR LF.
std::string MciRecipientText(const MessageHeader& header);
// The data lines of the ENV block: recipient text, subject, and the receipt request if asked.
std::vector<std::string> MciEnvelopeLines(const MessageHeader& header);

// A fresh received message becomes Session().CurrentMessage. False when memory is refused.
bool MciStartMessage();
// One unescaped line of a received ENV block.
void MciEnvelopeLine(const std::string& line);
// One unescaped line of a received TEXT block (not binary).
void MciTextLine(const std::string& line);
// The command line "TEXT BINARY:name" was read: the work file is created empty and the
// attachment's bounds are read from the settings.
void MciBinaryStart(const std::string& name);
// Any other command line ends binary mode (a partly received file is erased).
void MciBinaryEnd();
// One data line of a binary block as received (still escaped). False once the attachment
// cannot be received whole: the work file was not written, the attachment passed its size
// limit, or the disk has no room left for it; the status line says which, the work file is
// erased, and the rest of the block is not to be read.
bool MciBinaryLine(const std::string& rawLine);
// The binary block passed its checksum: the attachment is stored with the message. False when
// the work file was cut short (a full disk) or the incoming folder did not take the copy or the
// record; nothing is then left in the folder or beside it.
bool MciBinaryStore();
// The binary block failed: its partial file is erased and nothing is stored.
void MciBinaryDiscard();
// The service's SEND: stores the message unless it was stored with its attachments already;
// CurrentMessage is disposed of either way. False when there was no whole message (its memory
// was refused) or the incoming folder did not take it.
bool MciStoreMessage();
