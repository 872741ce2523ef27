// A message recorded as sent stays sent when the run ends before the folder is rewritten: the
// next open of the folder takes it out, and the journal goes with the next rewrite.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "folder/MessageFolder.h"
#include "folder/SentJournal.h"
#include "tests/folder/FolderFixture.h"

namespace {

class SentJournal : public ScratchDrive {
  protected:
    // Three messages; the second has an attachment file.
    void MakeQueue() {
        MessageFolderPtr folder = OpenFolder("Q.OUT", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        WriteHost("ATT2.BIN", "attachment");
        for (int i = 1; i <= 3; ++i) {
            FolderMessage message;
            message.Header.BBS = "CIS";
            message.Header.Subject = "Subject " + std::to_string(i);
            if (i == 2) {
                message.Header.AttachName = "ATT2.BIN";
                message.Header.AttachPath = "C:\\ATT2.BIN";
            }
            message.AddLine("Text " + std::to_string(i));
            ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
        }
    }

    // The subjects a fresh open lists (the journal applied, and folded in at its close).
    std::vector<std::string> Subjects() {
        std::vector<std::string> subjects;
        MessageFolderPtr folder = OpenFolder("Q.OUT", WhenEmpty::Keep);
        for (uint16_t i = 0; folder && i < folder->Count; ++i) {
            MessageHeader header;
            folder->ReadHeader(i, header);
            subjects.push_back(header.Subject);
        }
        return subjects;
    }

    // A run that records messages as sent and is then killed: the folder is never closed.
    void SendAndDie(const std::vector<uint16_t>& sent) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            MessageFolderPtr folder = OpenFolder("Q.OUT", WhenEmpty::Erase);
            bool recorded = folder != nullptr;
            for (const uint16_t i : sent) {
                recorded = recorded && RecordSent(*folder, i);
            }
            _exit(recorded ? 0 : 1); // as SIGKILL leaves it: nothing more is written
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
};

TEST_F(SentJournal, NameKeepsTheFolderBesideIt) {
    EXPECT_EQ(SentJournalName("C:\\MAIL\\MAIL.OUT"), "C:\\MAIL\\MAIL.OU$");
    EXPECT_EQ(SentJournalName("C:\\MAIL\\MAIL.IN"), "C:\\MAIL\\MAIL.IN$");
    EXPECT_EQ(SentJournalName("C:\\MAIL.D\\MAIL"), "C:\\MAIL.D\\MAIL.$");
}

TEST_F(SentJournal, KilledRunDoesNotSendAgainAndTheRewriteTakesTheRecords) {
    MakeQueue();
    // The first message goes; the second, at index 0 now, goes after it.
    SendAndDie({0, 0});
    const std::string before = ReadHost("Q.OUT");
    EXPECT_TRUE(HostExists("Q.OU$"));
    EXPECT_TRUE(HostExists("ATT2.BIN")) << "the attachment goes only with its record";

    MessageFolderPtr folder = OpenFolder("Q.OUT", WhenEmpty::Erase);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->Count, 1);
    EXPECT_EQ(ReadHost("Q.OUT"), before) << "nothing is written before the rewrite";
    EXPECT_EQ(folder->CloseFolder(), 0);
    EXPECT_FALSE(HostExists("Q.OU$"));
    EXPECT_FALSE(HostExists("ATT2.BIN"));
    EXPECT_EQ(ReadHost("Q.OUT").find("Subject 1"), std::string::npos);
    EXPECT_EQ(Subjects(), std::vector<std::string>{"Subject 3"});
}

TEST_F(SentJournal, EntriesThatNameNoRecordAreIgnoredAndForgotten) {
    struct Row {
        const char* label;
        std::string journal;
    };
    MakeQueue();
    const std::string real = [&] {
        SendAndDie({1});
        return ReadHost("Q.OU$");
    }();
    ASSERT_FALSE(real.empty());
    const std::string fingerprint = real.substr(real.find(','));
    const Row rows[] = {
        {"no record at the position", "1,00000000\r\n"},
        {"another record at the position", real.substr(0, real.find(',')) + ",00000000\r\n"},
        {"line cut short by a crash", real.substr(0, real.size() - 4)},
        {"not a journal line", "Zebulon" + fingerprint},
    };
    for (const Row& row : rows) {
        WriteHost("Q.OU$", row.journal);
        EXPECT_EQ(Subjects(), (std::vector<std::string>{"Subject 1", "Subject 2", "Subject 3"}))
            << row.label;
        EXPECT_FALSE(HostExists("Q.OU$")) << row.label;
    }
}

TEST_F(SentJournal, AnotherProgramsRewriteKeepsTheMessagesItMoved) {
    MakeQueue();
    SendAndDie({0});
    // The reader rewrites the folder without the preamble line: every record moves up.
    std::string text = ReadHost("Q.OUT");
    text.erase(0, text.find("\r\n") + 2);
    WriteHost("Q.OUT", text);
    EXPECT_EQ(Subjects().size(), 3u);
}

} // namespace
