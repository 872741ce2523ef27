/*
 * Runs the export command. ReadRequest parses the arguments, OpenExisting opens the folder without
 * creating it, and FullPath turns the destination into the absolute path that keys the record.
 * ExportMessage makes mail of each message for WriteMail. With --new, an ExportRecord is opened
 * and locked before the loop, and each message is written and then recorded, one at a time.
 * Without it, mbox records collect in ExportRun::records and are appended in one call after the
 * folder is closed. An unreadable message or attachment is skipped with a warning and makes the
 * final status ExitNoInput; a failed write or record stops the run at once.
 */
#include "tools/folder/ExportCommand.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "folder/MessageFolder.h"
#include "platform/dos/Dos.h"
#include "tools/folder/ExportRecord.h"
#include "tools/folder/FolderExit.h"
#include "tools/folder/MailMessage.h"
#include "tools/folder/Mailbox.h"
#include "tools/folder/ToolPaths.h"
#include "util/FileHelpers.h"

const char* const ExportUsage =
    "export  writes every message of FILE for mail readers: --mbox OUT appends\n"
    "        them to the mbox file OUT (mboxrd), --maildir DIR delivers them into\n"
    "        the Maildir DIR.\n"
    "        --new                 only the messages not exported to OUT or DIR\n"
    "                              before, each once (recorded in FILE.exported)\n";

namespace {

// Prints why with the program's prefix and hands the status back, so a caller can report and
// return in one statement.
int Failed(int status, const std::string& why) {
    std::fprintf(stderr, "corvid-folder: %s\n", why.c_str());
    return status;
}

// An existing folder, never a new one: exporting a mistyped name must not create it.
MessageFolderPtr OpenExisting(const std::string& file) {
    // An empty DOS path, a missing name or one that is not a plain file is reported here, before
    // OpenFolder ever sees it.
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

// The attachment's bytes; none, with a warning, when its file cannot be read.
std::optional<std::string> AttachmentOf(const MessageHeader& header, uint16_t index,
                                        bool& missing) {
    if (!header.HasAttachment()) {
        return std::nullopt;
    }
    std::string hostPath;
    std::string bytes;
    // The message is still exported when this fails; missing is run.incomplete, so the run ends
    // with ExitNoInput.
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

// The destination as the record names it: its full path, whatever path reached it. Empty
// when its directory is not there.
std::string FullPath(const std::string& path, bool isDirectory) {
    // A Maildir is resolved as a whole; for an mbox only its directory is resolved, since the file
    // may not exist yet. "out.mbox" gives directory "." and name "out.mbox", so the result is the
    // current directory's real path + "/out.mbox". realpath also resolves symbolic links and "..",
    // so different paths to one place share record lines.
    std::string directory = path;
    std::string name;
    if (!isDirectory) {
        const std::size_t slash = path.rfind('/');
        directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    char full[PATH_MAX];
    if (realpath(directory.c_str(), full) == nullptr) {
        return {};
    }
    return name.empty() ? std::string(full) : std::string(full) + "/" + name;
}

struct ExportRequest {
    std::string file;
    std::string target;
    bool toMaildir = false;
    bool onlyNew = false;
};

int ReadRequest(const std::vector<std::string>& args, ExportRequest& request) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        // --mbox or --maildir is taken only once and only with an argument after it; a second one,
        // or one at the end, falls through to the usage error. The first argument not starting
        // with "--" is FILE, and a second such argument is an error.
        if ((args[i] == "--mbox" || args[i] == "--maildir") && i + 1 < args.size() &&
            request.target.empty()) {
            request.toMaildir = args[i] == "--maildir";
            request.target = args[++i];
        } else if (args[i] == "--new") {
            request.onlyNew = true;
        } else if (args[i].rfind("--", 0) != 0 && request.file.empty()) {
            request.file = args[i];
        } else {
            return UsageError("export takes FILE --mbox OUT or FILE --maildir DIR; not " + args[i]);
        }
    }
    if (request.file.empty() || request.target.empty()) {
        return UsageError("export takes FILE --mbox OUT or FILE --maildir DIR");
    }
    // The destination becomes the rest of a record line, so a line end in it would split that line
    // in two.
    if (request.target.find('\n') != std::string::npos) {
        return UsageError("export takes no line end in OUT or DIR");
    }
    return ExitOk;
}

// Opens the record beside the folder's file; the status to end with when it cannot be.
int OpenRecord(const MessageFolder& folder, const std::string& destination, ExportRecord& record) {
    std::string folderHost;
    if (DosToHostPath(folder.FileName, folderHost) != 0) {
        return Failed(ExitCannotMake, "no place for the record beside " + folder.FileName);
    }
    std::string error;
    // ReadFailed leaves the switch and ends as ExitWriteFailed.
    switch (record.Open(folderHost + ".exported", destination, error)) {
    case ExportRecord::OpenResult::Opened:
        return ExitOk;
    case ExportRecord::OpenResult::CannotMake:
        return Failed(ExitCannotMake, error);
    case ExportRecord::OpenResult::NotARecord:
        return Failed(ExitRefused, error);
    case ExportRecord::OpenResult::ReadFailed:
        break;
    }
    return Failed(ExitWriteFailed, error);
}

// One export: where the messages go, and what has gone there so far.
struct ExportRun {
    // Only a reference to the request is kept, so the request has to outlive the run; in RunExport
    // both are locals of the same scope.
    explicit ExportRun(const ExportRequest& given) : request(given) {}

    const ExportRequest& request;
    ExportRecord record;
    std::unique_ptr<MboxFile> mbox; // made only when a message goes into it
    std::string records;            // mbox records not yet appended
    std::string error;
    bool incomplete = false;
    unsigned exported = 0;
};

// The mbox is opened on first use, so a run that has nothing to write creates no file.
int AppendToMbox(ExportRun& run, const std::string& records) {
    if (!run.mbox) {
        run.mbox = std::make_unique<MboxFile>();
        if (!run.mbox->Open(run.request.target, run.error)) {
            return ExitCannotMake;
        }
    }
    return run.mbox->Append(records, run.error) ? ExitOk : ExitWriteFailed;
}

int WriteMail(ExportRun& run, const MailOut& mail, uint8_t flags) {
    if (run.request.toMaildir) {
        std::string fileName;
        // Each message is delivered to the Maildir at once; whether it was read is passed on its
        // own, besides the flags MaildirFlags derives.
        return DeliverToMaildir(run.request.target, mail.text, (flags & FlagRead) != 0,
                                MaildirFlags(flags), fileName, run.error)
                   ? ExitOk
                   : ExitWriteFailed;
    }
    const std::string one = MboxRecord(MboxFromLine(mail.envelopeSender, mail.when), mail.text);
    // Without a record, one append of them all; with one, each is on disk before it is
    // recorded.
    if (run.request.onlyNew) {
        return AppendToMbox(run, one);
    }
    run.records += one;
    return ExitOk;
}

// Exports message i unless it was before; one that cannot be read is said and left out. The
// status to end with when it cannot be written or recorded.
int ExportMessage(MessageFolder& folder, uint16_t i, ExportRun& run) {
    // An unreadable message is reported and skipped, and the loop goes on with the next one.
    FolderMessagePtr message = folder.ReadMessage(i);
    if (!message) {
        std::fprintf(stderr, "corvid-folder: message %u could not be read\n", unsigned(i));
        run.incomplete = true;
        return ExitOk;
    }
    std::vector<std::string> lines;
    for (int line = 0; line < message->LineCount(); ++line) {
        lines.push_back(message->GetLine(line));
    }
    // The key comes from the header and text alone and is checked before any attachment is read,
    // so a message already recorded costs no file read.
    const std::string key = MessageKey(message->Header, lines);
    if (run.request.onlyNew && run.record.Has(key)) {
        return ExitOk;
    }
    const uint8_t flags = folder.GetFlags(i);
    const MailOut mail = MailFromFolder(message->Header, lines, flags,
                                        AttachmentOf(message->Header, i, run.incomplete));
    int status = WriteMail(run, mail, flags);
    // The key is added only after its message was written; with --new an mbox gets this message
    // alone, so a kill in between leaves only this message to go again.
    if (status == ExitOk && run.request.onlyNew && !run.record.Add(key, run.error)) {
        status = ExitWriteFailed;
    }
    // exported counts messages written, not those skipped as already recorded or unreadable.
    if (status == ExitOk) {
        ++run.exported;
    }
    return status;
}

} // namespace

int RunExport(const std::vector<std::string>& args) {
    ExportRequest request;
    if (const int status = ReadRequest(args, request); status != ExitOk) {
        return status;
    }
    MessageFolderPtr folder = OpenExisting(request.file);
    if (!folder) {
        return ExitNoInput;
    }
    std::string error;
    // The Maildir is made before FullPath, because realpath needs the directory to exist.
    if (request.toMaildir && !MakeMaildir(request.target, error)) {
        return Failed(ExitCannotMake, error);
    }
    const std::string destination = FullPath(request.target, request.toMaildir);
    if (destination.empty()) {
        return Failed(ExitCannotMake, "no directory for " + request.target);
    }
    ExportRun run(request);
    if (request.onlyNew) {
        // The record, and with it its lock, is opened only for --new and held until run is
        // destroyed on return.
        if (const int status = OpenRecord(*folder, destination, run.record); status != ExitOk) {
            return status;
        }
    }
    for (uint16_t i = 0; i < folder->Count; ++i) {
        if (const int status = ExportMessage(*folder, i, run); status != ExitOk) {
            // On failure the folder is closed first, and any mbox records collected so far are
            // never appended.
            folder->CloseFolder();
            return Failed(status, run.error);
        }
    }
    folder->CloseFolder();
    // Without --new, every collected record goes out in this single append, after the folder is
    // closed.
    if (!run.records.empty()) {
        if (const int status = AppendToMbox(run, run.records); status != ExitOk) {
            return Failed(status, run.error);
        }
    }
    std::printf("exported %u %smessages to %s\n", run.exported, request.onlyNew ? "new " : "",
                request.target.c_str());
    // The count is printed even when some messages were left out, and then the status says so.
    return run.incomplete ? ExitNoInput : ExitOk;
}
