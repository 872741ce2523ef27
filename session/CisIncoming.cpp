#include "session/CisConvert.h"

#include "folder/HeapRule.h"
#include "hostinfo/HostInfo.h"
#include "platform/dos/Dos.h"
#include "session/DialogLink.h"
#include "session/Engine.h"
#include "util/FileHelpers.h"
#include "util/Strings.h"

namespace {

inline constexpr char DateTag[] = "Date:  ";
inline constexpr char FromTag[] = "From:  ";
inline constexpr char SubjectTag[] = "Subj:  ";
inline constexpr char EndMark[] = "<<>>";
constexpr std::size_t TagLength = 7;
// Characters 8 to 87 of a From or Subj line.
constexpr std::size_t HeaderValueLength = 80;
constexpr std::size_t DateLineMin = 25;
constexpr std::size_t DateLineMax = 37;
inline constexpr char ReceivedDatePicture[] = "dd-nnn-yy";
inline constexpr char ReceivedTimePicture[] = "hh:mm";

bool HasTag(const std::string& line, const char* tag) {
    return line.compare(0, TagLength, tag) == 0;
}

bool StartsMessage(const std::string& line) {
    return HasTag(line, DateTag) && line.size() >= DateLineMin && line.size() <= DateLineMax &&
           line[TagLength] >= '0' && line[TagLength] <= '9';
}

const CharSet& Blank() {
    static const CharSet blank = MakeCharSet(" ");
    return blank;
}

bool Store(FolderMessage& message) {
    const MessageHeader& header = message.Header;
    ReportStatus("Added msg from: " + header.From + ". Subj: " + header.Subject);
    SessionGlobals& session = Session();
    if (session.InFolder == nullptr ||
        !session.InFolder->AddMessage(message, 0, AttachmentCopy::Copy)) {
        session.FolderWriteFailed = true;
        return false;
    }
    session.ReceivedCount++;
    RefreshCounters();
    return true;
}

} // namespace

FolderMessagePtr NewReceivedMessage() {
    FolderMessagePtr message(HeapNew<FolderMessage>());
    if (!message) {
        return message;
    }
    const HostInfoRecord& record = Parameters().HostInfo;
    MessageHeader& header = message->Header;
    header.BBS = record.PacketId.substr(0, BbsCapacity);
    header.ConferenceName = record.PacketId.substr(0, ConferenceNameCapacity);
    header.To = record.UserId;
    return message;
}

void IncomingSplitter::Line(const std::string& text) {
    const std::string line = CutText(text);
    if (StartsMessage(line)) {
        Finish();
        m_current = NewReceivedMessage();
        if (!m_current) {
            MemoryRefused = true;
            return;
        }
        MessageHeader& header = m_current->Header;
        header.Date = ParseDayNumber(ReceivedDatePicture, NthWord(2, line, Blank()));
        header.Time = ParseDaySeconds(ReceivedTimePicture, NthWord(3, line, Blank()));
        return;
    }
    if (!m_current) {
        return;
    }
    MessageHeader& header = m_current->Header;
    if (HasTag(line, FromTag) && header.From.empty()) {
        header.From = line.substr(TagLength, HeaderValueLength);
    } else if (HasTag(line, SubjectTag) && header.Subject.empty()) {
        header.Subject = line.substr(TagLength, HeaderValueLength);
    } else if (line != EndMark) {
        m_current->AddLine(line);
    }
}

void IncomingSplitter::Finish() {
    if (!m_current) {
        return;
    }
    if (m_current->MemoryRefused()) {
        MemoryRefused = true;
    }
    Finished.push_back(std::move(m_current));
}

bool ProcessIncoming() {
    TextFile file;
    if (file.Reset(CisMessageFileName) != 0) {
        ClearIoErrors();
        return false;
    }
    Session().CurrentMessage.reset();
    ReportStatus("Processing incoming E-Mail");
    IncomingSplitter splitter;
    bool complete = true;
    // Each message is stored as soon as the next one starts, so only one is held at a time.
    auto storeFinished = [&] {
        for (FolderMessagePtr& message : splitter.Finished) {
            complete = Store(*message) && complete;
        }
        splitter.Finished.clear();
    };
    std::string line;
    while (!file.AtEof()) {
        if (!file.ReadLine(line)) {
            complete = false;
            break;
        }
        splitter.Line(line);
        storeFinished();
    }
    splitter.Finish();
    storeFinished();
    file.Close();
    DosErase(CisMessageFileName);
    ClearIoErrors();
    return complete && !splitter.MemoryRefused;
}
