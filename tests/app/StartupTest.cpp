/*
 * Tests startup on a temporary drive whose C: paths map to its root. It covers how the host
 * argument is read and classified, and how FindFile searches the current directory and then each
 * directory in TELVN. It checks that RunStartup prints the banner and then stops at the first
 * failure with its message. It also covers log opening, appending and closing, and the
 * three-second pause of EndAfterFailure. ScopedTelvn isolates the TELVN environment variable for
 * each test or row. ResetStartup and ResetParameters clear the global state that RunStartup fills.
 */
#include "app/Startup.h"
#include "app/LoadHostInfo.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "platform/terminal/Console.h"
#include "session/LogFile.h"
#include "tests/app/TempDrive.h"
#include "util/FileHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// RunStartup always writes this banner first, so every expected console text starts with it.
const std::string BannerLine = std::string(Banner) + "\n";

// An empty logFile means no log is named in the record.
std::string ValidRecord(const std::string& logFile = "") {
    HostInfoRecord r;
    r.UserId = "70000,1";
    r.Password = "SECRET";
    r.PacketId = "CORVID";
    r.LogFileName = logFile;
    const HostInfoBytes bytes = EncodeHostInfo(r);
    return std::string(bytes.begin(), bytes.end());
}

// Sets or clears TELVN for one test and puts the old value back.
class ScopedTelvn {
  public:
    // The old value is kept as an optional, so a variable that was absent is unset again
    // afterwards rather than left set to an empty string.
    explicit ScopedTelvn(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("TELVN")) {
            m_old = old;
        }
        if (value) {
            setenv("TELVN", value->c_str(), 1);
        } else {
            unsetenv("TELVN");
        }
    }
    ~ScopedTelvn() {
        if (m_old) {
            setenv("TELVN", m_old->c_str(), 1);
        } else {
            unsetenv("TELVN");
        }
    }

  private:
    std::optional<std::string> m_old;
};

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearIoErrors(); }

    TempDrive m_drive;
};

// One leading slash is removed, the rest is upper-cased, and the result is cut to 255 characters.
// Only an exact CIS or MCI then gives a known kind, so "//mci" keeps "/MCI" and is unknown.
TEST(HostArgument, UpperCasedWithOneLeadingSlashRemoved) {
    struct Row {
        const char* label;
        std::string argument;
        std::string kept;
        uint8_t kind;
    };
    const Row rows[] = {
        {"lower case CompuServe", "cis", "CIS", HostCompuServe},
        {"mixed case MCI Mail", "Mci", "MCI", HostMciMail},
        {"one slash", "/mci", "MCI", HostMciMail},
        {"two slashes keep one", "//mci", "/MCI", HostUnknown},
        {"no argument", "", "", HostUnknown},
        {"slash only", "/", "", HostUnknown},
        {"trailing blank", "cis ", "CIS ", HostUnknown},
        {"longer word", "mcimail", "MCIMAIL", HostUnknown},
        {"slash in the middle", "c/is", "C/IS", HostUnknown},
        {"code page 437 letter upper-cased", "\x84x", "\x8EX", HostUnknown},
        {"cut to 255 characters", std::string(300, 'a'), std::string(255, 'A'), HostUnknown},
    };
    for (const Row& row : rows) {
        const std::string kept = HostArgumentOf(row.argument);
        EXPECT_EQ(kept, row.kept) << row.label;
        EXPECT_EQ(HostKindOf(kept), row.kind) << row.label;
    }
}

// TELVN lists directories separated by ";", tried in order after the current directory. A
// directory in the searched name is ignored while searching, but the name comes back unchanged
// when the file is found nowhere.
TEST_F(StartupTest, FindFileLooksInTheCurrentDirectoryThenEachTelvnDirectory) {
    struct Row {
        const char* label;
        std::vector<std::string> filesAt; // host paths below the drive root
        std::string name;
        std::string found;
    };
    const Row rows[] = {
        {"only in the second TELVN directory", {"B/TELVN.CNF"}, "TELVN.CNF", "C:\\B\\TELVN.CNF"},
        {"first TELVN directory wins",
         {"A/TELVN.CNF", "B/TELVN.CNF"},
         "TELVN.CNF",
         "C:\\A\\TELVN.CNF"},
        {"current directory wins", {"TELVN.CNF", "A/TELVN.CNF"}, "TELVN.CNF", "C:\\TELVN.CNF"},
        {"a directory in the name is dropped",
         {"A/TELVN.CNF"},
         "X:\\ELSE\\TELVN.CNF",
         "C:\\A\\TELVN.CNF"},
        {"nowhere: the name unchanged", {}, "TELVN.CNF", "TELVN.CNF"},
        {"nowhere keeps its directory", {}, "X:\\ELSE\\TELVN.CNF", "X:\\ELSE\\TELVN.CNF"},
    };
    ScopedTelvn telvn(std::string("C:\\A;C:\\B"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::error_code ignored;
        // The three possible files are removed before each row so that only that row's filesAt
        // exist. create_directories succeeds when the folders already exist.
        for (const char* path : {"TELVN.CNF", "A/TELVN.CNF", "B/TELVN.CNF"}) {
            std::filesystem::remove(m_drive.Root() / path, ignored);
        }
        std::filesystem::create_directories(m_drive.Root() / "A");
        std::filesystem::create_directories(m_drive.Root() / "B");
        for (const std::string& file : row.filesAt) {
            m_drive.Write(file, "");
        }
        EXPECT_EQ(FindFile(row.name), row.found);
    }
}

TEST_F(StartupTest, RunStartupWritesItsLinesInOrderAndStopsAtTheFirstFailure) {
    struct Row {
        const char* label;
        std::vector<std::string> arguments;
        std::optional<std::string> telvn;
        std::vector<std::pair<std::string, std::string>> files;
        std::string console;
        StartupOutcome outcome;
        std::string configDir;
    };
    // An unknown host is reported before TLINFO.DAT is looked at, and only the first argument
    // counts. ConfigDir becomes the folder of the TELVN.CNF found through TELVN, with a trailing
    // backslash. A missing folder in the list, such as C:\NOPE, is passed over. When there is no
    // TELVN.CNF, ConfigDir is C:\. TLINFO.DAT is read from ConfigDir only, so a copy in the root
    // is not used once TELVN.CNF was found in HOST.
    const Row rows[] = {
        {"no argument",
         {},
         std::nullopt,
         {},
         "Unknown host .\nValid hosts are CIS and MCI.\n",
         StartupOutcome::UnknownHost,
         "C:\\"},
        {"two slashes",
         {"//mci"},
         std::nullopt,
         {},
         "Unknown host /MCI.\nValid hosts are CIS and MCI.\n",
         StartupOutcome::UnknownHost,
         "C:\\"},
        {"unknown host wins over a missing TLINFO.DAT",
         {"cix"},
         std::nullopt,
         {},
         "Unknown host CIX.\nValid hosts are CIS and MCI.\n",
         StartupOutcome::UnknownHost,
         "C:\\"},
        {"no TLINFO.DAT",
         {"cis"},
         std::nullopt,
         {},
         "Error Loading TLINFO.DAT\nUnable to load TlInfo.DAT\n",
         StartupOutcome::NoParameters,
         "C:\\"},
        {"no TELVN.CNF: TLINFO.DAT from the current directory",
         {"/mci", "ignored"},
         std::nullopt,
         {{"TLINFO.DAT", ValidRecord()}},
         "",
         StartupOutcome::Continue,
         "C:\\"},
        {"TELVN.CNF found through TELVN names the directory",
         {"CIS"},
         "C:\\NOPE;C:\\HOST",
         {{"HOST/TELVN.CNF", ""}, {"HOST/TLINFO.DAT", ValidRecord()}, {"TLINFO.DAT", ""}},
         "",
         StartupOutcome::Continue,
         "C:\\HOST\\"},
        {"TLINFO.DAT beside a found TELVN.CNF only",
         {"cis"},
         "C:\\HOST",
         {{"HOST/TELVN.CNF", ""}, {"TLINFO.DAT", ValidRecord()}},
         "Error Loading TLINFO.DAT\nUnable to load TlInfo.DAT\n",
         StartupOutcome::NoParameters,
         "C:\\HOST\\"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A fresh drive for each row, so that files from earlier rows are gone.
        TempDrive drive;
        for (const auto& [path, bytes] : row.files) {
            drive.Write(path, bytes);
        }
        ResetStartup();
        ResetParameters();
        ScopedTelvn telvn(row.telvn);
        std::string console;
        StartupOutcome outcome;
        {
            ScopedConsoleCapture capture(console);
            outcome = RunStartup(row.arguments);
        }
        EXPECT_EQ(console, BannerLine + row.console);
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(Startup().ConfigDir, row.configDir);
        EXPECT_FALSE(LogFile().LogOpen) << "no log file was named";
    }
}

// A log that cannot be opened is not an error: the outcome stays Continue and nothing beyond the
// banner is printed.
TEST_F(StartupTest, RunStartupOpensTheNamedLogQuietlyOrRunsWithoutIt) {
    struct Row {
        const char* label;
        std::string logFile;
        bool logOpen;
    };
    const Row rows[] = {
        {"new log file", "C:\\CORVID.LOG", true},
        {"log in a missing directory", "C:\\NO\\SUCH\\CORVID.LOG", false},
        {"no log named", "", false},
    };
    ScopedTelvn telvn(std::nullopt);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ResetStartup();
        m_drive.Write("TLINFO.DAT", ValidRecord(row.logFile));
        std::string console;
        StartupOutcome outcome;
        {
            ScopedConsoleCapture capture(console);
            outcome = RunStartup({"cis"});
        }
        EXPECT_EQ(outcome, StartupOutcome::Continue);
        EXPECT_EQ(console, BannerLine) << "a log that cannot be opened is not reported";
        EXPECT_EQ(LogFile().LogOpen, row.logOpen);
        EXPECT_EQ(Startup().HostKind, HostCompuServe);
        EXPECT_FALSE(IoFailed()) << "no I/O error is left for the session";
    }
}

// Each WriteLogText adds one line ended by CR LF after the old contents. A final Ctrl-Z in the old
// log is written over rather than kept before the new lines.
TEST_F(StartupTest, LogFileAppendsCrLfLinesAfterWhatIsThere) {
    struct Row {
        const char* label;
        std::optional<std::string> before;
        std::string after;
    };
    const Row rows[] = {
        {"created when missing", std::nullopt, "one\r\ntwo\r\n"},
        {"appended to an old log", "old\r\n", "old\r\none\r\ntwo\r\n"},
        {"a closing Ctrl-Z is overwritten", "old\r\n\x1A", "old\r\none\r\ntwo\r\n"},
        {"empty old log", "", "one\r\ntwo\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::error_code ignored;
        std::filesystem::remove(m_drive.Root() / "RUN.LOG", ignored);
        if (row.before) {
            m_drive.Write("RUN.LOG", *row.before);
        }
        ASSERT_TRUE(OpenLogFile("C:\\RUN.LOG"));
        EXPECT_TRUE(LogFile().LogOpen);
        WriteLogText("one");
        WriteLogText("two");
        CloseLogFile();
        EXPECT_FALSE(LogFile().LogOpen);
        EXPECT_EQ(m_drive.Read("RUN.LOG"), row.after);
    }
}

// Lines written while no log is open are dropped, OpenLogFile("") fails, and closing then does no
// harm. A handle count of 0 shows that no file was left open.
TEST_F(StartupTest, AClosedLogTakesNoLines) {
    WriteLogText("lost");
    EXPECT_FALSE(OpenLogFile(""));
    WriteLogText("lost");
    CloseLogFile();
    EXPECT_FALSE(m_drive.Exists("lost"));
    EXPECT_EQ(DosOpenHandleCount(), 0);
}

TEST(EndAfterFailure, PausesThreeSecondsRestoresTheCursorAndExitsWithTheStatusGiven) {
    // The fake clock moves forward by exactly 3000 ms instead of sleeping, and the status passed
    // in comes back unchanged.
    ScopedFakeClock clock;
    std::string console;
    ScopedConsoleCapture capture(console, ConsoleKind::Terminal);
    const uint64_t before = Clock().MonotonicMs();
    EXPECT_EQ(EndAfterFailure(78), 78);
    EXPECT_EQ(Clock().MonotonicMs() - before, 3000u);
    EXPECT_NE(console.find("\x1b[?25h"), std::string::npos) << "cursor made visible again";
}

} // namespace
