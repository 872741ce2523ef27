// Status output to the dialog and the log line format.
#include "tests/session/EngineFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/dos/Dos.h"
#include "session/DialogLink.h"
#include "session/LogFile.h"

namespace {

namespace fs = std::filesystem;

class StatusLogTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::string pattern = (fs::temp_directory_path() / "corvid-session-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        DosConfigure("C=" + m_root.string(), m_root.string());
        m_clock->Set({1993, 7, 30, 14, 5, 9, 0, 5});
        HostInfoRecord& record = Parameters().HostInfo;
        record.TimePicture = "hh:mm:ss";
        record.DatePicture = "mm/dd/yy";
    }
    void TearDown() override {
        CloseLogFile();
        DosConfigure("", "");
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
        EngineTest::TearDown();
    }
    std::string Log() {
        std::ifstream in(m_root / "CORVID.LOG", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path m_root;
};

TEST_F(StatusLogTest, LogLinesCarryTimeAndDateByTheRecordsPictures) {
    struct Row {
        const char* label;
        std::string timePicture;
        std::string datePicture;
        std::string line;
    };
    const Row rows[] = {
        {"24-hour time, US date", "hh:mm:ss", "mm/dd/yy", "14:05:09  07/30/93  Started\r\n"},
        {"am/pm time, literal month letters", "hh:mm te", "dd-nnn-yy",
         "02:05 pm  30-nnn-93  Started\r\n"},
        {"empty pictures", "", "", "    Started\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::error_code ignored;
        fs::remove(m_root / "CORVID.LOG", ignored);
        Parameters().HostInfo.TimePicture = row.timePicture;
        Parameters().HostInfo.DatePicture = row.datePicture;
        ASSERT_TRUE(OpenLogFile("C:\\CORVID.LOG"));
        LogLine("Started");
        CloseLogFile();
        EXPECT_EQ(Log(), row.line);
    }
}

TEST_F(StatusLogTest, LogLineWithoutAnOpenLogWritesNothing) {
    LogLine("lost");
    EXPECT_FALSE(LogFile().LogOpen);
    EXPECT_TRUE(fs::is_empty(m_root));
}

TEST_F(StatusLogTest, StatusLinesGoToTheLogAndTheDialogProgressOnlyToTheDialog) {
    struct Row {
        const char* label;
        void (*show)(const std::string&);
        std::string text;
        std::vector<uint16_t> commands;
        std::string log;
    };
    const Row rows[] = {
        {"status line",
         &ReportStatus,
         "Sending SCAN command",
         {cmStatusLine},
         "14:05:09  07/30/93  ++ Sending SCAN command\r\n"},
        {"empty status line", &ReportStatus, "", {}, ""},
        {"progress line", &ShowTransferStatus, "Transfer Status :  42%", {cmTransferLine}, ""},
        {"empty progress line", &ShowTransferStatus, "", {}, ""},
    };
    RecordingDialog& dialog = StartApplication();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::error_code ignored;
        fs::remove(m_root / "CORVID.LOG", ignored);
        ASSERT_TRUE(OpenLogFile("C:\\CORVID.LOG"));
        dialog.commands.clear();
        dialog.texts.clear();
        Session().StatusText = "before";
        row.show(row.text);
        CloseLogFile();
        EXPECT_EQ(dialog.commands, row.commands);
        const std::string expectedText = row.commands.empty() ? "before" : row.text;
        EXPECT_EQ(Session().StatusText, expectedText);
        if (!row.commands.empty()) {
            EXPECT_EQ(dialog.texts, std::vector<std::string>{row.text});
        }
        EXPECT_EQ(Log(), row.log);
    }
}

TEST_F(StatusLogTest, StatusTextIsCutToItsCapacity) {
    RecordingDialog& dialog = StartApplication();
    ReportStatus(std::string(300, 's'));
    EXPECT_EQ(Session().StatusText, std::string(255, 's'));
    EXPECT_EQ(dialog.texts, std::vector<std::string>{std::string(255, 's')});
}

TEST_F(StatusLogTest, CountersAndEndGoToTheDialog) {
    RecordingDialog& dialog = StartApplication();
    RefreshCounters();
    CloseStatusDialog();
    EXPECT_EQ(dialog.commands, (std::vector<uint16_t>{cmCounters, cmEndSession}));
}

TEST_F(StatusLogTest, BroadcastsWithoutADialogGoNowhere) {
    ReportStatus("nobody listens");
    ShowTerminalChar('x');
    RefreshCounters();
    EXPECT_EQ(Session().StatusText, "nobody listens");
    EXPECT_EQ(Session().TerminalChar, 'x');
}

} // namespace
