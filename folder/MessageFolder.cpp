#include "folder/MessageFolder.h"

#include <cstdlib>

#include "folder/SentJournal.h"
#include "util/FileHelpers.h"
#include "util/FormatString.h"
#include "util/PathNames.h"

// ---- FolderBase: the defaults every folder kind inherits ----------------------------------

bool FolderBase::HasFileName(const std::string&) const {
    return false;
}

uint8_t FolderBase::GetFlags(uint16_t i) const {
    if (m_flags == nullptr || i >= Count) {
        return 0;
    }
    return m_flags[i];
}

void FolderBase::SetFlags(const FolderMessage*, uint16_t, uint8_t) {}
void FolderBase::AddFlags(const FolderMessage*, uint16_t, uint8_t) {}
void FolderBase::ReadHeader(uint16_t, MessageHeader& header) {
    header.Clear();
}
std::string FolderBase::SummaryLine(int) {
    return {};
}
FolderMessagePtr FolderBase::ReadMessage(uint16_t) {
    return nullptr;
}
bool FolderBase::AddMessage(FolderMessage&, uint8_t, AttachmentCopy) {
    return false;
}
void FolderBase::DeleteMessage(uint16_t, AttachmentErase) {}
void FolderBase::DeleteWithAttachment(uint16_t i) {
    DeleteMessage(i, AttachmentErase::Erase);
}
void FolderBase::ReplaceMessage(uint16_t, FolderMessage&, uint8_t) {}

void FolderBase::Reserved14() {
    // An abstract operation: reaching it is a program error.
    std::abort();
}

// ---- MessageFolder --------------------------------------------------------------------------

MessageFolderPtr OpenFolder(const std::string& name, WhenEmpty whenEmpty) {
    MessageFolderPtr folder(HeapNew<MessageFolder>());
    if (!folder || !folder->Open(name, whenEmpty)) {
        if (folder) {
            // Nothing of it may touch the file on the way out.
            folder->m_closed = true;
            folder->m_file.Close();
            folder->ReleaseIndex();
        }
        return nullptr;
    }
    ApplySentJournal(*folder);
    return folder;
}

bool MessageFolder::Open(const std::string& name, WhenEmpty whenEmpty) {
    DeleteIfEmpty = whenEmpty == WhenEmpty::Erase;
    FileName = DosFullPath(name);
    // A cut name would be another file: refuse it instead.
    if (FileName.empty() || FileName.size() > FolderNameCapacity) {
        return false;
    }
    Title = FileName.substr(0, FolderTitleCapacity);
    AttachDirectory = DirOfPath(FileName);

    // The small built-in buffer would cost a system call every 128 bytes of a scan.
    m_file.SetBuffer(FolderBufferSize);
    if (m_file.Reset(FileName) != 0) {
        ClearIoErrors();
        if (m_file.Rewrite(FileName) != 0) {
            ClearIoErrors();
            return false;
        }
        WritePreamble(m_file);
        if (m_file.Close() != 0 || m_file.Reset(FileName) != 0) {
            ClearIoErrors();
            return false;
        }
    }
    if (m_index.Capacity() == 0 || !m_flagStore.Create(100, 100, m_flags)) {
        return false;
    }
    const bool read = ScanFolder(
        m_file,
        [this](const ScannedRecord& record) {
            if (!Index(record.entry, record.flags)) {
                m_incomplete = true;
            }
            return true;
        },
        [this](const UnindexedRecord& record) { m_unindexed.push_back(record); });
    if (!read) {
        ClearIoErrors();
        return false;
    }
    Modified = false;
    return true;
}

bool MessageFolder::Index(const FolderIndexEntry& entry, uint8_t flags) {
    if (!m_flagStore.Grow(Count)) {
        return false;
    }
    FolderIndexEntry* copy = HeapNew<FolderIndexEntry>(entry);
    if (copy == nullptr) {
        return false;
    }
    if (!m_index.Insert(copy)) {
        HeapDelete(copy);
        return false;
    }
    m_flagStore.Put(Count, flags);
    ++Count;
    return true;
}

MessageFolder::~MessageFolder() {
    CloseFolder();
}

bool MessageFolder::HasFileName(const std::string& name) const {
    return name == FileName;
}

void MessageFolder::SetFlags(const FolderMessage*, uint16_t i, uint8_t value) {
    if (i < Count && m_flags[i] != value) {
        m_flags[i] = value;
        Modified = true;
    }
}

void MessageFolder::AddFlags(const FolderMessage*, uint16_t i, uint8_t bits) {
    if (i < Count && (m_flags[i] & bits) == 0) {
        m_flags[i] |= bits;
        Modified = true;
    }
}

void MessageFolder::ReadHeader(uint16_t i, MessageHeader& header) {
    header.Clear();
    if (i >= Count || m_file.Mode() != TextMode::Input) {
        return;
    }
    m_file.ClearError();
    if (!SeekText(m_file, m_index.At(i)->Position) || !::ReadHeader(m_file, header)) {
        header.Clear();
    }
    ClearIoErrors();
}

std::string MessageFolder::SummaryLine(int i) {
    if (i < 0 || i >= Count) {
        return {};
    }
    MessageHeader header;
    ReadHeader(uint16_t(i), header);
    return FormatString("%-8s %-11s %c %-17s %-17s %-20s",
                        {header.BBS, header.ConferenceName,
                         (header.Options & OptionPrivate) != 0 ? 'P' : ' ', header.From, header.To,
                         header.Subject});
}

FolderMessagePtr MessageFolder::ReadMessage(uint16_t i) {
    if (i >= Count || m_file.Mode() != TextMode::Input) {
        return nullptr;
    }
    m_file.ClearError();
    if (!SeekText(m_file, m_index.At(i)->Position)) {
        ClearIoErrors();
        return nullptr;
    }
    FolderMessagePtr message(HeapNew<FolderMessage>());
    if (!message) {
        return nullptr;
    }
    const bool read = ::ReadHeader(m_file, message->Header) && ReadBody(m_file, *message);
    ClearIoErrors();
    if (!read) {
        return nullptr;
    }
    return message;
}

bool MessageFolder::ReopenForReading() {
    if (m_file.Reset(FileName) != 0) {
        ClearIoErrors();
        return false;
    }
    return true;
}

namespace {

// Cuts a record that could not be written completely off the end of the file again.
void CutBack(const std::string& fileName, int32_t position) {
    DosHandle handle = 0;
    if (DosOpen(fileName, DosAccessReadWrite, handle) == 0) {
        int64_t at = 0;
        if (DosSeek(handle, position, DosSeekFrom::Start, at) == 0) {
            DosTruncate(handle);
        }
        DosClose(handle);
    }
    ClearIoErrors();
}

} // namespace

bool MessageFolder::AddMessage(FolderMessage& message, uint8_t flags, AttachmentCopy copy) {
    // A record without a BBS name would be counted now and found by no reader later.
    if (m_closed || WrittenBbs(message.Header).empty()) {
        return false;
    }
    if (m_file.Append(FileName) != 0) {
        ClearIoErrors();
        ReopenForReading();
        return false;
    }
    if (copy == AttachmentCopy::Copy) {
        CopyAttachment(AttachDirectory, message);
    }
    // A file whose last line has no line end would swallow the marker into that line.
    const int32_t lineStart = TextPosition(m_file);
    if (m_file.EndsInsideLine()) {
        m_file.Write("\r\n");
    }
    FolderIndexEntry entry;
    entry.BBS = WrittenBbs(message.Header);
    entry.Conference = message.Header.Conference;
    entry.Number = message.Header.Number;
    entry.Position = m_file.EndsInsideLine() ? lineStart + 2 : lineStart;
    WriteRecord(m_file, message.Header, message, flags);
    const bool written = m_file.Close() == 0;
    if (!written) {
        CutBack(FileName, lineStart);
    } else if (!Index(entry, flags)) {
        m_incomplete = true;
    }
    ClearIoErrors();
    ReopenForReading();
    return written;
}

void MessageFolder::DeleteMessage(uint16_t i, AttachmentErase erase) {
    if (i >= Count) {
        return;
    }
    // Only the attachment path is needed from the header.
    MessageHeader header;
    if (erase == AttachmentErase::Erase) {
        ReadHeader(i, header);
    }
    if (header.HasAttachment()) {
        // The record stays in the file until the folder is rewritten at close; its attachment
        // goes only then, so that a run cut short never leaves a queued message without it.
        m_erasedAttachments.push_back(header.AttachPath);
    }
    FolderIndexEntry* entry = m_index.AtRemove(i);
    HeapDelete(entry);
    m_flagStore.Remove(i);
    --Count;
    Modified = true;
}

void MessageFolder::ReplaceMessage(uint16_t i, FolderMessage& message, uint8_t flags) {
    if (i >= Count || m_closed || WrittenBbs(message.Header).empty()) {
        return;
    }
    if (m_file.Append(FileName) != 0) {
        ClearIoErrors();
        ReopenForReading();
        return;
    }
    const int32_t lineStart = TextPosition(m_file);
    if (m_file.EndsInsideLine()) {
        m_file.Write("\r\n");
    }
    const int32_t position = m_file.EndsInsideLine() ? lineStart + 2 : lineStart;
    WriteRecord(m_file, message.Header, message, flags);
    if (m_file.Close() != 0) {
        CutBack(FileName, lineStart);
    } else {
        FolderIndexEntry* entry = m_index.At(i);
        entry->BBS = WrittenBbs(message.Header);
        entry->Conference = message.Header.Conference;
        entry->Number = message.Header.Number;
        entry->Position = position;
        m_flags[i] = flags;
        Modified = true;
    }
    ClearIoErrors();
    ReopenForReading();
}

void MessageFolder::ReleaseIndex() {
    while (m_index.Count() > 0) {
        FolderIndexEntry* entry = m_index.AtRemove(m_index.Count() - 1);
        HeapDelete(entry);
    }
    m_flagStore.Destroy();
}

uint16_t MessageFolder::CloseFolder() {
    if (m_closed) {
        return 0;
    }
    m_closed = true;
    m_file.Close();
    ClearIoErrors();
    uint16_t result = 0;
    bool recordsGone = false;
    if (!m_incomplete) {
        // A folder whose only records are ones no reader lists is not empty.
        if (Count == 0 && DeleteIfEmpty && m_unindexed.empty()) {
            recordsGone = DosErase(FileName) == 0;
            ClearIoErrors();
        } else if (Modified) {
            result = RewriteFolder(FileName, m_index, m_flags, CompactionBufferSize, &m_unindexed);
            recordsGone = result == 0;
            ClearIoErrors();
        }
    }
    if (recordsGone) {
        ForgetSentJournal(FileName);
        for (const std::string& path : m_erasedAttachments) {
            // Exactly the named file: a wildcard in a stored path must not reach other files.
            DosErase(path);
        }
        ClearIoErrors();
    }
    m_erasedAttachments.clear();
    ReleaseIndex();
    return result;
}

bool CopyAttachment(const std::string& directory, FolderMessage& message) {
    if (!message.Header.HasAttachment()) {
        return false;
    }
    std::string copyName;
    if (!MakeTempFile(directory, copyName)) {
        ClearIoErrors();
        return false;
    }
    if (!CopyFileData(message.Header.AttachPath, copyName, CopyMode::Replace)) {
        DosErase(copyName);
        ClearIoErrors();
        return false;
    }
    message.Header.AttachPath = DosFullPath(copyName);
    return true;
}
