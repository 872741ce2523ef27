#include "folder/SentJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "folder/MessageFolder.h"
#include "folder/TextFile.h"
#include "platform/dos/Dos.h"
#include "util/FileHelpers.h"

namespace {

struct JournalLine {
    int32_t position = 0;
    uint32_t fingerprint = 0;
};

// FNV-1a over every field of the header and every text line, each ended by a separator, so
// that a record is told from another one written at the same place later.
class Fingerprint {
  public:
    void Add(const std::string& text) {
        for (const char c : text) {
            Byte(static_cast<uint8_t>(c));
        }
        Byte(0);
    }
    void Add(int64_t number) { Add(std::to_string(number)); }
    uint32_t Value() const { return m_hash; }

  private:
    void Byte(uint8_t b) {
        m_hash ^= b;
        m_hash *= 16777619u;
    }
    uint32_t m_hash = 2166136261u;
};

uint32_t FingerprintOf(const FolderMessage& message) {
    const MessageHeader& h = message.Header;
    Fingerprint print;
    for (const std::string* text : {&h.BBS, &h.ConferenceName, &h.From, &h.To, &h.Subject,
                                    &h.AttachPath, &h.AttachName, &h.RoutedTo}) {
        print.Add(*text);
    }
    for (const int64_t number : {int64_t(h.Conference), int64_t(h.Number), int64_t(h.Date),
                                 int64_t(h.Time), int64_t(h.ReplyTo), int64_t(h.Options)}) {
        print.Add(number);
    }
    print.Add(message.LineCount());
    for (int i = 0; i < message.LineCount(); ++i) {
        print.Add(message.GetLine(i));
    }
    return print.Value();
}

bool FingerprintAt(MessageFolder& folder, uint16_t i, uint32_t& fingerprint) {
    FolderMessagePtr message = folder.ReadMessage(i);
    if (!message) {
        return false;
    }
    fingerprint = FingerprintOf(*message);
    return true;
}

// "position,fingerprint": decimal, then eight hexadecimal digits. A line cut short by a crash
// reads as none.
bool ParseLine(const std::string& text, JournalLine& line) {
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos || comma == 0 || comma > 10 || text.size() != comma + 9) {
        return false;
    }
    const std::string position = text.substr(0, comma);
    const std::string fingerprint = text.substr(comma + 1);
    if (position.find_first_not_of("0123456789") != std::string::npos ||
        fingerprint.find_first_not_of("0123456789abcdef") != std::string::npos) {
        return false;
    }
    const unsigned long long value = std::strtoull(position.c_str(), nullptr, 10);
    if (value > INT32_MAX) {
        return false;
    }
    line.position = static_cast<int32_t>(value);
    line.fingerprint = static_cast<uint32_t>(std::strtoul(fingerprint.c_str(), nullptr, 16));
    return true;
}

std::vector<JournalLine> ReadJournal(const std::string& journalName) {
    std::vector<JournalLine> lines;
    TextFile file;
    if (file.Reset(journalName) != 0) {
        ClearIoErrors();
        return lines;
    }
    std::string text;
    while (!file.AtEof() && file.ReadLine(text)) {
        JournalLine line;
        if (ParseLine(text, line)) {
            lines.push_back(line);
        }
    }
    file.Close();
    ClearIoErrors();
    return lines;
}

// The bytes reach the disk before the next message goes; a new journal's name as well.
bool SyncToDisk(const std::string& dosName, bool created) {
    std::string host;
    if (DosToHostPath(dosName, host) != 0) {
        return false;
    }
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    if (created) {
        const std::size_t slash = host.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : host.substr(0, slash + 1);
        const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        synced = dirFd >= 0 && ::fsync(dirFd) == 0 && synced;
        if (dirFd >= 0) {
            ::close(dirFd);
        }
    }
    return synced;
}

bool AppendLine(const std::string& journalName, const std::string& text) {
    DosHandle handle = 0;
    bool created = false;
    uint16_t error = DosOpen(journalName, DosAccessReadWrite, handle);
    if (error == DosErrFileNotFound) {
        error = DosCreate(journalName, 0, handle);
        created = error == 0;
    }
    if (error != 0) {
        return false;
    }
    int64_t at = 0;
    uint32_t done = 0;
    bool written = DosSeek(handle, 0, DosSeekFrom::End, at) == 0 &&
                   DosWrite(handle, text.data(), static_cast<uint32_t>(text.size()), done) == 0 &&
                   done == text.size();
    written = DosClose(handle) == 0 && written;
    return written && SyncToDisk(journalName, created);
}

} // namespace

std::string SentJournalName(const std::string& folderFileName) {
    const std::size_t dot = folderFileName.find_last_of('.');
    const std::size_t cut = folderFileName.find_last_of("\\/:");
    const bool hasExtension = dot != std::string::npos && (cut == std::string::npos || dot > cut);
    if (hasExtension && folderFileName.size() - dot == 4) {
        return folderFileName.substr(0, folderFileName.size() - 1) + "$";
    }
    return folderFileName + (hasExtension ? "$" : ".$");
}

bool RecordSent(MessageFolder& folder, uint16_t i) {
    bool recorded = false;
    const FolderIndexEntry* entry = folder.IndexEntry(i);
    uint32_t fingerprint = 0;
    if (entry != nullptr && i < folder.Count && FingerprintAt(folder, i, fingerprint)) {
        char text[40];
        std::snprintf(text, sizeof text, "%ld,%08lx\r\n", static_cast<long>(entry->Position),
                      static_cast<unsigned long>(fingerprint));
        recorded = AppendLine(SentJournalName(folder.FileName), text);
    }
    ClearIoErrors();
    folder.DeleteWithAttachment(i);
    return recorded;
}

void ApplySentJournal(MessageFolder& folder) {
    const std::string journalName = SentJournalName(folder.FileName);
    if (!IsPlainFile(journalName)) {
        ClearIoErrors();
        return;
    }
    int taken = 0;
    for (const JournalLine& line : ReadJournal(journalName)) {
        // A replaced record moves to the end of the file: the index is searched whole.
        uint16_t at = 0;
        while (at < folder.Count && folder.IndexEntry(at)->Position != line.position) {
            ++at;
        }
        uint32_t fingerprint = 0;
        if (at < folder.Count && FingerprintAt(folder, at, fingerprint) &&
            fingerprint == line.fingerprint) {
            folder.DeleteWithAttachment(at);
            ++taken;
        }
    }
    if (taken == 0) {
        ForgetSentJournal(folder.FileName);
    }
    ClearIoErrors();
}

void ForgetSentJournal(const std::string& folderFileName) {
    DosErase(SentJournalName(folderFileName));
    ClearIoErrors();
}
