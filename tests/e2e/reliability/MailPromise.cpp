#include "tests/e2e/reliability/MailPromise.h"

#include <filesystem>

#include "platform/dos/Dos.h"
#include "tests/e2e/reliability/WorldFiles.h"
#include "util/Strings.h"

namespace fs = std::filesystem;

namespace {

void CheckFolderOpens(const ServiceWorld& world, const fs::path& folder, const std::string& label,
                      MailCheck& check) {
    if (!fs::exists(folder)) {
        return;
    }
    const Ended listed = RunFolderTool(world, {"list", folder.string()}, "list-" + label);
    if (!listed.exited || listed.exitCode != 0) {
        check.violations.push_back(label + " folder does not open: " + listed.err);
    }
}

} // namespace

void CheckFoldersOpen(const ServiceWorld& world, MailCheck& check) {
    CheckFolderOpens(world, world.OutFolder(), "outgoing", check);
    CheckFolderOpens(world, world.InFolder(), "incoming", check);
}

int CountQueued(const std::vector<StoredMessage>& queued, const std::string& subject,
                const std::vector<std::string>& lines, const std::string* attachment,
                MailCheck& check) {
    int copies = 0;
    for (const StoredMessage& m : queued) {
        if (m.header.Subject != subject) {
            continue;
        }
        copies++;
        if (m.lines != lines || (attachment != nullptr && m.attachment != *attachment)) {
            check.violations.push_back("queued message damaged: " + subject);
        }
    }
    return copies;
}

void JudgeOutgoing(const OutgoingCopies& copies, MailCheck& check) {
    const std::string& subject = copies.subject;
    if (copies.queued == 0 && copies.recorded == 0) {
        check.violations.push_back("outgoing message lost: " + subject);
    }
    if (copies.queued == 0 && copies.attachmentsRecorded == 0) {
        check.violations.push_back("outgoing attachment lost: " + subject);
    }
    if (copies.queued > 1) {
        check.violations.push_back("outgoing message queued twice: " + subject);
    }
    if (copies.recorded > 1 || copies.attachmentsRecorded > 1) {
        check.violations.push_back("outgoing message recorded twice: " + subject);
    }
    if (copies.queued > 0 && copies.recorded > 0) {
        check.queuedAndRecorded.push_back(subject);
    }
    check.sent += copies.recorded > 0 && copies.attachmentsRecorded != 0 ? 1 : 0;
}

void NoteStoredAttachment(const MessageHeader& header, std::set<std::string>& attachmentFiles,
                          MailCheck& check) {
    if (!header.HasAttachment()) {
        return;
    }
    std::string host;
    if (DosToHostPath(header.AttachPath, host) != 0 || !fs::exists(host)) {
        check.violations.push_back("stored attachment missing: " + header.AttachName);
    } else {
        attachmentFiles.insert(UpperText(fs::path(host).filename().string()));
    }
}

void CheckNoStrayFiles(const ServiceWorld& world, const std::set<std::string>& attachmentFiles,
                       MailCheck& check) {
    for (const auto& entry : fs::directory_iterator(world.Path("mail"))) {
        const std::string name = UpperText(entry.path().filename().string());
        // MAIL.OU$: the journal of messages sent from MAIL.OUT, until its next rewrite.
        if (name != "MAIL.IN" && name != "MAIL.OUT" && name != "MAIL.OU$" &&
            attachmentFiles.count(name) == 0) {
            check.violations.push_back("stray file beside the folders: " + name);
        }
    }
}
