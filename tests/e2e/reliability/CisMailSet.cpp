#include "tests/e2e/reliability/CisMailSet.h"

#include <algorithm>
#include <set>

#include "tests/e2e/reliability/WorldFiles.h"

using namespace cise2e;

namespace {

using Lines = std::vector<std::string>;

struct Outgoing {
    const char* subject;
    const char* to;
    const char* address; // as the uploaded TO: line names it
    bool attached;
};

const Outgoing OutgoingMail[] = {
    {"Rel One", "Sales Desk [70000,123]", "70000,123", false},
    {"Rel Two", "Help Desk [71234,567]", "71234,567", true},
    {"Rel Three", "Kim Lo [70001,3]", "70001,3", false},
};

struct Waiting {
    const char* file;    // in the simulator's mailbox
    const char* subject; // as stored
    bool binary;
};

const Waiting WaitingMail[] = {
    {"a.msg", "Welcome", false},
    {"b.msg", "Minutes", false},
    {"c.msg", "REPORT.BIN", true},
};

Lines OutgoingText(const CisMailSet& mail, const Outgoing& message) {
    return {std::string(message.subject) + " of seed " + std::to_string(mail.seed),
            "50% off / all * items"};
}

Lines WaitingText(const CisMailSet& mail, const Waiting& message) {
    return {std::string(message.subject) + " for seed " + std::to_string(mail.seed), "",
            "1. done"};
}

std::string UploadedBody(const CisMailSet& mail, const Outgoing& message) {
    std::string body = "TO: " + std::string(message.address) + "\r\nSUBJ: " + message.subject +
                       "\r\n\r\n";
    for (const std::string& line : OutgoingText(mail, message)) {
        body += line + "\r\n";
    }
    return body;
}

Lines SplitLines(const std::string& text) {
    Lines lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

int CountLinesStarting(const Lines& lines, const std::string& start) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind(start, 0) == 0;
    }));
}

void CheckOutgoing(const CisWorld& world, const CisMailSet& mail, MailCheck& check) {
    const std::vector<StoredMessage> queued = world.ReadFolder(world.OutFolder());
    const std::vector<SentRecord> recorded = world.ReadRecord();
    for (const Outgoing& message : OutgoingMail) {
        const std::string subject = message.subject;
        const int inQueue =
            CountQueued(queued, subject, OutgoingText(mail, message),
                        message.attached ? &mail.outAttachment : nullptr, check);
        int texts = 0;
        int files = 0;
        for (const SentRecord& r : recorded) {
            const auto type = r.fields.find("TYPE");
            if (type == r.fields.end()) {
                check.violations.push_back("record without a type");
                continue;
            }
            if (type->second == "TEXT" &&
                r.body.find("\r\nSUBJ: " + subject + "\r\n") != std::string::npos) {
                texts++;
                if (r.body != UploadedBody(mail, message)) {
                    check.violations.push_back("recorded message damaged: " + subject);
                }
            } else if (type->second == "BINARY" && message.attached) {
                files++;
                if (r.body != mail.outAttachment || r.fields.count("ADDRESS") == 0 ||
                    r.fields.at("ADDRESS") != message.address) {
                    check.violations.push_back("recorded attachment damaged: " + subject);
                }
            }
        }
        // The attachment goes as a file of its own.
        JudgeOutgoing({subject, inQueue, texts, message.attached ? files : -1}, check);
    }
}

// The stored messages against the simulator's record of what it delivered and deleted, and
// every file beside the folders that is not one of their attachments.
void CheckIncoming(const CisWorld& world, const CisMailSet& mail, MailCheck& check) {
    const std::vector<StoredMessage> stored = world.ReadFolder(world.InFolder());
    const Lines events = SplitLines(world.RecordFile("SESSION.LOG"));
    const Lines deleted = SplitLines(world.RecordFile("DELETED.LST"));
    std::set<std::string> attachmentFiles;
    for (const StoredMessage& m : stored) {
        NoteStoredAttachment(m.header, attachmentFiles, check);
    }
    for (const Waiting& waiting : WaitingMail) {
        int copies = 0;
        for (const StoredMessage& m : stored) {
            if (m.header.Subject != waiting.subject) {
                continue;
            }
            copies++;
            const bool whole = waiting.binary
                                   ? m.attachment == mail.binaryWaiting &&
                                         m.header.AttachName == waiting.subject
                                   : m.lines == WaitingText(mail, waiting);
            if (!whole) {
                check.violations.push_back("stored message damaged: " + std::string(waiting.subject));
            }
        }
        // Every download of the text mail carries every text message not yet deleted.
        const int deliveries = CountLinesStarting(
            events, waiting.binary ? "download binary " + std::string(waiting.file)
                                   : std::string("download text"));
        if (copies > deliveries) {
            check.violations.push_back("stored more often than delivered: " +
                                       std::string(waiting.subject));
        }
        check.storedTwice += std::max(copies - 1, 0);
        if (std::find(deleted.begin(), deleted.end(), waiting.file) != deleted.end()) {
            check.collected++;
            if (copies == 0) {
                check.violations.push_back("deleted at the service but not stored: " +
                                           std::string(waiting.subject));
            }
        }
    }
    for (const StoredMessage& m : stored) {
        if (m.header.Subject.rfind(OldMailSubject, 0) == 0) {
            continue;
        }
        const bool known = std::any_of(std::begin(WaitingMail), std::end(WaitingMail),
                                       [&](const Waiting& w) { return m.header.Subject == w.subject; });
        if (!known) {
            check.violations.push_back("unexpected stored message: " + m.header.Subject);
        }
    }
    CheckNoStrayFiles(world, attachmentFiles, check);
}

} // namespace

CisMailSet::CisMailSet(unsigned seed, std::size_t binarySize)
    : seed(seed), outAttachment(BinaryBytes(1500, seed * 3 + 1)),
      binaryWaiting(BinaryBytes(binarySize, seed * 3 + 2)) {}

void CisMailSet::Fill(CisWorld& world) const {
    WriteFile(world.Path("files/out.bin"), outAttachment);
    for (const Outgoing& message : OutgoingMail) {
        std::vector<std::string> options;
        if (message.attached) {
            options = {"--attach", world.Path("files/out.bin").string(), "--attach-name",
                       "OUT.BIN"};
        }
        if (std::string(message.subject) == "Rel Three") {
            options = {"--receipt"};
        }
        world.AddOutgoing(message.to, message.subject, OutgoingText(*this, message), options);
    }
    WriteFile(world.Path("files/report.bin"), binaryWaiting);
    const char* const senders[] = {"FROM: Joe Bloggs\nID: 70001,1\n", "FROM: Kim Lo\nID: 70001,3\n",
                                   "FROM: Print Shop\nID: 70001,2\n"};
    int i = 0;
    for (const Waiting& waiting : WaitingMail) {
        std::string content = senders[i++] + std::string("SUBJECT: ") + waiting.subject +
                              "\nDATE: 1993-07-30 09:15\n";
        if (waiting.binary) {
            content += "BINARY: " + world.Path("files/report.bin").string() + "\n";
        } else {
            content += "\n";
            for (const std::string& line : WaitingText(*this, waiting)) {
                content += line + "\n";
            }
        }
        world.AddMailbox(waiting.file, content);
    }
}

MailCheck CheckCisMail(const CisWorld& world, const CisMailSet& mail) {
    MailCheck check;
    CheckFoldersOpen(world, check);
    CheckOutgoing(world, mail, check);
    CheckIncoming(world, mail, check);
    return check;
}
