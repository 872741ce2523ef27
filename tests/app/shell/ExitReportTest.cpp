// The crash report: what it writes and where, and a program made to fail on purpose in a child
// process, whose exit code is the run-time error number and whose folders are written whole.
#include "app/ExitReport.h"
#include "app/SessionPhase.h"
#include "app/Startup.h"
#include "folder/LineStore.h"
#include "folder/MessageFolder.h"
#include "hostinfo/HostInfo.h"
#include "platform/clock/Clock.h"
#include "platform/dos/Dos.h"
#include "platform/terminal/Console.h"
#include "session/Engine.h"
#include "session/MciOutgoing.h"
#include "tests/app/shell/ShellFixture.h"
#include "util/DatePicture.h"
#include "util/FileHelpers.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Expects six lines: two blank, the notice, the error line, the request to write it down, and the
// banner.
TEST(CrashReport, LinesNameTheErrorAndWhereItHappened) {
    struct Case {
        const char* label;
        int error;
        CodeAddress where;
        std::string errorLine;
    } cases[] = {
        {"general protection fault",
         ErrGeneralProtection,
         {0x0001, 0xABCD},
         "Error number 216 at 0001:ABCD."},
        {"division by zero at the load address",
         ErrDivisionByZero,
         {0, 0},
         "Error number 200 at 0000:0000."},
        {"unhandled exception, high address",
         ErrUnhandledException,
         {0xFFFF, 0x00F0},
         "Error number 217 at FFFF:00F0."},
    };
    // Each half of the address is four upper-case hex digits, zero padded: {0x0001, 0xABCD} gives
    // "0001:ABCD" and {0, 0} gives "0000:0000".
    for (const Case& c : cases) {
        const std::vector<std::string> lines = CrashReportLines(c.error, c.where);
        ASSERT_EQ(lines.size(), 6u) << c.label;
        EXPECT_EQ(lines[0], "") << c.label;
        EXPECT_EQ(lines[1], "") << c.label;
        EXPECT_EQ(lines[2], "A critical error has occurred in Corvid.") << c.label;
        EXPECT_EQ(lines[3], c.errorLine) << c.label;
        EXPECT_EQ(lines[4], "Write this information down and report to Halvard Software.")
            << c.label;
        EXPECT_EQ(lines[5], Banner) << c.label;
    }
}

TEST(CrashReport, FatalSignalsHaveTheirRunTimeErrorNumbers) {
    struct Case {
        const char* label;
        int signalNumber;
        int error;
    } cases[] = {
        {"division by zero", SIGFPE, ErrDivisionByZero},
        {"bad memory access", SIGSEGV, ErrGeneralProtection},
        {"bus error", SIGBUS, ErrGeneralProtection},
        {"illegal instruction", SIGILL, ErrGeneralProtection},
        {"heap check of the C library", SIGABRT, ErrInvalidPointer},
        {"not a failure", SIGUSR1, 0},
    };
    // A signal that is not a failure, such as SIGUSR1, maps to 0.
    for (const Case& c : cases) {
        EXPECT_EQ(RunTimeErrorOfSignal(c.signalNumber), c.error) << c.label;
    }
}

// Combining segment and offset as (segment << 16) | offset gives a linear distance; a point
// 0x10010 bytes further on must come out 0x10010 further, crossing into the next segment.
TEST(CrashReport, AddressesCountFromTheLoadAddress) {
    const CodeAddress here = CodeAddressOf(reinterpret_cast<const void*>(&CodeAddressOf));
    const CodeAddress later =
        CodeAddressOf(reinterpret_cast<const char*>(&CodeAddressOf) + 0x10010);
    const uint32_t distance = ((uint32_t(later.segment) << 16) | later.offset) -
                              ((uint32_t(here.segment) << 16) | here.offset);
    EXPECT_EQ(distance, 0x10010u);
    // A null pointer lies below the load address and is clamped to 0000:0000 rather than wrapping.
    EXPECT_EQ(CodeAddressOf(nullptr).segment, 0) << "below the load address: 0000:0000";
    EXPECT_EQ(CodeAddressOf(nullptr).offset, 0);
}

TEST(CrashReport, WrittenFromTheBottomRowInWhiteOnRed) {
    std::string expectedStart;
    {
        // The first capture records only the cursor move to column 1 of the bottom row and the
        // attribute change, for comparison with the report's opening bytes.
        ScopedConsoleCapture capture(expectedStart, ConsoleKind::Terminal);
        FullScreenWindow();
        GotoXY(1, ScreenRows());
        SetTextAttribute(CrashAttribute);
    }
    std::string written;
    {
        ScopedConsoleCapture capture(written, ConsoleKind::Terminal);
        WriteCrashReport(ErrGeneralProtection, {0x0002, 0x0010});
        // Restored inside the capture so the terminal is not left in the report's colours after
        // the test.
        SetTextAttribute(NormalAttribute);
    }
    ASSERT_FALSE(expectedStart.empty());
    EXPECT_EQ(written.substr(0, expectedStart.size()), expectedStart)
        << "bottom row, first column, attribute 4F before any text";
    const size_t first = written.find("A critical error");
    const size_t second = written.find("Error number 216 at 0002:0010.");
    const size_t third = written.find("Halvard Software.");
    const size_t banner = written.rfind(Banner);
    // The four parts must appear after the opening bytes and in report order; find gives npos for
    // a missing part, which fails these comparisons.
    EXPECT_LT(expectedStart.size(), first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, banner);
}

// What a child made to fail wrote and how it ended.
struct ChildEnd {
    // Stays false when the pipe could not be made or the child was killed by a signal instead of
    // exiting.
    bool exited = false;
    int exitCode = -1;
    std::string out;
};

// Runs body in a child process with standard output to a pipe and no keyboard; the child must
// not return from body.
ChildEnd RunFailingChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) {
        // Without a pipe no child is started; the default ChildEnd makes the caller's exit checks
        // fail.
        return {};
    }
    // Flushing first keeps output buffered in the parent from being written a second time by the
    // child.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        const int nothing = open("/dev/null", O_RDONLY);
        // Standard input from /dev/null, so a handler waiting for a key gets end of file instead
        // of blocking.
        dup2(nothing, STDIN_FILENO);
        // Nothing may catch what the body throws: an exception escaping here ends the program.
        [&]() noexcept { body(); }();
        // _exit skips atexit handlers and stdio flushing, so exit code 1 means only that body
        // returned.
        _exit(1); // the failure did not end the program
    }
    // The parent closes its write end so read reports end of file once the child has exited.
    close(fds[1]);
    ChildEnd end;
    char buffer[512];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof buffer)) > 0) {
        end.out.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    int status = 0;
    // Reaped only after the pipe is drained, so a child that fills the pipe buffer cannot block
    // forever.
    waitpid(child, &status, 0);
    end.exited = WIFEXITED(status);
    // A child that dies on a signal gets -1, so the report's handler must end the process with a
    // normal exit.
    end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
    return end;
}

// Used only to show the folder's raw bytes when a count check fails.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A real protection fault: a store into a page the program may not touch.
[[gnu::noinline]] void WriteToProtectedPage() {
    // A PROT_NONE page faults on any access; if mmap fails the function just returns and the child
    // ends with code 1.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
        *static_cast<volatile int*>(page) = 1;
    }
}

[[gnu::noinline]] void ThrowUncaught() {
    // Thrown out of the noexcept lambda in RunFailingChild, this ends the program through
    // std::terminate.
    throw std::runtime_error("nobody catches this");
}

TEST(CrashReport, AFailingProgramReportsClosesItsFoldersAndExitsWithTheNumber) {
    struct Case {
        const char* label;
        std::function<void()> fail;
        int exitCode;
    } cases[] = {
        {"store into a protected page", WriteToProtectedPage, ErrGeneralProtection},
        {"division fault", [] { raise(SIGFPE); }, ErrDivisionByZero},
        {"uncaught exception", ThrowUncaught, ErrUnhandledException},
        {"heap check abort", [] { std::abort(); }, ErrInvalidPointer},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh temporary drive, so folders from one child cannot satisfy the
        // next case's checks.
        TempDrive drive;
        // Set up in the parent before the fork so the child inherits it and the parent can reopen
        // the folders afterwards.
        InitFileHelpers();
        InitDatePictures();
        InstallDefaultLineStore();
        const ChildEnd end = RunFailingChild([&] {
            // Static so the clock outlives this lambda's frame while installed.
            static FakeClock clock; // the 5-second pause takes no real time
            InstallClock(&clock);
            // The packet id names the folders, CRASH.IN and CRASH.OUT below.
            Parameters().HostInfo.PacketId = "CRASH";
            SessionPhase().InFolder = OpenFolder(InFolderName(), WhenEmpty::Erase);
            SessionPhase().OutFolder = OpenFolder(OutFolderName(), WhenEmpty::Erase);
            // Exit codes 2 and 3 mark a failed setup, apart from the run-time error numbers the
            // cases expect.
            if (!SessionPhase().InFolder || !SessionPhase().OutFolder) {
                _exit(2);
            }
            FolderMessage received;
            received.Header.BBS = "CIS";
            received.Header.From = "Ann";
            received.Header.Subject = "kept after the crash";
            received.AddLine("Received before the failure.");
            if (!SessionPhase().InFolder->AddMessage(received, 0, AttachmentCopy::Keep)) {
                _exit(3);
            }
            // Installed last so a setup failure exits plainly without a report.
            InstallExitReport();
            c.fail();
        });
        EXPECT_TRUE(end.exited) << c.label;
        EXPECT_EQ(end.exitCode, c.exitCode) << c.label << "\n" << end.out;
        const std::vector<std::string> expected =
            CrashReportLines(c.exitCode, {}); // the address differs; compare the rest
        // Matched only up to " at ", since the fault address differs from run to run.
        EXPECT_NE(end.out.find("\n\nA critical error has occurred in Corvid.\nError number " +
                               std::to_string(c.exitCode) + " at "),
                  std::string::npos)
            << c.label << "\n"
            << end.out;
        EXPECT_NE(end.out.find(".\nWrite this information down and report to Halvard "
                               "Software.\n" +
                               expected[5] + "\n"),
                  std::string::npos)
            << c.label << "\n"
            << end.out;

        // The incoming folder was written whole; the empty outgoing one is gone.
        MessageFolderPtr reopened = OpenFolder("CRASH.IN", WhenEmpty::Keep);
        ASSERT_NE(reopened, nullptr) << c.label;
        // On failure this shows the folder file's raw contents to help diagnose a partial write.
        ASSERT_EQ(reopened->Count, 1) << c.label << "\n" << ReadAll(drive.Root() / "CRASH.IN");
        MessageHeader header;
        reopened->ReadHeader(0, header);
        EXPECT_EQ(header.Subject, "kept after the crash") << c.label;
        // The folder is released before the check on CRASH.OUT.
        reopened.reset();
        EXPECT_FALSE(std::filesystem::exists(drive.Root() / "CRASH.OUT")) << c.label;
    }
}

// A crash before the log-off leaves the outgoing folder's rewrite to the report's shutdown; when
// that fails, the sent message that stays to go again is said below the report.
TEST(CrashReport, SaysWhichSentMessagesStayWhenTheOutgoingFolderCannotBeRewritten) {
    TempDrive drive;
    InitFileHelpers();
    InitDatePictures();
    InstallDefaultLineStore();
    const ChildEnd end = RunFailingChild([&] {
        static FakeClock clock;
        InstallClock(&clock);
        Parameters().HostInfo.PacketId = "CRASH";
        SessionPhase().OutFolder = OpenFolder(OutFolderName(), WhenEmpty::Erase);
        if (!SessionPhase().OutFolder) {
            _exit(2);
        }
        for (const char* to : {"Ann", "Bob"}) {
            FolderMessage outgoing;
            outgoing.Header.BBS = "MCIMAIL";
            outgoing.Header.To = to;
            outgoing.AddLine("to go");
            if (!SessionPhase().OutFolder->AddMessage(outgoing, 0, AttachmentCopy::Keep)) {
                _exit(3);
            }
        }
        // Sent, and the sent journal could not take it.
        SessionPhase().OutFolder->DeleteMessage(0, AttachmentErase::Keep);
        Session().SentCount = 1;
        Session().SentUnrecorded = 1;
        // A read-only outgoing folder makes the shutdown's rewrite fail, which is the case under
        // test.
        if (DosSetAttributes(OutFolderName(), FaReadOnly) != DosOk) {
            _exit(4);
        }
        InstallExitReport();
        raise(SIGFPE);
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.exitCode, ErrDivisionByZero) << end.out;
    const size_t report = end.out.find("A critical error");
    // The notice must come after the report's opening line; a missing notice fails the ASSERT
    // first.
    const size_t kept = end.out.find(MciSentButKeptStatus(1));
    ASSERT_NE(kept, std::string::npos) << end.out;
    EXPECT_LT(report, kept) << "below the report";

    // The attribute is cleared so the parent can open the folder again.
    DosSetAttributes("CRASH.OUT", 0);
    MessageFolderPtr reopened = OpenFolder("CRASH.OUT", WhenEmpty::Keep);
    ASSERT_NE(reopened, nullptr);
    // Both messages remain, because the rewrite that would have dropped the sent one failed.
    EXPECT_EQ(reopened->Count, 2) << "the sent message is still there, to go again";
}

} // namespace
