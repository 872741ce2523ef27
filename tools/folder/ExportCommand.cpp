#include "tools/folder/ExportCommand.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

#include "folder/MessageFolder.h"
#include "platform/Dos.h"
#include "tools/folder/MailMessage.h"
#include "tools/folder/Mailbox.h"
#include "tools/folder/ToolPaths.h"
#include "util/FileHelpers.h"

const char* const ExportUsage =
    "export  writes every message of FILE for mail readers: --mbox OUT appends\n"
    "        them to the mbox file OUT (mboxrd), --maildir DIR delivers them into\n"
    "        the Maildir DIR.\n";

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

int UsageError(const std::string& why) {
    std::fprintf(stderr, "corvid-folder: %s\n(corvid-folder --help explains)\n", why.c_str());
    return ExitUsage;
}

bool ReadHostFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// An existing folder, never a new one: exporting a mistyped name must not create it.
MessageFolderPtr OpenExisting(const std::string& file) {
    const std::string dosPath = ToDosPath(file);
    if (dosPath.empty() || !IsPlainFile(dosPath)) {
        std::fprintf(stderr, "corvid-folder: no folder file %s\n", file.c_str());
        return nullptr;
    }
    MessageFolderPtr folder = OpenFolder(dosPath, WhenEmpty::Keep);
    if (!folder) {
        std::fprintf(stderr, "corvid-folder: unable to open folder %s\n", file.c_str());
    }
    return folder;
}

// Appends to an mbox file under an exclusive lock, as mail readers do when they write one.
bool AppendToMbox(const std::string& path, const std::string& records, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    flock(fd, LOCK_EX);
    std::size_t done = 0;
    while (done < records.size()) {
        const ssize_t wrote = write(fd, records.data() + done, records.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            error = path + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// The attachment's bytes; none, with a warning, when its file cannot be read.
std::optional<std::string> AttachmentOf(const MessageHeader& header, uint16_t index,
                                        bool& missing) {
    if (!header.HasAttachment()) {
        return std::nullopt;
    }
    std::string hostPath;
    std::string bytes;
    if (DosToHostPath(header.AttachPath, hostPath) != 0 || !ReadHostFile(hostPath, bytes)) {
        std::fprintf(stderr,
                     "corvid-folder: message %u: attachment %s cannot be read; exported"
                     " without it\n",
                     unsigned(index), header.AttachPath.c_str());
        missing = true;
        return std::nullopt;
    }
    return bytes;
}

} // namespace

int RunExport(const std::vector<std::string>& args) {
    std::string file;
    std::string target;
    bool toMaildir = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--mbox" || args[i] == "--maildir") && i + 1 < args.size() &&
            target.empty()) {
            toMaildir = args[i] == "--maildir";
            target = args[++i];
        } else if (args[i].rfind("--", 0) != 0 && file.empty()) {
            file = args[i];
        } else {
            return UsageError("export takes FILE --mbox OUT or FILE --maildir DIR; not " + args[i]);
        }
    }
    if (file.empty() || target.empty()) {
        return UsageError("export takes FILE --mbox OUT or FILE --maildir DIR");
    }
    MessageFolderPtr folder = OpenExisting(file);
    if (!folder) {
        return ExitFailed;
    }
    std::string error;
    if (toMaildir && !MakeMaildir(target, error)) {
        std::fprintf(stderr, "corvid-folder: %s\n", error.c_str());
        return ExitFailed;
    }
    bool incomplete = false;
    std::string records;
    for (uint16_t i = 0; i < folder->Count; ++i) {
        FolderMessagePtr message = folder->ReadMessage(i);
        if (!message) {
            std::fprintf(stderr, "corvid-folder: message %u could not be read\n", unsigned(i));
            incomplete = true;
            continue;
        }
        std::vector<std::string> lines;
        for (int line = 0; line < message->LineCount(); ++line) {
            lines.push_back(message->GetLine(line));
        }
        const uint8_t flags = folder->GetFlags(i);
        const MailOut mail = MailFromFolder(message->Header, lines, flags,
                                            AttachmentOf(message->Header, i, incomplete));
        if (!toMaildir) {
            records += MboxRecord(MboxFromLine(mail.envelopeSender, mail.when), mail.text);
            continue;
        }
        std::string fileName;
        if (!DeliverToMaildir(target, mail.text, (flags & FlagRead) != 0, MaildirFlags(flags),
                              fileName, error)) {
            std::fprintf(stderr, "corvid-folder: %s\n", error.c_str());
            return ExitFailed;
        }
    }
    const unsigned count = folder->Count;
    folder->CloseFolder();
    if (!toMaildir && !records.empty() && !AppendToMbox(target, records, error)) {
        std::fprintf(stderr, "corvid-folder: %s\n", error.c_str());
        return ExitFailed;
    }
    std::printf("exported %u messages to %s\n", count, target.c_str());
    return incomplete ? ExitFailed : ExitOk;
}

