// The shutdown's close of the outgoing folder: when a session ended without the log-off and the
// folder's rewrite fails, the sent messages that stay in it to go again (those the sent journal
// could not take) are said, in the log and in what the shutdown returns; nothing is said twice or
// when nothing stays.
#include "app/SessionPhase.h"
#include "folder/SentJournal.h"
#include "hostinfo/HostInfo.h"
#include "platform/dos/Dos.h"
#include "session/Engine.h"
#include "session/LogFile.h"
#include "session/MciOutgoing.h"
#include "tests/app/shell/ShellFixture.h"
#include "util/FileHelpers.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ShutdownCase {
    const char* label;
    int sent;            // messages the session sent and deleted from the folder
    int recorded;        // of them, in the sent journal
    bool readOnly;       // the folder file is read-only when the shutdown rewrites it
    bool closedByLogOff; // the log-off already closed it (and said what it had to)
    uint16_t leftInFile; // messages the folder holds at its next open
    bool said;
};

TEST(ShutdownOutFolder, AFailedRewriteSaysHowManySentMessagesGoAgain) {
    InitFileHelpers();
    const ShutdownCase cases[] = {
        {"rewritten", 2, 0, false, false, 1, false},
        {"read-only, two sent, none in the journal", 2, 0, true, false, 3, true},
        {"read-only, one sent, none in the journal", 1, 0, true, false, 3, true},
        {"read-only, two sent, one in the journal", 2, 1, true, false, 2, true},
        {"read-only, two sent, both in the journal", 2, 2, true, false, 1, false},
        {"read-only, nothing sent", 0, 0, true, false, 3, false},
        {"read-only, closed by the log-off", 2, 0, true, true, 3, false},
    };
    for (const ShutdownCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDrive drive;
        Parameters().HostInfo.PacketId = "MAIL";
        {
            MessageFolderPtr seed = OpenFolder(OutFolderName(), WhenEmpty::Keep);
            ASSERT_TRUE(seed);
            for (int i = 0; i < 3; ++i) {
                FolderMessage message;
                message.Header.BBS = "MCIMAIL";
                message.Header.To = "Ann";
                message.AddLine("line " + std::to_string(i));
                ASSERT_TRUE(seed->AddMessage(message, 0, AttachmentCopy::Keep));
            }
        }
        SessionPhase().OutFolder = OpenFolder(OutFolderName(), WhenEmpty::Erase);
        ASSERT_TRUE(SessionPhase().OutFolder);
        ASSERT_EQ(SessionPhase().OutFolder->Count, 3);
        for (int i = 0; i < c.sent; ++i) {
            if (i < c.recorded) {
                ASSERT_TRUE(RecordSent(*SessionPhase().OutFolder, 0));
            } else {
                SessionPhase().OutFolder->DeleteMessage(0, AttachmentErase::Keep);
            }
        }
        Session().SentCount = c.sent;
        Session().SentUnrecorded = static_cast<uint16_t>(c.sent - c.recorded);
        Session().StatusText.clear();
        ASSERT_TRUE(OpenLogFile("CORVID.LOG"));
        if (c.readOnly) {
            ASSERT_EQ(DosSetAttributes(OutFolderName(), FaReadOnly), 0);
        }
        if (c.closedByLogOff) {
            SessionPhase().OutFolder->CloseFolder();
        }

        const std::string status = Shutdown();

        const std::string expected = c.said ? MciSentButKeptStatus(c.sent - c.recorded) : "";
        EXPECT_EQ(status, expected);
        EXPECT_EQ(Session().StatusText, expected);
        const std::string log = ReadAll(drive.Root() / "CORVID.LOG");
        EXPECT_EQ(log.find("again next session") != std::string::npos, c.said) << log;
        if (c.said) {
            EXPECT_NE(log.find("++ " + expected), std::string::npos) << log;
        }
        EXPECT_EQ(SessionPhase().OutFolder, nullptr);
        EXPECT_EQ(Session().OutFolder, nullptr);

        DosSetAttributes(OutFolderName(), 0);
        ClearIoErrors();
        MessageFolderPtr after = OpenFolder(OutFolderName(), WhenEmpty::Keep);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->Count, c.leftInFile);
        after.reset();
        ForgetSentJournal(OutFolderName());
        Session().SentCount = 0;
        Session().SentUnrecorded = 0;
    }
}

} // namespace
