#include "session/CisConvert.h"

#include "platform/dos/Dos.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/Primitives.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"
#include "util/Strings.h"

namespace {

// A line of the listing is assembled up to this many characters; the rest is dropped.
constexpr std::size_t ListingLineLimit = 250;
// Fields and words of the listing are cut to this many characters.
constexpr std::size_t ListingFieldLimit = 40;
inline constexpr char LengthWord[] = "LENGTH";
inline constexpr char BinaryDatePicture[] = "dd-NNN-yy";
inline constexpr char BinaryTimePicture[] = "hh:mm";
inline constexpr char AttachedLine[] = "There is a file attached to this message called: ";
// The name of a binary message whose listing gave no subject (none, or one cut off).
inline constexpr char UnnamedAttachment[] = "UNNAMED.BIN";

const CharSet& Slashes() {
    static const CharSet slash = MakeCharSet("/");
    return slash;
}

const CharSet& Blanks() {
    static const CharSet blank = MakeCharSet(" ");
    return blank;
}

std::string Field(uint8_t n, const std::string& line, const CharSet& delimiters) {
    return NthWord(n, line, delimiters).substr(0, ListingFieldLimit);
}

// "  1 Print Shop/REPORT.ZIP": the sender after the message number, then the subject.
void ReadListingLine(const std::string& line, BinaryHeader& header) {
    const std::string first = TrimBlanks(Field(1, line, Slashes()));
    const std::size_t space = first.find(' ');
    header.Sender = space == std::string::npos ? first : first.substr(space + 1);
    header.Subject = Field(2, line, Slashes());
}

// "30-Jul-93 14:05 EDT 70001,2 LENGTH 10240": date, time and the sender's id.
void ReadLengthLine(const std::string& line, BinaryHeader& header) {
    header.Date = ParseDayNumber(BinaryDatePicture, Field(1, line, Blanks()));
    header.Time = ParseDaySeconds(BinaryTimePicture, Field(2, line, Blanks()));
    header.Sender = CutText(header.Sender + " [" + Field(4, line, Blanks()) + "]");
}

void Examine(const std::string& line, BinaryHeader& header) {
    if (line.size() >= 3 && line[2] >= '1' && line[2] <= '9') {
        ReadListingLine(line, header);
    } else if (line.find(LengthWord) != std::string::npos) {
        ReadLengthLine(line, header);
    }
}

// DOS takes these names for devices whatever the extension: a file saved under one would go to
// the device instead.
bool IsDeviceName(const std::string& name) {
    static const char* const Devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",  "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    const std::string base = UpperText(name.substr(0, name.find('.')));
    for (const char* device : Devices) {
        if (base == device) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string BinaryAttachName(const std::string& subject) {
    // Path and wildcard characters pass the general name rule, but a name from the service
    // must name one file and stay in the folder it is stored in.
    std::string name = CutText(subject);
    for (char& c : name) {
        if (c == '\\' || c == ':' || c == '*' || c == '?') {
            c = '_';
        }
    }
    name = MakeDosName(Fit83(name));
    if (IsDeviceName(name)) {
        const std::size_t dot = name.find('.');
        name.insert(dot == std::string::npos ? name.size() : dot, "_");
    }
    return name;
}

void ParseBinaryListing(const std::string& text, BinaryHeader& header) {
    std::string line;
    for (const char c : text) {
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            Examine(line, header);
            line.clear();
        } else if (line.size() < ListingLineLimit) {
            line.push_back(c);
        }
    }
    header.AttachName = BinaryAttachName(header.Subject);
}

void ParseBinaryHeader(BinaryHeader& header) {
    ParseBinaryListing(Session().CaptureBuffer, header);
    ClearCapture();
}

bool AddBinaryMessage(const BinaryHeader& info) {
    SessionGlobals& session = Session();
    MessageFolder* folder = session.InFolder;
    session.CurrentMessage = NewReceivedMessage();
    FolderMessage* message = session.CurrentMessage.get();
    if (message == nullptr || folder == nullptr) {
        session.CurrentMessage.reset();
        return false;
    }
    MessageHeader& header = message->Header;
    header.From = info.Sender;
    header.Subject = info.Subject;
    header.Date = info.Date;
    header.Time = info.Time;
    header.AttachName = BinaryAttachName(info.Subject);
    // A record must name its attachment: an empty name would be read back as the path.
    if (header.AttachName.empty()) {
        header.AttachName = UnnamedAttachment;
    }
    header.AttachPath = CisBinaryFileName;
    message->AddLine(AttachedLine + header.AttachName);
    // The copy is made before the record is written: a record whose copy failed would point
    // at the work file, which the next download replaces and the session erases.
    bool stored = CopyAttachment(folder->AttachDirectory, *message);
    if (stored && !folder->AddMessage(*message, 0, AttachmentCopy::Keep)) {
        DosErase(header.AttachPath);
        stored = false;
    }
    session.CurrentMessage.reset();
    ClearIoErrors();
    if (!stored) {
        session.FolderWriteFailed = true;
        return false;
    }
    session.ReceivedCount++;
    RefreshCounters();
    DosErase(CisBinaryFileName);
    ClearIoErrors();
    ReportStatus("Binary message added");
    return true;
}
