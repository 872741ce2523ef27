#include "tools/folder/MailCommands.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "folder/MessageFolder.h"
#include "platform/Dos.h"
#include "tools/folder/MailMessage.h"
#include "tools/folder/Mailbox.h"
#include "tools/folder/ToolPaths.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"

const char* const MailUsage =
    "import  queues the messages of the mbox file IN in FILE for sending: the To\n"
    "        field is the recipient, the first attached file the attachment (stored\n"
    "        beside FILE).\n"
    "        --bbs NAME            service for messages that name none (CIS or MCI)\n";

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
const char* const DefaultAttachName = "ATTACH.BIN";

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

} // namespace

namespace {

// Stores the attachment as the folder stores a copied one: under a fresh name in the
// folder's directory. False when it cannot be written.
bool StoreAttachment(const MessageFolder& folder, const MailIn& mail, MessageHeader& header) {
    std::string stored;
    std::string hostPath;
    if (!MakeTempFile(DirOfPath(folder.FileName), stored) ||
        DosToHostPath(stored, hostPath) != 0) {
        return false;
    }
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(mail.attachmentBytes.data(), static_cast<std::streamsize>(mail.attachmentBytes.size()));
    out.close();
    if (!out) {
        std::remove(hostPath.c_str());
        return false;
    }
    header.AttachPath = stored;
    const std::string name = mail.attachmentName.empty() ? DefaultAttachName : mail.attachmentName;
    header.AttachName = MakeDosName(name).substr(0, AttachNameCapacity);
    return true;
}

} // namespace

int RunImport(const std::vector<std::string>& args) {
    std::string source;
    std::string file;
    std::string bbs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--mbox" && i + 1 < args.size()) {
            source = args[++i];
        } else if (args[i] == "--bbs" && i + 1 < args.size()) {
            bbs = args[++i];
        } else if (args[i].rfind("--", 0) != 0 && file.empty()) {
            file = args[i];
        } else {
            return UsageError("import takes --mbox IN FILE [--bbs NAME]; not " + args[i]);
        }
    }
    if (source.empty() || file.empty()) {
        return UsageError("import takes --mbox IN FILE [--bbs NAME]");
    }
    std::string text;
    if (!ReadHostFile(source, text)) {
        std::fprintf(stderr, "corvid-folder: cannot read %s\n", source.c_str());
        return ExitFailed;
    }

    // Every message is checked before any is queued, so a bad one queues nothing.
    const std::vector<std::string> records = SplitMbox(text);
    std::vector<MailIn> mails(records.size());
    bool refused = records.empty();
    if (records.empty()) {
        std::fprintf(stderr, "corvid-folder: %s holds no mbox message\n", source.c_str());
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string error;
        MailIn& mail = mails[i];
        if (!FolderFromMail(records[i], mail, error)) {
            std::fprintf(stderr, "corvid-folder: message %zu of %s: %s\n", i + 1,
                         source.c_str(), error.c_str());
            refused = true;
            continue;
        }
        if (mail.header.BBS.empty()) {
            mail.header.BBS = bbs.substr(0, BbsCapacity);
        }
        const char* missing = mail.header.BBS.empty() ? "names no service (give --bbs)"
                              : mail.header.To.empty() ? "has no recipient (To)"
                                                       : nullptr;
        if (missing != nullptr) {
            std::fprintf(stderr, "corvid-folder: message %zu of %s %s\n", i + 1, source.c_str(),
                         missing);
            refused = true;
        }
    }
    if (refused) {
        std::fputs("corvid-folder: nothing was queued\n", stderr);
        return ExitFailed;
    }

    const std::string dosPath = ToDosPath(file);
    MessageFolderPtr folder = dosPath.empty() ? nullptr : OpenFolder(dosPath, WhenEmpty::Keep);
    if (!folder) {
        std::fprintf(stderr, "corvid-folder: unable to open folder %s\n", file.c_str());
        return ExitFailed;
    }
    int result = ExitOk;
    for (MailIn& mail : mails) {
        FolderMessagePtr message(HeapNew<FolderMessage>());
        if (!message) {
            result = ExitFailed;
            break;
        }
        message->Header = mail.header;
        for (const std::string& line : mail.lines) {
            message->AddLine(line);
        }
        if (mail.hasAttachment && !StoreAttachment(*folder, mail, message->Header)) {
            std::fprintf(stderr, "corvid-folder: the attachment of \"%s\" could not be stored\n",
                         mail.header.Subject.c_str());
            result = ExitFailed;
            break;
        }
        if (!folder->AddMessage(*message, 0, AttachmentCopy::Keep)) {
            std::fputs("corvid-folder: the message could not be written\n", stderr);
            result = ExitFailed;
            break;
        }
        std::printf("queued message %u to %s: %s\n", unsigned(folder->Count - 1),
                    mail.header.To.c_str(), mail.header.Subject.c_str());
        if (mail.attachmentsLeftOut > 0) {
            std::fprintf(stderr,
                         "corvid-folder: message %u: only its first attachment is kept (%d"
                         " left out)\n",
                         unsigned(folder->Count - 1), mail.attachmentsLeftOut);
        }
    }
    if (folder->CloseFolder() != 0) {
        result = ExitFailed;
    }
    return result;
}
