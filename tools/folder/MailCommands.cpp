#include "tools/folder/MailCommands.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "folder/FolderFormat.h"
#include "folder/MessageFolder.h"
#include "platform/dos/Dos.h"
#include "tools/folder/AttachName.h"
#include "tools/folder/FolderExit.h"
#include "tools/folder/MailCheck.h"
#include "tools/folder/MailMessage.h"
#include "tools/folder/Mailbox.h"
#include "tools/folder/TerminalText.h"
#include "tools/folder/ToolPaths.h"
#include "util/FileHelpers.h"
#include "util/PathNames.h"

const char* const MailUsage =
    "import  queues the messages of the mbox file IN in FILE for sending: the To\n"
    "        field is the recipient, the first attached file the attachment (stored\n"
    "        beside FILE).\n"
    "        --bbs NAME            service for messages that name none (CIS or\n"
    "                              MCIMAIL)\n"
    "        A message the folder could not keep whole (a NUL byte, text that does\n"
    "        not decode, more lines or longer fields than a folder holds) is\n"
    "        refused: nothing is queued and the status is 65.\n";

namespace {

// Stores the attachment as the folder stores a copied one: under a fresh name in the
// folder's directory. The status to end with when it cannot be made or written.
int StoreAttachment(const MessageFolder& folder, const MailIn& mail, MessageHeader& header) {
    std::string stored;
    std::string hostPath;
    if (!MakeTempFile(DirOfPath(folder.FileName), stored) ||
        DosToHostPath(stored, hostPath) != 0) {
        return ExitCannotMake;
    }
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(mail.attachmentBytes.data(), static_cast<std::streamsize>(mail.attachmentBytes.size()));
    out.close();
    if (!out) {
        std::remove(hostPath.c_str());
        return ExitWriteFailed;
    }
    header.AttachPath = stored;
    header.AttachName = SafeAttachName(mail.attachmentName);
    return ExitOk;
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
    MessageHeader given;
    given.BBS = bbs;
    if (!bbs.empty() && WrittenBbs(given).empty()) {
        return UsageError("--bbs needs a service name, not blanks or control characters");
    }
    std::string text;
    if (!ReadHostFile(source, text)) {
        std::fprintf(stderr, "corvid-folder: cannot read %s\n", source.c_str());
        return ExitNoInput;
    }
    // Subjects and addresses come from anywhere: none may act on the user's terminal.
    const TerminalText shown = TerminalText::ForUser(TextOutput::Locale);

    // Every message is checked before any is queued, so a bad one queues nothing. Messages
    // are counted from 0, as list counts them.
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
            std::fprintf(stderr, "corvid-folder: message %zu of %s: %s\n", i, source.c_str(),
                         error.c_str());
            refused = true;
            continue;
        }
        // A service name of blanks or control characters names no service.
        if (WrittenBbs(mail.header).empty()) {
            mail.header.BBS = bbs.substr(0, BbsCapacity);
        }
        std::string fault = WrittenBbs(mail.header).empty() ? "names no service (give --bbs)"
                            : mail.header.To.empty()        ? "has no recipient (To)"
                                                            : MailFault(records[i], mail);
        if (!fault.empty()) {
            std::fprintf(stderr, "corvid-folder: message %zu of %s (%s) %s\n", i, source.c_str(),
                         shown(mail.header.Subject).c_str(), fault.c_str());
            refused = true;
        }
    }
    if (refused) {
        std::fputs("corvid-folder: nothing was queued\n", stderr);
        return ExitRefused;
    }

    const std::string dosPath = ToDosPath(file);
    const bool existed = !dosPath.empty() && IsPlainFile(dosPath);
    MessageFolderPtr folder = dosPath.empty() ? nullptr : OpenFolder(dosPath, WhenEmpty::Keep);
    if (!folder) {
        std::fprintf(stderr, "corvid-folder: unable to open folder %s\n", file.c_str());
        return existed ? ExitNoInput : ExitCannotMake;
    }
    int result = ExitOk;
    for (MailIn& mail : mails) {
        FolderMessagePtr message(HeapNew<FolderMessage>());
        if (!message) {
            std::fputs("corvid-folder: not enough memory\n", stderr);
            result = ExitNoMemory;
            break;
        }
        message->Header = mail.header;
        for (const std::string& line : mail.lines) {
            message->AddLine(line);
        }
        result = mail.hasAttachment ? StoreAttachment(*folder, mail, message->Header) : ExitOk;
        if (result != ExitOk) {
            std::fprintf(stderr, "corvid-folder: the attachment of \"%s\" could not be stored\n",
                         shown(mail.header.Subject).c_str());
            break;
        }
        if (!folder->AddMessage(*message, 0, AttachmentCopy::Keep)) {
            std::fputs("corvid-folder: the message could not be written\n", stderr);
            result = ExitWriteFailed;
            break;
        }
        std::printf("queued message %u to %s: %s\n", unsigned(folder->Count - 1),
                    shown(mail.header.To).c_str(), shown(mail.header.Subject).c_str());
        if (mail.attachmentsLeftOut > 0) {
            std::fprintf(stderr,
                         "corvid-folder: message %u: only its first attachment is kept (%d"
                         " left out)\n",
                         unsigned(folder->Count - 1), mail.attachmentsLeftOut);
        }
    }
    if (folder->CloseFolder() != 0) {
        std::fputs("corvid-folder: the folder could not be rewritten\n", stderr);
        result = ExitWriteFailed;
    }
    return result;
}
