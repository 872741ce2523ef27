// corvid-folder export: mbox framing whatever the folder's fields and the mbox's end hold, safe
// attachment names, --new delivering each message once through re-runs, kills and two runs at
// once, and the exit status a mail run reads. Python's mailbox module reads what was written.
#include "tests/folder/tool/ToolFixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "folder/MessageFolder.h"
#include "platform/dos/Dos.h"
#include "tests/support/FileBytes.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"

namespace {

// The fields one message varies in AddMessages; an empty attachName means no attachment.
struct Fields {
    std::string from = "ann@example.com";
    std::string subject = "hello";
    std::string attachName;
};

class ExportTest : public ToolFixture {
  protected:
    // Writes messages into MAIL.IN through the folder code itself, as another program may:
    // fields hold what corvid-folder add would not let through.
    void AddMessages(const std::vector<Fields>& messages) {
        // The DOS paths the tool itself will see.
        ASSERT_TRUE(DosStartup());
        InitFileHelpers();
        InitDatePictures();
        std::string folderPath;
        std::string attachPath;
        ASSERT_TRUE(DosFromHostPath(m_root + "/MAIL.IN", folderPath));
        ASSERT_TRUE(DosFromHostPath(m_root + "/ATT.BIN", attachPath));
        MessageFolderPtr folder = OpenFolder(folderPath, WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        for (const Fields& fields : messages) {
            FolderMessage message;
            message.Header.BBS = "CIS";
            message.Header.From = fields.from;
            message.Header.To = "70000,1";
            message.Header.Subject = fields.subject;
            // Every message gets the same date and time, so the messages differ only in sender,
            // subject and attachment name.
            message.Header.Date = MakeDate(19, 7, 1993);
            message.Header.Time = MakeTime(22, 5, 0);
            if (!fields.attachName.empty()) {
                // The attachment file is written again for each message that names one, so all of
                // them point at the same five-byte ATT.BIN.
                std::ofstream(m_root + "/ATT.BIN") << "bytes";
                message.Header.AttachPath = attachPath;
                message.Header.AttachName = fields.attachName;
            }
            message.AddLine("text of " + fields.subject);
            message.AddLine("From the office");
            ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
        }
        // The tool reads the folder only after this close, and a close that does not return 0
        // fails the test.
        ASSERT_EQ(folder->CloseFolder(), 0);
    }
    // Subjects run from "message first" to "message first+count-1"; they are what later tell the
    // messages apart.
    void AddNumbered(int first, int count) {
        std::vector<Fields> messages(count);
        for (int i = 0; i < count; ++i) {
            messages[i].subject = "message " + std::to_string(first + i);
        }
        AddMessages(messages);
    }
    // One line per message as Python's mailbox module reads it: Message-Id|subject|names.
    std::vector<std::string> Read(const std::string& kind, const std::string& path) {
        // Each output line of the helper script is one message; a failing script fails the test
        // but its output is still returned.
        const ToolRun run = Run("python3 '" + std::string(CORVID_SOURCE_DIR) +
                                "/tests/folder/tool/mailbox_keys.py' " + kind + " " + path);
        EXPECT_EQ(run.status, 0) << run.output;
        std::vector<std::string> lines;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Starts export as a child process of its own, to be killed.
    pid_t StartExport(const std::string& target) {
        // The child runs in m_root so MAIL.IN and the relative target resolve there; stdout goes
        // to /dev/null, and a failed chdir or exec exits 127. Only "out.mbox" selects --mbox, any
        // other target --maildir.
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(m_root.c_str()) != 0) {
                _exit(127);
            }
            const std::string kind = target == "out.mbox" ? "--mbox" : "--maildir";
            freopen("/dev/null", "w", stdout);
            execl(m_tool.c_str(), m_tool.c_str(), "export", "MAIL.IN", "--new", kind.c_str(),
                  target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    }
    // Counts the newline-ended lines of the delivery record, which the kill loop uses to tell how
    // far a run has got.
    int RecordedLines() const {
        const std::string record = ReadFile(m_root + "/MAIL.IN.exported");
        return int(std::count(record.begin(), record.end(), '\n'));
    }
};

// Message-Id -> how many copies a reader finds.
std::map<std::string, int> Copies(const std::vector<std::string>& lines) {
    std::map<std::string, int> copies;
    for (const std::string& line : lines) {
        // The key is the text before the first '|', the Message-Id, so a message found twice
        // counts 2.
        ++copies[line.substr(0, line.find('|'))];
    }
    return copies;
}

// addedBefore is what the export must put between the old text and its "From " line: after "last
// line" it needs "\n\n", after one "\n" one more, after "\n\n" nothing. The sender and subject
// carry line ends and "From " text that must not start a record of their own.
TEST_F(ExportTest, MboxFramingHoldsWhateverTheFileEndsWithAndTheFieldsHold) {
    const std::string old = "From old@example.com Mon Jul 19 22:05:00 1993\n"
                            "Subject: old\n\nlast line";
    struct Case {
        const char* label;
        const char* existing; // nullptr: no mbox yet
        const char* addedBefore;
        Fields fields;
    };
    const Case cases[] = {
        {"a new mbox, a line end and a separator in the sender",
         nullptr,
         "",
         {"ann@example.com\nFrom evil@example.com Mon Jul 19 22:05:00 1993", "s", ""}},
        {"an mbox ending inside its last line", "", "\n\n", {"ann@example.com", "s", ""}},
        {"an mbox ending in a line end only", "\n", "\n", {"ann@example.com", "s\r\nFrom x", ""}},
        {"an mbox ending in its empty line", "\n\n", "", {"ann\rFrom x@example.com", "s", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::filesystem::remove(m_root + "/MAIL.IN");
        std::filesystem::remove(m_root + "/out.mbox");
        AddMessages({c.fields});
        // The file's contents before the export: empty when there is no mbox.
        const std::string before = c.existing == nullptr ? "" : old + c.existing;
        if (c.existing != nullptr) {
            std::ofstream(m_root + "/out.mbox", std::ios::binary) << before;
        }
        const ToolRun run = Tool("export MAIL.IN --mbox out.mbox");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string after = ReadFile(m_root + "/out.mbox");
        // The old text stands as it was, then what starts the new record.
        EXPECT_EQ(after.rfind(before, 0), 0u) << after;
        // Compares the bytes right after the old text with addedBefore followed by "From ".
        EXPECT_EQ(after.compare(before.size(), std::string(c.addedBefore).size() + 5,
                                std::string(c.addedBefore) + "From "),
                  0)
            << after;
        const std::vector<std::string> read = Read("mbox", "out.mbox");
        // One message for a new mbox, two with the old one: a "From " line inside the fields must
        // not split the message.
        EXPECT_EQ(read.size(), c.existing == nullptr ? 1u : 2u) << after;
        if (!read.empty()) {
            // The last line read is the exported message, whose fields must reach the reader with
            // no CR.
            EXPECT_EQ(read.back().find('\r'), std::string::npos) << read.back();
        }
    }
}

// A name with "../", or with ESC and BEL, must come out non-empty, with no slash, backslash, ESC
// or BEL, and not starting with a dot; a plain name is kept as it is.
TEST_F(ExportTest, AttachmentNamesCarryNoPathOrControlCharacter) {
    AddMessages({{"ann@example.com", "up", "../../x"},
                 {"ann@example.com", "esc", "\x1b]0;t\x07a.b"},
                 {"ann@example.com", "plain", "REPORT.TXT"}});
    ASSERT_EQ(Tool("export MAIL.IN --maildir Mail").status, 0);
    std::map<std::string, std::string> names;
    for (const std::string& line : Read("maildir", "Mail")) {
        // Lines are Message-Id|subject|names; the subject keys the map and everything after the
        // second bar is the attachment name.
        const std::size_t bar = line.find('|');
        const std::size_t second = line.find('|', bar + 1);
        names[line.substr(bar + 1, second - bar - 1)] = line.substr(second + 1);
    }
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names["plain"], "REPORT.TXT");
    for (const char* subject : {"up", "esc"}) {
        const std::string& name = names[subject];
        EXPECT_FALSE(name.empty()) << subject;
        EXPECT_EQ(name.find_first_of("/\\\x1b\x07"), std::string::npos) << subject << ": " << name;
        EXPECT_NE(name[0], '.') << subject << ": " << name;
    }
}

// For each target the first --new run delivers 3 and the second 0; after two more are added only
// those 2 go. A plain export to Again must give the same Message-Ids, each once.
TEST_F(ExportTest, NewDeliversOnlyWhatDidNotGoBeforeWithTheSameMessageIds) {
    AddNumbered(0, 3);
    struct Target {
        const char* kind;
        const char* option;
        const char* path;
    };
    for (const Target& t :
         {Target{"maildir", "--maildir", "Mail"}, Target{"mbox", "--mbox", "out.mbox"}}) {
        SCOPED_TRACE(t.kind);
        const std::string command = std::string("export MAIL.IN --new ") + t.option + " " + t.path;
        ToolRun run = Tool(command);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, std::string("exported 3 new messages to ") + t.path + "\n");
        run = Tool(command);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, std::string("exported 0 new messages to ") + t.path + "\n");
        EXPECT_EQ(Read(t.kind, t.path).size(), 3u);
    }
    AddNumbered(3, 2);
    EXPECT_EQ(Tool("export MAIL.IN --new --maildir Mail").output,
              "exported 2 new messages to Mail\n");
    // A plain export writes everything again, under the same Message-Ids.
    ASSERT_EQ(Tool("export MAIL.IN --maildir Again").status, 0);
    const std::map<std::string, int> once = Copies(Read("maildir", "Mail"));
    EXPECT_EQ(once.size(), 5u);
    for (const auto& [id, copies] : once) {
        EXPECT_EQ(copies, 1) << id;
    }
    // Equal maps mean the same Message-Ids, each found once in both Maildirs.
    EXPECT_EQ(Copies(Read("maildir", "Again")), once);
    // The messages stay in the folder.
    EXPECT_NE(Tool("list MAIL.IN").output.find("message 4"), std::string::npos);
}

// Cutting 10 bytes off the record leaves its last line incomplete; that line's message counts as
// not sent and goes once more, so exactly one of the four Ids is found twice.
TEST_F(ExportTest, ARecordLineCutShortByACrashSendsOnlyItsMessageAgain) {
    AddNumbered(0, 4);
    ASSERT_EQ(Tool("export MAIL.IN --new --maildir Mail").status, 0);
    std::string record = ReadFile(m_root + "/MAIL.IN.exported");
    record.resize(record.size() - 10);
    std::ofstream(m_root + "/MAIL.IN.exported", std::ios::binary | std::ios::trunc) << record;

    EXPECT_EQ(Tool("export MAIL.IN --new --maildir Mail").output,
              "exported 1 new messages to Mail\n");
    EXPECT_EQ(Tool("export MAIL.IN --new --maildir Mail").output,
              "exported 0 new messages to Mail\n");
    const std::map<std::string, int> copies = Copies(Read("maildir", "Mail"));
    EXPECT_EQ(copies.size(), 4u);
    int twice = 0;
    for (const auto& [id, count] : copies) {
        twice += count == 2 ? 1 : 0;
        EXPECT_LE(count, 2) << id;
    }
    EXPECT_EQ(twice, 1);

    // Cut inside its first line, the record was begun before any message went.
    std::filesystem::remove_all(m_root + "/Mail");
    // A record holding only the start of its first line counts as begun before anything went, so
    // all four go again; compare the full line that is not a record at the end of the exit-status
    // test, which stops the run.
    std::ofstream(m_root + "/MAIL.IN.exported", std::ios::binary | std::ios::trunc)
        << "corvid-folder exp";
    EXPECT_EQ(Tool("export MAIL.IN --new --maildir Mail").output,
              "exported 4 new messages to Mail\n");
    EXPECT_EQ(Tool("export MAIL.IN --new --maildir Mail").output,
              "exported 0 new messages to Mail\n");
}

// Runs are killed once the record passes 5, 20, 35 and 50 lines, four kills per target; a last run
// delivers the rest. All 60 Ids must be found, and the extra copies may total at most one per
// kill.
TEST_F(ExportTest, KilledRunsDeliverTheRestNextTimeAndAtMostTheOneInHandTwice) {
    constexpr int Messages = 60;
    AddNumbered(0, Messages);
    for (const char* target : {"Mail", "out.mbox"}) {
        SCOPED_TRACE(target);
        std::filesystem::remove(m_root + "/MAIL.IN.exported");
        int kills = 0;
        // Each run is killed once it has recorded a few more messages (or has finished).
        for (int atLeast = 5; atLeast < Messages; atLeast += 15) {
            const pid_t child = StartExport(target);
            ASSERT_GT(child, 0);
            int status = 0;
            // Polls every 200 microseconds until the record has more than atLeast lines or the
            // child has exited; WNOHANG keeps the wait from blocking.
            while (RecordedLines() <= atLeast && waitpid(child, &status, WNOHANG) == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ++kills;
        }
        const ToolRun last =
            Tool(std::string("export MAIL.IN --new ") +
                 (std::string(target) == "Mail" ? "--maildir " : "--mbox ") + target);
        ASSERT_EQ(last.status, 0) << last.output;
        const std::map<std::string, int> copies =
            Copies(Read(std::string(target) == "Mail" ? "maildir" : "mbox", target));
        EXPECT_EQ(copies.size(), std::size_t(Messages));
        int extra = 0;
        for (const auto& [id, count] : copies) {
            extra += count - 1;
        }
        EXPECT_LE(extra, kills);
    }
}

// Two runs share one record and one Maildir; both must exit 0 and each of the 30 messages must be
// found exactly once, so the runs must not both deliver a message.
TEST_F(ExportTest, TwoRunsAtOnceDeliverEachMessageOnce) {
    AddNumbered(0, 30);
    const pid_t first = StartExport("Mail");
    const pid_t second = StartExport("Mail");
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::map<std::string, int> copies = Copies(Read("maildir", "Mail"));
    EXPECT_EQ(copies.size(), 30u);
    for (const auto& [id, count] : copies) {
        EXPECT_EQ(count, 1) << id;
    }
}

// The expected statuses match the sysexits.h values: 64 for usage, 66 for no input, 73 for an
// output that cannot be created, 74 for an I/O error and 65 for bad data.
TEST_F(ExportTest, ExitStatusSaysWhatWentWrong) {
    AddNumbered(0, 1);
    std::ofstream(m_root + "/plain.txt") << "a file";
    std::filesystem::create_directory(m_root + "/adir");
    struct Case {
        const char* label;
        std::string arguments;
        int status;
    };
    const Case cases[] = {
        {"done", "export MAIL.IN --new --mbox out.mbox", 0},
        {"unknown option", "export MAIL.IN --mbox out.mbox --old", 64},
        {"no folder", "export NONE.IN --new --maildir Mail", 66},
        {"a Maildir under a file", "export MAIL.IN --new --maildir plain.txt/Mail", 73},
        {"an mbox in no directory", "export MAIL.IN --mbox nodir/out.mbox", 73},
        {"an mbox that is a directory", "export MAIL.IN --mbox adir", 73},
        {"a disk that is full", "export MAIL.IN --mbox /dev/full", 74},
        {"a disk that is full, recorded", "export MAIL.IN --new --mbox /dev/full", 74},
    };
    for (const Case& c : cases) {
        const ToolRun run = Tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.label << ": " << run.output;
    }
    // What the full disk refused is not recorded as delivered.
    EXPECT_EQ(ReadFile(m_root + "/MAIL.IN.exported").find("/dev/full"), std::string::npos);
    // A record file that does not hold a record makes --new fail with 65 rather than deliver
    // everything again.
    std::ofstream(m_root + "/MAIL.IN.exported") << "not a record\n";
    EXPECT_EQ(Tool("export MAIL.IN --new --mbox out.mbox").status, 65);
}

} // namespace
