#include "tests/e2e/reliability/MciMailSet.h"

#include <algorithm>
#include <set>

#include "tests/e2e/reliability/WorldFiles.h"

namespace {

using Lines = std::vector<std::string>;

struct Outgoing {
    const char* subject;
    Lines lines;
    bool attached;
};

const Outgoing OutgoingMail[] = {
    {"Rel One", {"First of three", "50% off / all * items"}, false},
    {"Rel Two", {"With a file"}, true},
    {"Rel Three", {"Third text"}, false},
};

const Lines FiguresText = {"The figures.", "50% / * done"};

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void CheckOutgoing(const MciWorld& world, const MciMailSet& mail, MailCheck& check) {
    const std::vector<StoredMessage> queued = world.ReadFolder(world.OutFolder());
    const std::vector<RecordedMessage> recorded = world.ReadRecord();
    for (const Outgoing& message : OutgoingMail) {
        const std::string subject = message.subject;
        const int inQueue =
            CountQueued(queued, subject, message.lines,
                        message.attached ? &mail.outAttachment : nullptr, check);
        int atService = 0;
        for (const RecordedMessage& r : recorded) {
            if (!Has(r.envelope, "Subject: " + subject)) {
                continue;
            }
            atService++;
            const bool attachmentWhole =
                message.attached ? r.attachments.size() == 1 && r.attachments.count("OUT.BIN") == 1 &&
                                       r.attachments.at("OUT.BIN") == mail.outAttachment
                                 : r.attachments.empty();
            if (r.text != message.lines || !attachmentWhole) {
                check.violations.push_back("recorded message damaged: " + subject);
            }
        }
        // The attachment travels inside the message's record.
        JudgeOutgoing({subject, inQueue, atService}, check);
    }
}

// The received records, and every file beside the folders that is not one of their attachments.
void CheckIncoming(const MciWorld& world, const MciMailSet& mail, MailCheck& check) {
    const std::vector<StoredMessage> stored = world.ReadFolder(world.InFolder());
    std::set<std::string> attachmentFiles;
    int first = 0;
    int second = 0;
    int figures = 0;
    for (const StoredMessage& m : stored) {
        const MessageHeader& header = m.header;
        if (header.Subject.rfind(OldMailSubject, 0) == 0) {
            continue;
        }
        NoteStoredAttachment(header, attachmentFiles, check);
        if (header.Subject == "Files" && header.AttachName == "A1.BIN") {
            first++;
            if (m.attachment != mail.firstAttachment) {
                check.violations.push_back("stored attachment damaged: A1.BIN");
            }
        } else if (header.Subject == "Files" && header.AttachName == "A2.TXT") {
            second++;
            if (m.attachment != mail.secondAttachment) {
                check.violations.push_back("stored attachment damaged: A2.TXT");
            }
        } else if (header.Subject == "Figures" && !header.HasAttachment()) {
            figures++;
            if (m.lines != FiguresText) {
                check.violations.push_back("stored message damaged: Figures");
            }
        } else {
            check.violations.push_back("unexpected stored record: " + header.Subject + " " +
                                       header.AttachName);
        }
    }
    check.storedTwice += std::max(first - 1, 0) + std::max(second - 1, 0) + std::max(figures - 1, 0);

    const std::string delivered = ReadFile(world.Path("rec/DELIVERED.LST"));
    if (delivered.find("001.msg") != std::string::npos) {
        check.collected++;
        if (first == 0 || second == 0) {
            check.violations.push_back("delivered message not stored: 001.msg");
        }
    }
    if (delivered.find("002.msg") != std::string::npos) {
        check.collected++;
        if (figures == 0) {
            check.violations.push_back("delivered message not stored: 002.msg");
        }
    }

    CheckNoStrayFiles(world, attachmentFiles, check);
}

} // namespace

MciMailSet::MciMailSet(unsigned seed)
    : outAttachment(BinaryBytes(1000, seed * 3 + 1)),
      firstAttachment(BinaryBytes(900, seed * 3 + 2)),
      secondAttachment("short\r\ntext file " + std::to_string(seed) + "\r\n") {}

void MciMailSet::Fill(MciWorld& world) const {
    WriteFile(world.Path("files/out.bin"), outAttachment);
    world.AddOutgoing("Bob Bee [111-2221]", OutgoingMail[0].subject, OutgoingMail[0].lines);
    world.AddOutgoing("Fax Desk [555-1234]", OutgoingMail[1].subject, OutgoingMail[1].lines,
                      {"--routed-to", "FAX", "--attach", world.Path("files/out.bin").string(),
                       "--attach-name", "OUT.BIN"});
    world.AddOutgoing("COMPUSERVE: [70000,123]", OutgoingMail[2].subject, OutgoingMail[2].lines,
                      {"--receipt"});

    WriteFile(world.Path("files/a1.bin"), firstAttachment);
    WriteFile(world.Path("files/a2.txt"), secondAttachment);
    world.AddMailbox("001.msg", "TO: *Ann Lee / MCI ID: 111-0001\n"
                                "FROM: Kim Lo / MCI ID: 555-0000\n"
                                "SUBJECT: Files\n"
                                "DATE: 2001-08-31 09:07\n"
                                "ATTACH: " +
                                    world.Path("files/a1.bin").string() +
                                    "|A1.BIN\n"
                                    "ATTACH: " +
                                    world.Path("files/a2.txt").string() +
                                    "|A2.TXT\n"
                                    "\n"
                                    "Two files.\n");
    std::string figures = "TO: *Ann Lee / MCI ID: 111-0001\n"
                          "FROM: Joe Bloggs / MCI ID: 987-6543\n"
                          "SUBJECT: Figures\n"
                          "\n";
    for (const std::string& line : FiguresText) {
        figures += line + "\n";
    }
    world.AddMailbox("002.msg", figures);
}

MailCheck CheckMciMail(const MciWorld& world, const MciMailSet& mail) {
    MailCheck check;
    CheckFoldersOpen(world, check);
    CheckOutgoing(world, mail, check);
    CheckIncoming(world, mail, check);
    return check;
}
