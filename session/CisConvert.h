#pragma once
// How an outgoing folder message becomes the text file CompuServe takes as a message, how the
// text mail it delivers in its listing layout becomes messages of the incoming folder, and how a
// downloaded binary message, described only by the lines the service prints before it, becomes
// an incoming message with its attachment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "folder/MessageFolder.h"
#include "folder/MessageHeader.h"
#include "folder/TextFile.h"
#include "util/DatePicture.h"

// Work files, in the current directory.
inline constexpr char CisMessageFileName[] = "CISTEMP.MSG";
inline constexpr char CisBinaryFileName[] = "CISTEMP.BIN";

// Characters of the subject that go into the uploaded "SUBJ: " line.
constexpr std::size_t UploadSubjectLength = 40;

// The address the service is given: ">" + RoutedTo + ":" when routed, then the text in the
// final brackets of To ("Sales Desk [70000,123]" gives "70000,123"), or the whole To.
std::string ServiceAddress(const MessageHeader& header);

// The lines of CISTEMP.MSG for one message: "TO: " + address, "SUBJ: " + the first 40
// characters of the subject, an empty line, then the message's text lines unchanged.
std::vector<std::string> UploadLines(const FolderMessage& message);

struct ComposedUpload {
    std::string Address;  // ServiceAddress of the message
    bool Receipt = false; // a return receipt is asked for
    bool Written = false; // every line reached the file and it closed cleanly
};
// Writes the message into the caller's freshly created CISTEMP.MSG (open for output) and closes
// it; reports "To: " + address + ". Subj: " + the whole subject.
ComposedUpload ComposeUpload(const FolderMessage& message, TextFile& file);

// A new message with the identity every received message gets (BBS and conference name from the
// packet id, To the user id, everything else empty); none when its memory is refused.
FolderMessagePtr NewReceivedMessage();

// The rules that split the service's listing layout into messages, fed one line at a time (a
// line is cut at 255 characters). A message starts at a line "Date:  " + a digit, 25 to 37
// characters long; its first "From:  " and "Subj:  " lines fill From and Subject, "<<>>" is
// dropped and every other line is text. Lines before the first message are ignored.
class IncomingSplitter {
  public:
    IncomingSplitter() = default;
    IncomingSplitter(const IncomingSplitter&) = delete;
    IncomingSplitter& operator=(const IncomingSplitter&) = delete;

    void Line(const std::string& line);
    // Finishes the message being built, if any.
    void Finish();

    // Messages finished so far, oldest first (the caller takes them).
    std::vector<FolderMessagePtr> Finished;
    // A message could not be made, or one of its lines was dropped, for lack of memory.
    bool MemoryRefused = false;

  private:
    FolderMessagePtr m_current;
};

// Converts the downloaded CISTEMP.MSG into messages of the incoming folder, in file order: each
// is reported ("Added msg from: ..."), stored, and counted in ReceivedCount once the folder took
// it. Reports "Processing incoming E-Mail" first and deletes the file afterwards. True only when
// the file was read to its end and every message in it was stored whole; false also when it
// cannot be opened (it is then left as it is and nothing is reported).
bool ProcessIncoming();

// What the service's lines before one binary download tell of it. Cleared before each file.
struct BinaryHeader {
    std::string Sender;  // string[255]
    std::string Subject; // string[255]
    DayNumber Date = NoDate;
    DaySeconds Time = NoTime;
    std::string AttachName; // the 8.3 form of Subject

    void Clear() { *this = BinaryHeader{}; }
};

// The 8.3 file name made from a subject: a valid DOS name of at most 12 characters with no path
// in it ("my long file name.text" gives "my$long$.tex"); empty for an empty subject.
std::string BinaryAttachName(const std::string& subject);
// Reads the listing line ("  1 Print Shop/REPORT.ZIP") and the LENGTH line ("30-Jul-93 14:05
// EDT 70001,2 LENGTH 10240") of a binary message from received text; only whole lines (ended
// by LF) are read, CR is ignored.
void ParseBinaryListing(const std::string& text, BinaryHeader& header);
// ParseBinaryListing over the capture buffer, which is cleared afterwards.
void ParseBinaryHeader(BinaryHeader& header);

// Adds the downloaded CISTEMP.BIN as a new incoming message with the header's sender, subject,
// date and time, AttachName and one text line naming it; the file is copied beside the incoming
// folder. On success it also counts the message in ReceivedCount, deletes CISTEMP.BIN and reports
// "Binary message added" (the caller does none of this). False when the copy or the record could
// not be written: nothing is then stored, and CISTEMP.BIN is left for the caller.
bool AddBinaryMessage(const BinaryHeader& header);
