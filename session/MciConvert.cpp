#include "session/MciConvert.h"

#include "folder/HeapRule.h"
#include "folder/MessageFolder.h"
#include "platform/state/StateReset.h"
#include "session/Brackets.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "session/MepWire.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"
#include "util/Strings.h"

namespace {

MciConversionState g_conversion;

inline constexpr char MciBbs[] = "MCIMAIL";
inline constexpr char DdaId[] = "DDA=ID=";
inline constexpr char DatePicture[] = "nnn dd, yyyy";
inline constexpr char TimePicture[] = "hh:mm te";

// Positions (from 1) of the parts of an envelope line.
constexpr std::size_t FromValueAt = 6;
constexpr std::size_t SubjectValueAt = 9;
constexpr std::size_t DateAt = 15;
constexpr std::size_t DateLength = 12;
constexpr std::size_t TimeAt = 28;
constexpr std::size_t TimeLength = 8;
// A TO line names the recipient when its asterisk is among its first characters.
constexpr std::size_t ToAsteriskWithin = 9;
// A continuation line is indented and longer than this.
constexpr std::size_t ContinuationAbove = 5;

std::string Part(const std::string& text, std::size_t position,
                 std::size_t length = std::string::npos) {
    if (position - 1 >= text.size()) {
        return {};
    }
    return text.substr(position - 1, length);
}

FolderMessage* Current() {
    return Session().CurrentMessage.get();
}

void AddIndented(FolderMessage& message, const std::string& line) {
    message.AddLine(std::string(MciEnvelopeIndent, ' ') + line);
}

void CloseWorkFile() {
    if (g_conversion.WorkFileOpen) {
        if (DosClose(g_conversion.WorkFile) != DosOk) {
            g_conversion.WorkFileWhole = false;
        }
        g_conversion.WorkFileOpen = false;
    }
    ClearIoErrors();
}

// Once an attachment is stored or given up, its bytes are of no use and must not hold the disk.
void DropWorkFile() {
    CloseWorkFile();
    if (g_conversion.WorkFileMade) {
        DosErase(MciWorkFileName);
        ClearIoErrors();
        g_conversion.WorkFileMade = false;
    }
}

// What the incoming folder could not take is not acknowledged: it stays at the service.
const std::string NotStoredStatus = "Not stored, left at MCI Mail: ";

const std::string WorkFileFailed = std::string(" (its work file ") + MciWorkFileName +
                                   " could not be written)";

// The attachment cannot be received whole: the rest of its block is not worth reading.
bool RefuseAttachment(const std::string& reason) {
    g_conversion.WorkFileWhole = false;
    DropWorkFile();
    ReportStatus(NotStoredStatus + g_conversion.BinaryName + reason);
    return false;
}

std::string InFolderDirectory() {
    const MessageFolder* folder = Session().InFolder;
    return folder != nullptr ? folder->AttachDirectory : std::string();
}

bool AddToIncomingFolder(FolderMessage& message) {
    MessageFolder* folder = Session().InFolder;
    if (folder == nullptr) {
        return false;
    }
    if (!message.Header.HasAttachment()) {
        return folder->AddMessage(message, 0, AttachmentCopy::Keep);
    }
    // The copy comes first: a record left pointing at the work file would lose its attachment
    // to the next one, and a copy without its record would be a stray file.
    const std::string workPath = message.Header.AttachPath;
    if (!CopyAttachment(folder->AttachDirectory, message)) {
        ClearIoErrors();
        return false;
    }
    if (folder->AddMessage(message, 0, AttachmentCopy::Keep)) {
        return true;
    }
    DosErase(message.Header.AttachPath);
    ClearIoErrors();
    message.Header.AttachPath = workPath;
    return false;
}

bool AddToIncoming(FolderMessage& message) {
    if (AddToIncomingFolder(message)) {
        return true;
    }
    Session().FolderWriteFailed = true;
    return false;
}

} // namespace

MciConversionState& MciConversion() {
    return g_conversion;
}

void ResetMciConversion() {
    DropWorkFile();
    g_conversion = MciConversionState{};
}

namespace {
const StateReset g_conversionReset(CORVID_THIS_LIBRARY, "MCI Mail conversion", &ResetMciConversion);
} // namespace

std::string NameWithId(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return text;
    }
    const std::string name = text.substr(0, text.find('/'));
    const std::string id = colon + 2 <= text.size() ? text.substr(colon + 2) : std::string();
    return name + "[" + id + "]";
}

std::string NameBeforeBracket(const std::string& text) {
    return text.substr(0, text.find('['));
}

std::string DdaToCompuServeId(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    std::string id;
    if (const std::size_t at = text.find(DdaId); at != std::string::npos) {
        id = text.substr(at + std::string(DdaId).size());
    }
    if (const std::size_t period = id.find('.'); period != std::string::npos) {
        id[period] = ',';
    }
    return " [" + id + "]";
}

std::string MciRecipientText(const MessageHeader& header) {
    const std::string& to = header.To;
    const std::string routed = UpperText(header.RoutedTo);
    const std::string id = BracketText(to);
    if (UpperText(to).find("COMPUSERVE:") != std::string::npos) {
        return "TO: CompuServe User\r\nEMS: COMPUSERVE\r\nMBX: P=CSMail\r\nMBX: DDA=ID=" + id;
    }
    if (header.RoutedTo.empty()) {
        return "TO: " + (BracketStart(to) > 0 ? id : to);
    }
    const std::string name = "TO: " + NameBeforeBracket(to);
    if (routed == "FAX") {
        return name + "\r\nEMS: MCI MAIL\r\nMBX: FAXNo: " + id;
    }
    if (routed == "COMPUSERVE") {
        return name + "\r\nEMS: " + header.RoutedTo + "\r\nMBX: P=CSMail\r\nMBX: DDA=ID=" + id;
    }
    return name + "\r\nEMS: " + header.RoutedTo + "\r\nMBX: " + id;
}

std::vector<std::string> MciEnvelopeLines(const MessageHeader& header) {
    std::vector<std::string> lines = {MciRecipientText(header), "Subject: " + header.Subject};
    if ((header.Options & OptionReceipt) != 0) {
        lines.push_back("Handling: RECEIPT");
    }
    return lines;
}

bool MciStartMessage() {
    g_conversion.AttachmentSeen = false;
    g_conversion.Field = EnvelopeField::None;
    Session().CurrentMessage.reset(HeapNew<FolderMessage>());
    FolderMessage* message = Current();
    if (message == nullptr) {
        return false;
    }
    MessageHeader& header = message->Header;
    header.Clear();
    header.BBS = MciBbs;
    header.ConferenceName = MciBbs;
    header.Date = TodayNumber();
    header.Time = NowSeconds();
    return true;
}

void MciEnvelopeLine(const std::string& line) {
    FolderMessage* message = Current();
    if (message == nullptr) {
        return;
    }
    MessageHeader& header = message->Header;
    if (line.size() > ContinuationAbove && line[0] == ' ') {
        switch (g_conversion.Field) {
        case EnvelopeField::From:
            header.From = CutText(header.From + "|" + line);
            break;
        case EnvelopeField::To:
            header.To = CutText(header.To + "|" + line);
            break;
        case EnvelopeField::None:
            AddIndented(*message, line);
            break;
        }
        return;
    }
    const std::string key = UpperText(MepWord(1, line));
    g_conversion.Field = EnvelopeField::None;
    if (key == "TO") {
        const std::size_t asterisk = line.find('*');
        if (asterisk != std::string::npos && asterisk < ToAsteriskWithin) {
            g_conversion.Field = EnvelopeField::To;
            header.To = NameWithId(TrimBlanks(line.substr(asterisk + 1)));
        } else {
            AddIndented(*message, line);
        }
    } else if (key == "FROM") {
        g_conversion.Field = EnvelopeField::From;
        header.From = NameWithId(TrimBlanks(Part(line, FromValueAt)));
        ReportStatus("Added msg from: " + NameWithId(header.From));
    } else if (key == "SUBJECT") {
        header.Subject = TrimBlanks(Part(line, SubjectValueAt));
    } else if (key == "DATE") {
        header.Date = ParseDayNumber(DatePicture, Part(line, DateAt, DateLength));
        header.Time = ParseDaySeconds(TimePicture, Part(line, TimeAt, TimeLength));
    } else if (!line.empty()) {
        message->AddLine(TrimBlanks(line));
    }
}

void MciTextLine(const std::string& line) {
    FolderMessage* message = Current();
    if (message == nullptr) {
        return;
    }
    std::string text = line;
    for (char& c : text) {
        if (c == '\x1A') {
            c = ' ';
        }
    }
    message->AddLine(text);
}

void MciBinaryStart(const std::string& name) {
    DropWorkFile();
    g_conversion.BinaryMode = true;
    g_conversion.BinaryName = name.substr(0, AttachNameCapacity);
    g_conversion.Bounds = ReadMciAttachmentBounds();
    g_conversion.AttachmentBytes = 0;
    g_conversion.NextDiskCheck = 0;
    DosHandle handle = 0;
    g_conversion.WorkFileWhole = false;
    if (DosCreate(MciWorkFileName, 0, handle) == DosOk) {
        g_conversion.WorkFile = handle;
        g_conversion.WorkFileOpen = true;
        g_conversion.WorkFileMade = true;
        g_conversion.WorkFileWhole = true;
    }
    ClearIoErrors();
}

void MciBinaryEnd() {
    DropWorkFile();
    g_conversion.BinaryMode = false;
}

bool MciBinaryLine(const std::string& rawLine) {
    MciConversionState& c = g_conversion;
    if (!c.WorkFileOpen) {
        return RefuseAttachment(WorkFileFailed);
    }
    const std::string bytes = MepUnescape(rawLine, MepLineEnd::Add);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // A line of nothing but a continuation mark counts too, so that no flood of them is free.
    c.AttachmentBytes += bytes.empty() ? 1 : static_cast<int64_t>(size);
    if (c.AttachmentBytes > c.Bounds.Limit) {
        return RefuseAttachment(" (larger than " + std::to_string(c.Bounds.Limit) + " bytes)");
    }
    if (c.AttachmentBytes >= c.NextDiskCheck) {
        c.NextDiskCheck = c.AttachmentBytes + MciDiskCheckStep;
        // Storing takes the attachment's size again for its copy beside the incoming folder.
        if (!MciDiskHasRoom(MciWorkFileName, InFolderDirectory(), c.AttachmentBytes,
                            c.Bounds.Reserve)) {
            return RefuseAttachment(" (too little free disk space)");
        }
    }
    uint32_t done = 0;
    // A full disk cuts the file short: such an attachment must not be stored as received.
    if (DosWrite(c.WorkFile, bytes.data(), size, done) != DosOk || done != size) {
        ClearIoErrors();
        return RefuseAttachment(WorkFileFailed);
    }
    return true;
}

bool MciBinaryStore() {
    CloseWorkFile();
    FolderMessage* message = Current();
    if (message == nullptr || message->MemoryRefused()) {
        DropWorkFile();
        return false;
    }
    if (!g_conversion.WorkFileWhole) {
        DropWorkFile();
        ReportStatus(NotStoredStatus + g_conversion.BinaryName);
        return false;
    }
    MessageHeader& header = message->Header;
    header.AttachPath = MciWorkFileName;
    header.AttachName = g_conversion.BinaryName;
    if (g_conversion.AttachmentSeen) {
        message->AddLine("This message has a file, " + g_conversion.BinaryName + " attached.");
    }
    const bool stored = AddToIncoming(*message);
    header.AttachPath.clear();
    DropWorkFile();
    if (!stored) {
        ReportStatus(NotStoredStatus + g_conversion.BinaryName);
        return false;
    }
    message->Clear();
    SessionGlobals& session = Session();
    session.ReceivedCount++;
    RefreshCounters();
    ReportStatus("Binary attachment received: " + g_conversion.BinaryName);
    g_conversion.AttachmentSeen = true;
    return true;
}

void MciBinaryDiscard() {
    DropWorkFile();
}

bool MciStoreMessage() {
    SessionGlobals& session = Session();
    FolderMessage* message = Current();
    // A message whose memory was refused is not whole: it is not acknowledged as stored.
    bool stored = message != nullptr && (g_conversion.AttachmentSeen || !message->MemoryRefused());
    if (stored && !g_conversion.AttachmentSeen) {
        std::string& from = message->Header.From;
        if (from.find("X.400") != std::string::npos &&
            from.find("CompuServe") != std::string::npos && from.find(DdaId) != std::string::npos) {
            from = "COMPUSERVE:" + DdaToCompuServeId(from);
        }
        stored = AddToIncoming(*message);
        if (stored) {
            session.ReceivedCount++;
            RefreshCounters();
        } else {
            ReportStatus(NotStoredStatus + message->Header.Subject);
        }
    }
    session.CurrentMessage.reset();
    return stored;
}
