// The attachment of a deleted message goes only with its record: a run that ends before the
// folder is rewritten, or whose rewrite fails, leaves the queued message with its file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folder/MessageFolder.h"
#include "tests/folder/FolderFixture.h"

namespace {

class AttachmentErase : public ScratchDrive {
  protected:
    // Two messages, each with its own attachment file.
    void MakeQueue() {
        MessageFolderPtr folder = OpenFolder("Q.OUT", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        for (int i = 1; i <= 2; ++i) {
            const std::string name = "ATT" + std::to_string(i) + ".BIN";
            WriteHost(name, "attachment " + std::to_string(i));
            FolderMessage message;
            message.Header.BBS = "MCIMAIL";
            message.Header.Subject = "Subject " + std::to_string(i);
            message.Header.AttachName = name;
            message.Header.AttachPath = "C:\\" + name;
            message.AddLine("Text " + std::to_string(i));
            ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
        }
    }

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
};

TEST_F(AttachmentErase, StaysUntilTheFolderNoLongerHoldsTheRecord) {
    MakeQueue();
    MessageFolderPtr folder = OpenFolder("Q.OUT", WhenEmpty::Erase);
    ASSERT_TRUE(folder);
    folder->DeleteWithAttachment(0);
    // A run killed now finds the message still queued in the file: its file must be there.
    EXPECT_TRUE(HostExists("ATT1.BIN"));
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Subject 1", "Subject 2"}));
    EXPECT_EQ(folder->CloseFolder(), 0);
    EXPECT_FALSE(HostExists("ATT1.BIN"));
    EXPECT_TRUE(HostExists("ATT2.BIN"));
    EXPECT_EQ(Subjects(), std::vector<std::string>{"Subject 2"});
}

TEST_F(AttachmentErase, GoesWithAnEmptiedFolder) {
    MakeQueue();
    {
        MessageFolderPtr folder = OpenFolder("Q.OUT", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        folder->DeleteWithAttachment(0);
        folder->DeleteWithAttachment(0);
    }
    EXPECT_FALSE(HostExists("Q.OUT"));
    EXPECT_FALSE(HostExists("ATT1.BIN"));
    EXPECT_FALSE(HostExists("ATT2.BIN"));
}

TEST_F(AttachmentErase, StaysWhenTheRewriteFails) {
    MakeQueue();
    MessageFolderPtr folder = OpenFolder("Q.OUT", WhenEmpty::Erase);
    ASSERT_TRUE(folder);
    folder->DeleteWithAttachment(0);
    // A read-only folder is not replaced, so the record stays in it.
    ASSERT_EQ(DosSetAttributes("C:\\Q.OUT", FaReadOnly), 0);
    EXPECT_NE(folder->CloseFolder(), 0);
    ASSERT_EQ(DosSetAttributes("C:\\Q.OUT", 0), 0);
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Subject 1", "Subject 2"}));
    EXPECT_EQ(ReadHost("ATT1.BIN"), "attachment 1") << "the queued message keeps its file";
}

} // namespace
