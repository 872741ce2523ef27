// The folder object: opening and creating, reading, appending with attachment copies,
// deleting with attachments, flags, replacing, closing with compaction or erasure, the memory
// failure rule, and compactions that fail part-way.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "folder/FolderFormat.h"
#include "folder/MessageFolder.h"
#include "tests/folder/FolderFixture.h"
#include "util/FormatString.h"

namespace {

class FolderTest : public ScratchDrive {
  protected:
    static void Fill(FolderMessage& message, const std::string& bbs, int32_t number,
                     const std::string& attachPath = {}) {
        message.Header.BBS = bbs;
        message.Header.Number = number;
        message.Header.Subject = "Subject " + std::to_string(number);
        message.Header.From = "Sender " + std::to_string(number);
        if (!attachPath.empty()) {
            message.Header.AttachName = "FILE.BIN";
            message.Header.AttachPath = attachPath;
        }
        message.AddLine("Text of message " + std::to_string(number));
        message.AddLine("");
    }

    // A folder file holding count messages numbered 1 ... count.
    void MakeFolder(const std::string& name, int count) {
        MessageFolderPtr folder = OpenFolder(name, WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        for (int i = 1; i <= count; ++i) {
            FolderMessage message;
            Fill(message, "CIS", i);
            ASSERT_TRUE(folder->AddMessage(message, uint8_t(i & 0x7F), AttachmentCopy::Keep));
        }
    }

    // The numbers of the messages a folder file opens with.
    std::vector<int32_t> Numbers(const std::string& name) {
        std::vector<int32_t> numbers;
        MessageFolderPtr folder = OpenFolder(name, WhenEmpty::Keep);
        EXPECT_TRUE(folder);
        for (uint16_t i = 0; folder && i < folder->Count; ++i) {
            FolderMessagePtr message = folder->ReadMessage(i);
            EXPECT_TRUE(message);
            numbers.push_back(message ? message->Header.Number : -999);
        }
        return numbers;
    }
};

TEST_F(FolderTest, OpeningAMissingFileCreatesThePreambleAndClosingErasesIt) {
    {
        MessageFolderPtr folder = OpenFolder("NEW.OUT", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->Count, 0);
        EXPECT_EQ(folder->FileName, "C:\\NEW.OUT");
        EXPECT_EQ(folder->Title, "C:\\NEW.OUT");
        EXPECT_EQ(ReadHost("NEW.OUT"),
                  "Zebulon Message Folder File - Created on 1993-07-19\r\n\r\n");
    }
    EXPECT_FALSE(HostExists("NEW.OUT"));
    {
        MessageFolderPtr folder = OpenFolder("KEPT.OUT", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
    }
    EXPECT_TRUE(HostExists("KEPT.OUT"));
    MessageFolderPtr again = OpenFolder("KEPT.OUT", WhenEmpty::Erase);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Count, 0);
}

TEST_F(FolderTest, FolderThatCanNeitherBeOpenedNorCreatedGivesNone) {
    EXPECT_FALSE(OpenFolder("C:\\NO\\SUCH\\DIR\\X.IN", WhenEmpty::Erase));
    // A full name longer than 79 characters would be cut to another file's name.
    EXPECT_FALSE(OpenFolder(std::string(80, 'A'), WhenEmpty::Erase));
    EXPECT_FALSE(HostExists(std::string(80, 'A')));
}

TEST_F(FolderTest, DeletingTwiceAtZeroLeavesOnlyTheThirdMessageAndErasesAttachments) {
    WriteHost("ATT1.BIN", "first attachment");
    WriteHost("ATT2.BIN", "second attachment");
    WriteHost("ATT3.BIN", "third attachment");
    WriteHost("ATT10.BIN", "a file a wildcard would also match");
    {
        MessageFolderPtr folder = OpenFolder("F.OUT", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        const char* paths[] = {"C:\\ATT1.BIN", "C:\\ATT?.BIN", "C:\\ATT3.BIN"};
        for (int i = 0; i < 3; ++i) {
            FolderMessage message;
            Fill(message, "CIS", i + 1, paths[i]);
            ASSERT_TRUE(folder->AddMessage(message, FlagHold, AttachmentCopy::Keep));
        }
        folder->SetFlags(nullptr, 2, FlagKeep);
        folder->DeleteWithAttachment(0);
        folder->DeleteWithAttachment(0);
        EXPECT_EQ(folder->Count, 1);
        EXPECT_EQ(folder->GetFlags(0), FlagKeep);
    }
    EXPECT_FALSE(HostExists("ATT1.BIN"));
    // The wildcard path names no file: nothing else is erased.
    EXPECT_TRUE(HostExists("ATT2.BIN"));
    EXPECT_TRUE(HostExists("ATT10.BIN"));
    EXPECT_TRUE(HostExists("ATT3.BIN"));
    const std::string expected =
        "Zebulon Message Folder File - Created on 1993-07-19\r\n\r\n"
        "|ZEB$SOM|\r\nBBS: CIS\r\nConference: 0,\r\nNumber: 3\r\nReply-to: 0\r\n"
        "Private: No\r\nReceipt: No\r\nDate: 1900-01-01,00:00\r\n"
        "Attach: FILE.BIN,C:\\ATT3.BIN\r\nFrom: Sender 3\r\nTo: \r\nSubject: Subject 3\r\n"
        "Flags: Keep\r\n\r\nText of message 3\r\n\r\n\r\n";
    EXPECT_EQ(ReadHost("F.OUT"), expected);
}

TEST_F(FolderTest, DeletingTheLastMessageErasesTheFolderWhenAsked) {
    MakeFolder("F.OUT", 1);
    {
        MessageFolderPtr folder = OpenFolder("F.OUT", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        folder->DeleteMessage(0, AttachmentErase::Keep);
        folder->DeleteMessage(0, AttachmentErase::Keep); // beyond Count: nothing
        EXPECT_EQ(folder->Count, 0);
    }
    EXPECT_FALSE(HostExists("F.OUT"));
}

TEST_F(FolderTest, AddingWithCopyStoresAUniquelyNamedCopyAndPointsAtIt) {
    ASSERT_EQ(DosMakeDir("C:\\IN"), 0);
    ASSERT_EQ(DosMakeDir("C:\\SRC"), 0);
    WriteHost("SRC/DATA.BIN", std::string("binary\0data", 11));
    MessageFolderPtr folder = OpenFolder("C:\\IN\\MAIL.IN", WhenEmpty::Erase);
    ASSERT_TRUE(folder);
    for (int round = 0; round < 2; ++round) {
        FolderMessage message;
        Fill(message, "MCI", round, "C:\\SRC\\DATA.BIN");
        ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Copy));
    }
    MessageHeader first;
    MessageHeader second;
    folder->ReadHeader(0, first);
    folder->ReadHeader(1, second);
    EXPECT_EQ(first.AttachName, "FILE.BIN");
    EXPECT_EQ(first.AttachPath.rfind("C:\\IN\\", 0), 0u) << first.AttachPath;
    EXPECT_NE(first.AttachPath, second.AttachPath);
    for (const MessageHeader* h : {&first, &second}) {
        std::string host;
        ASSERT_EQ(DosToHostPath(h->AttachPath, host), 0);
        std::ifstream in(host, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                  std::string("binary\0data", 11));
    }
    EXPECT_EQ(ReadHost("SRC/DATA.BIN"), std::string("binary\0data", 11));

    // A source that does not exist keeps its path; the record is written all the same.
    FolderMessage missing;
    Fill(missing, "MCI", 9, "C:\\SRC\\GONE.BIN");
    ASSERT_TRUE(folder->AddMessage(missing, 0, AttachmentCopy::Copy));
    MessageHeader third;
    folder->ReadHeader(2, third);
    EXPECT_EQ(third.AttachPath, "C:\\SRC\\GONE.BIN");
}

TEST_F(FolderTest, AddingOnlyAppendsAndCloseDoesNotRewrite) {
    MakeFolder("F.IN", 2);
    const std::string before = ReadHost("F.IN");
    {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        FolderMessage message;
        Fill(message, "CIS", 77);
        message.AddLine("");
        ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
        EXPECT_FALSE(folder->Modified);
        ASSERT_EQ(folder->Count, 3);
        FolderMessagePtr added = folder->ReadMessage(2);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->Header.Number, 77);
        EXPECT_EQ(added->LineCount(), 1); // empty lines at the end removed
        EXPECT_FALSE(folder->ReadMessage(3));
        EXPECT_FALSE(folder->ReadMessage(0xFFFF));
        MessageHeader none;
        none.BBS = "stale";
        folder->ReadHeader(3, none);
        EXPECT_EQ(none.BBS, "");
    }
    const std::string after = ReadHost("F.IN");
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(before.size(), 11), "|ZEB$SOM|\r\n");
    EXPECT_EQ(after.find("Attach:", before.size()), std::string::npos);
}

TEST_F(FolderTest, FlagChangesMarkTheFolderOnlyWhenTheyChangeSomething) {
    MakeFolder("F.IN", 1); // message 1 carries flag Read
    MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
    ASSERT_TRUE(folder);
    ASSERT_EQ(folder->GetFlags(0), FlagRead);
    folder->AddFlags(nullptr, 0, FlagRead | FlagHold); // one of the bits already set
    EXPECT_EQ(folder->GetFlags(0), FlagRead);
    EXPECT_FALSE(folder->Modified);
    folder->SetFlags(nullptr, 0, FlagRead);
    EXPECT_FALSE(folder->Modified);
    folder->SetFlags(nullptr, 5, FlagHold); // no such message
    EXPECT_FALSE(folder->Modified);
    EXPECT_EQ(folder->GetFlags(5), 0);
    folder->AddFlags(nullptr, 0, FlagHold);
    EXPECT_EQ(folder->GetFlags(0), FlagRead | FlagHold);
    EXPECT_TRUE(folder->Modified);
}

TEST_F(FolderTest, ReplacedMessageTakesItsPlaceAtCompaction) {
    MakeFolder("F.IN", 3);
    {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        FolderMessage replacement;
        Fill(replacement, "NEW", 20);
        folder->ReplaceMessage(1, replacement, FlagSent);
        EXPECT_TRUE(folder->Modified);
        FolderMessagePtr now = folder->ReadMessage(1);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->Header.Number, 20);
    }
    EXPECT_EQ(Numbers("F.IN"), (std::vector<int32_t>{1, 20, 3}));
    const std::string bytes = ReadHost("F.IN");
    EXPECT_EQ(bytes.find("Number: 2\r\n"), std::string::npos);
}

TEST_F(FolderTest, FileThatCannotBeAppendedToTakesNoMessage) {
    MakeFolder("F.IN", 2);
    const std::string before = ReadHost("F.IN");
    MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
    ASSERT_TRUE(folder);
    ASSERT_EQ(DosSetAttributes("F.IN", FaReadOnly), 0);
    FolderMessage message;
    Fill(message, "CIS", 50);
    EXPECT_FALSE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
    folder->ReplaceMessage(0, message, FlagSent);
    EXPECT_EQ(folder->Count, 2);
    EXPECT_FALSE(folder->Modified);
    EXPECT_EQ(folder->GetFlags(0), FlagRead);
    FolderMessagePtr first = folder->ReadMessage(0); // still open for reading
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Header.Number, 1);
    EXPECT_TRUE(ReadHost("F.IN") == before);
    // Nor is a read-only folder replaced by its compaction.
    folder->DeleteMessage(0, AttachmentErase::Keep);
    EXPECT_EQ(folder->CloseFolder(), DosErrAccessDenied);
    EXPECT_TRUE(ReadHost("F.IN") == before);
    DosSetAttributes("F.IN", 0);
    ClearIoErrors();
}

TEST_F(FolderTest, CompactedFolderKeepsItsPermissions) {
    MakeFolder("F.IN", 2);
    std::filesystem::permissions(Host("F.IN"), std::filesystem::perms(0640));
    {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        folder->DeleteMessage(0, AttachmentErase::Keep);
        ASSERT_EQ(folder->CloseFolder(), 0);
    }
    EXPECT_EQ(Numbers("F.IN"), (std::vector<int32_t>{2}));
    EXPECT_EQ(std::filesystem::status(Host("F.IN")).permissions(), std::filesystem::perms(0640));
}

TEST_F(FolderTest, SummaryLineFormatsTheHeaderColumns) {
    MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
    ASSERT_TRUE(folder);
    FolderMessage message;
    Fill(message, "CIS", 1);
    message.Header.ConferenceName = "Mail";
    message.Header.Options = OptionPrivate;
    message.Header.To = "Bob";
    ASSERT_TRUE(folder->AddMessage(message, 0, AttachmentCopy::Keep));
    const std::string line = folder->SummaryLine(0);
    EXPECT_EQ(line,
              "CIS      Mail        P Sender 1          Bob               Subject 1           ");
    EXPECT_EQ(folder->SummaryLine(-1), "");
    EXPECT_EQ(folder->SummaryLine(1), "");
}

TEST_F(FolderTest, RefusedMemoryGivesNoneInsteadOfEndingTheProgram) {
    MakeFolder("F.IN", 2);
    {
        ScopedHeapLimit none(0);
        EXPECT_FALSE(OpenFolder("F.IN", WhenEmpty::Erase));
    }
    EXPECT_TRUE(HostExists("F.IN"));
    MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Erase);
    ASSERT_TRUE(folder);
    {
        ScopedHeapLimit none(0);
        EXPECT_FALSE(folder->ReadMessage(0));
    }
    {
        // The message, its line list and one line, but not the second line: a message with a
        // line missing is no message.
        ScopedHeapLimit three(3);
        EXPECT_FALSE(folder->ReadMessage(0));
    }
    FolderMessagePtr whole = folder->ReadMessage(0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->LineCount(), 1);
}

TEST_F(FolderTest, ReadErrorsGiveNoneAndLeaveTheFileUsable) {
    MakeFolder("F.IN", 200); // larger than one file buffer
    const std::string before = ReadHost("F.IN");
    TextFaults().readsLeft = 2;
    EXPECT_FALSE(OpenFolder("F.IN", WhenEmpty::Erase));
    ResetTextFaults();
    EXPECT_TRUE(ReadHost("F.IN") == before);

    MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Erase);
    ASSERT_TRUE(folder);
    TextFaults().readsLeft = 0;
    EXPECT_FALSE(folder->ReadMessage(0)); // outside the buffer: needs a read
    ResetTextFaults();
    FolderMessagePtr message = folder->ReadMessage(0);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->Header.Number, 1);
}

TEST_F(FolderTest, IndexThatCouldNotHoldEveryRecordIsNeverRewritten) {
    MakeFolder("F.IN", 3);
    const std::string before = ReadHost("F.IN");
    // Enough for the folder and its first entries, not for every one.
    long grants = 0;
    for (grants = 1; grants < 200; ++grants) {
        ScopedHeapLimit limit(grants);
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Erase);
        if (folder && folder->Count > 0 && folder->Count < 3) {
            EXPECT_TRUE(folder->Incomplete());
            folder->DeleteMessage(0, AttachmentErase::Keep);
            break;
        }
    }
    ASSERT_LT(grants, 200) << "no limit left the index partly filled";
    EXPECT_EQ(ReadHost("F.IN"), before);
}

TEST_F(FolderTest, FolderBeyondTheIndexCapacityIsNeverRewrittenOrErased) {
    std::string bytes = "preamble\r\n\r\n";
    for (int i = 0; i <= MaxCollectionSize; ++i) {
        bytes += "|ZEB$SOM|\r\nBBS: X\r\nNumber: " + std::to_string(i) + "\r\n\r\n";
    }
    WriteHost("BIG.IN", bytes);
    {
        MessageFolderPtr folder = OpenFolder("BIG.IN", WhenEmpty::Erase);
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->Count, MaxCollectionSize);
        EXPECT_TRUE(folder->Incomplete());
        while (folder->Count > 0) {
            folder->DeleteMessage(0, AttachmentErase::Keep);
        }
    }
    ASSERT_TRUE(HostExists("BIG.IN"));
    EXPECT_TRUE(ReadHost("BIG.IN") == bytes);
}

TEST_F(FolderTest, CompactionThatFailsPartWayLeavesTheFolderAsItWas) {
    MakeFolder("F.IN", 40);
    const std::string before = ReadHost("F.IN");
    // Budgets below the size of the compacted file: the disk fills up before the end.
    for (long budget : {0L, 100L, long(before.size()) / 2, long(before.size()) - 400}) {
        {
            MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
            ASSERT_TRUE(folder);
            folder->DeleteMessage(5, AttachmentErase::Keep);
            TextFaults().writeBytesLeft = budget; // the disk fills up
            EXPECT_EQ(folder->CloseFolder(), DosErrDiskWrite) << "budget " << budget;
            ResetTextFaults();
        }
        EXPECT_TRUE(ReadHost("F.IN") == before) << "budget " << budget;
        // No temporary file is left beside the folder.
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_root)) {
            files += entry.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, 1) << "budget " << budget;
    }
    // A read error on the folder itself is no better than a write error.
    {
        MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
        ASSERT_TRUE(folder);
        folder->DeleteMessage(5, AttachmentErase::Keep);
        TextFaults().readsLeft = 2;
        EXPECT_NE(folder->CloseFolder(), 0);
        ResetTextFaults();
    }
    EXPECT_TRUE(ReadHost("F.IN") == before);
    EXPECT_EQ(Numbers("F.IN").size(), 40u);
}

long g_bytesBeforeKill = 0;

void KillAfterBytes(uint32_t bytes) {
    g_bytesBeforeKill -= long(bytes);
    if (g_bytesBeforeKill <= 0) {
        raise(SIGKILL);
    }
}

TEST_F(FolderTest, CompactionKilledPartWayLeavesEveryMessage) {
    MakeFolder("F.IN", 200);
    const std::string before = ReadHost("F.IN");
    ASSERT_GT(before.size(), 40000u);
    // Half of it is kept: kills at the first, second and third 8192-byte buffer.
    for (long killAt : {1L, 8192L, 16385L}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            MessageFolderPtr folder = OpenFolder("F.IN", WhenEmpty::Keep);
            if (!folder) {
                _exit(3);
            }
            for (int i = 0; i < 100; ++i) {
                folder->DeleteMessage(uint16_t(i), AttachmentErase::Keep);
            }
            g_bytesBeforeKill = killAt;
            TextFaults().afterWrite = KillAfterBytes;
            folder->CloseFolder();
            _exit(0); // not reached when the kill came first
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "the child was not killed during compaction: status " << status << " at " << killAt;
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        EXPECT_TRUE(ReadHost("F.IN") == before) << "kill after " << killAt;
        std::vector<int32_t> expected;
        for (int i = 1; i <= 200; ++i) {
            expected.push_back(i);
        }
        EXPECT_EQ(Numbers("F.IN"), expected);
    }
}

struct FormatStringCase {
    const char* label;
    std::string format;
    std::string expected;
    std::string actual;
};

TEST(FormatStringTest, DirectivesWidthsAndArguments) {
    const FormatStringCase cases[] = {
        {"left-aligned text", "[%-5s]", "[ab   ]", FormatString("[%-5s]", {"ab"})},
        {"right-aligned text", "[%5s]", "[   ab]", FormatString("[%5s]", {"ab"})},
        {"width is a minimum", "[%-2s]", "[abcd]", FormatString("[%-2s]", {"abcd"})},
        {"precision cuts", "[%.2s]", "[ab]", FormatString("[%.2s]", {"abcd"})},
        {"character", "%c|%c", "P| ", FormatString("%c|%c", {'P', ' '})},
        {"decimal and zeros", "%d %05d %-4d|", "-7 -0042 12  |",
         FormatString("%d %05d %-4d|", {-7, -42, 12})},
        {"hexadecimal", "%x %04X", "ff 00AB", FormatString("%x %04X", {255, 171})},
        {"percent sign", "100%%", "100%", FormatString("100%%", {})},
        {"missing argument", "a%sb", "ab", FormatString("a%sb", {})},
    };
    for (const FormatStringCase& c : cases) {
        EXPECT_EQ(c.actual, c.expected) << c.label << " (" << c.format << ")";
    }
}

} // namespace
