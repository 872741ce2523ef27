/*
 * Carries out the import command: it reads the arguments, splits the mbox file into messages,
 * converts and checks every message, and only then opens the folder and appends them one by one.
 * Checking is done first, so a refused message leaves the folder untouched. The folder is opened
 * after the checks and always closed at the end, even when queueing stops partway. Each message's
 * attachment is written to a new file in the folder's directory before the message is appended.
 * The return value is the process exit status.
 */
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
    // The folder stores the DOS-form name, while the file itself is written through the host path.
    // Both names must be known before anything is written.
    std::string stored;
    std::string hostPath;
    if (!MakeTempFile(DirOfPath(folder.FileName), stored) ||
        DosToHostPath(stored, hostPath) != 0) {
        return ExitCannotMake;
    }
    // The stream is closed before its state is checked, so a failure while flushing the last bytes
    // also counts as a failed write.
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(mail.attachmentBytes.data(), static_cast<std::streamsize>(mail.attachmentBytes.size()));
    out.close();
    if (!out) {
        // The partly written file is removed, so nothing is left in the folder's directory for
        // this message.
        std::remove(hostPath.c_str());
        return ExitWriteFailed;
    }
    // The path is set only after the write succeeds, so a failure leaves the header with no
    // attachment.
    header.AttachPath = stored;
    header.AttachName = SafeAttachName(mail.attachmentName);
    return ExitOk;
}

// What import was asked to do.
struct ImportRequest {
    std::string source;
    std::string file;
    std::string bbs;
};

// ExitOk with the request, or the usage status.
int ReadImportArgs(const std::vector<std::string>& args, ImportRequest& request) {
    // "--mbox" and "--bbs" each take the next argument, and the first argument not starting with
    // "--" is the folder file. A second file name, an unknown option, or an option with no value
    // after it is a usage error. For example, a "--bbs" given as the last argument fails the
    // bounds test, and because it starts with "--" it ends in "not --bbs".
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--mbox" && i + 1 < args.size()) {
            request.source = args[++i];
        } else if (args[i] == "--bbs" && i + 1 < args.size()) {
            request.bbs = args[++i];
        } else if (args[i].rfind("--", 0) != 0 && request.file.empty()) {
            request.file = args[i];
        } else {
            return UsageError("import takes --mbox IN FILE [--bbs NAME]; not " + args[i]);
        }
    }
    if (request.source.empty() || request.file.empty()) {
        return UsageError("import takes --mbox IN FILE [--bbs NAME]");
    }
    // WrittenBbs is tested on a header that holds the given name, so --bbs is judged by the same
    // rule that messages are judged by later.
    MessageHeader given;
    given.BBS = request.bbs;
    if (!request.bbs.empty() && WrittenBbs(given).empty()) {
        return UsageError("--bbs needs a service name, not blanks or control characters");
    }
    return ExitOk;
}

// Every message is checked before any is queued, so a bad one queues nothing. Messages are
// counted from 0, as list counts them. False, each fault said, when one is refused.
bool ReadMails(const std::string& text, const ImportRequest& request, const TerminalText& shown,
               std::vector<MailIn>& mails) {
    // One MailIn is kept per record, so index i is both the record number and the message number
    // shown in errors.
    const std::vector<std::string> records = SplitMbox(text);
    mails.assign(records.size(), MailIn());
    bool refused = records.empty();
    if (records.empty()) {
        std::fprintf(stderr, "corvid-folder: %s holds no mbox message\n", request.source.c_str());
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string error;
        MailIn& mail = mails[i];
        // The loop goes on after a failure, so every bad message in the file is reported in one
        // run.
        if (!FolderFromMail(records[i], mail, error)) {
            std::fprintf(stderr, "corvid-folder: message %zu of %s: %s\n", i,
                         request.source.c_str(), error.c_str());
            refused = true;
            continue;
        }
        // A service name of blanks or control characters names no service.
        if (WrittenBbs(mail.header).empty()) {
            // The --bbs value is used only when the mail's own service is unusable, and it is cut
            // to BbsCapacity. If --bbs was not given, the service stays empty and the next check
            // refuses the message.
            mail.header.BBS = request.bbs.substr(0, BbsCapacity);
        }
        // The checks run in order (service, then recipient, then what the folder cannot hold
        // whole), and only the first fault found is reported for each message.
        std::string fault = WrittenBbs(mail.header).empty() ? "names no service (give --bbs)"
                            : mail.header.To.empty()        ? "has no recipient (To)"
                                                            : MailFault(records[i], mail);
        if (!fault.empty()) {
            std::fprintf(stderr, "corvid-folder: message %zu of %s (%s) %s\n", i,
                         request.source.c_str(), shown(mail.header.Subject).c_str(), fault.c_str());
            refused = true;
        }
    }
    return !refused;
}

// Appends one checked message, with its attachment stored beside the folder; the status to
// end with.
int QueueMail(MessageFolder& folder, const MailIn& mail, const TerminalText& shown) {
    // HeapNew gives null when it cannot allocate, which becomes the no-memory status.
    FolderMessagePtr message(HeapNew<FolderMessage>());
    if (!message) {
        std::fputs("corvid-folder: not enough memory\n", stderr);
        return ExitNoMemory;
    }
    message->Header = mail.header;
    for (const std::string& line : mail.lines) {
        message->AddLine(line);
    }
    const int stored = mail.hasAttachment ? StoreAttachment(folder, mail, message->Header) : ExitOk;
    if (stored != ExitOk) {
        std::fprintf(stderr, "corvid-folder: the attachment of \"%s\" could not be stored\n",
                     shown(mail.header.Subject).c_str());
        return stored;
    }
    if (!folder.AddMessage(*message, 0, AttachmentCopy::Keep)) {
        std::fputs("corvid-folder: the message could not be written\n", stderr);
        return ExitWriteFailed;
    }
    // Count - 1 is the message just appended, numbered from 0.
    std::printf("queued message %u to %s: %s\n", unsigned(folder.Count - 1),
                shown(mail.header.To).c_str(), shown(mail.header.Subject).c_str());
    if (mail.attachmentsLeftOut > 0) {
        std::fprintf(stderr,
                     "corvid-folder: message %u: only its first attachment is kept (%d"
                     " left out)\n",
                     unsigned(folder.Count - 1), mail.attachmentsLeftOut);
    }
    return ExitOk;
}

} // namespace

int RunImport(const std::vector<std::string>& args) {
    ImportRequest request;
    if (const int refused = ReadImportArgs(args, request); refused != ExitOk) {
        return refused;
    }
    std::string text;
    if (!ReadHostFile(request.source, text)) {
        std::fprintf(stderr, "corvid-folder: cannot read %s\n", request.source.c_str());
        return ExitNoInput;
    }
    // Subjects and addresses come from anywhere: none may act on the user's terminal.
    const TerminalText shown = TerminalText::ForUser(TextOutput::Locale);
    std::vector<MailIn> mails;
    if (!ReadMails(text, request, shown, mails)) {
        std::fputs("corvid-folder: nothing was queued\n", stderr);
        return ExitRefused;
    }

    // An empty DOS path is treated as a folder that cannot be opened. The status then depends on
    // whether a plain file already stood at that path (no input) or not (cannot make).
    const std::string dosPath = ToDosPath(request.file);
    const bool existed = !dosPath.empty() && IsPlainFile(dosPath);
    MessageFolderPtr folder = dosPath.empty() ? nullptr : OpenFolder(dosPath, WhenEmpty::Keep);
    if (!folder) {
        std::fprintf(stderr, "corvid-folder: unable to open folder %s\n", request.file.c_str());
        return existed ? ExitNoInput : ExitCannotMake;
    }
    int result = ExitOk;
    // The loop stops at the first message that fails; messages before it have already been
    // appended.
    for (const MailIn& mail : mails) {
        result = QueueMail(*folder, mail, shown);
        if (result != ExitOk) {
            break;
        }
    }
    // CloseFolder runs whichever way the loop ended, and its failure replaces any earlier status.
    if (folder->CloseFolder() != 0) {
        std::fputs("corvid-folder: the folder could not be rewritten\n", stderr);
        result = ExitWriteFailed;
    }
    return result;
}
