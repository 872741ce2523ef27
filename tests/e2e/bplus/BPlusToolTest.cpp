// corvid-bplus run as a program against corvid-sim's host side, over a socket pair and over a
// pseudo-terminal: a download and an upload, byte-identical, with the summary and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/bplus/ProgramRun.h"

namespace fs = std::filesystem;
using namespace program_run;

namespace {

// Each test gets its own temp directory, named by process id and test name. It holds the host's
// file, the upload and both receiving folders.
class BPlusTool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("bplus-tool-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left behind under the same name before the folders are made.
        fs::remove_all(dir);
        for (const char* sub : {"host", "received", "hostin"}) {
            fs::create_directories(dir / sub);
        }
        // The fixed seed makes the 200000-byte download the same on every run, and that size is
        // the figure the summary check looks for.
        std::mt19937 random(42);
        download.resize(200000);
        for (auto& c : download) {
            c = static_cast<char>(random() & 0xFF);
        }
        // The CR LF pairs must cross untranslated. The size is 9 + 2 + 7 + 2 + 3000 = 3020 bytes,
        // which the summary must report as sent.
        upload = "An upload\r\nof text\r\n" + std::string(3000, 'u');
        WriteFile(dir / "host" / "mail.bin", download);
        WriteFile(dir / "reply.txt", upload);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Arguments for bhost: it offers mail.bin as MAIL.BIN and accepts REPLY.TXT into hostin. Index
    // 7 is the name after --receive, and RefusedUploadFailsTheRun overwrites it.
    std::vector<std::string> HostArgs(const std::string& line) const {
        return {std::string(CORVID_BIN_DIR) + "/corvid-sim",
                "bhost",
                "--line",
                line,
                "--send",
                (dir / "host" / "mail.bin").string() + "=MAIL.BIN",
                "--receive",
                "REPLY.TXT",
                "--into",
                (dir / "hostin").string()};
    }
    // Arguments for corvid-bplus: it receives into received, expects two transfers, and has
    // reply.txt as the one file it may upload. Index 6 is the value after --count.
    std::vector<std::string> TerminalArgs(const std::string& line,
                                          const std::string& extra = "") const {
        std::vector<std::string> args = {std::string(CORVID_BIN_DIR) + "/corvid-bplus",
                                         "--line",
                                         line,
                                         "--into",
                                         (dir / "received").string(),
                                         "--count",
                                         "2",
                                         "--idle",
                                         "20",
                                         (dir / "reply.txt").string()};
        if (!extra.empty()) {
            args.push_back(extra);
        }
        return args;
    }

    // Both programs must exit 0, both files must match byte for byte, and the terminal's standard
    // error must hold the whole summary line with its counts.
    void ExpectBothFilesAndSummary(int terminalStatus, int hostStatus) {
        EXPECT_EQ(hostStatus, 0);
        EXPECT_EQ(terminalStatus, 0);
        EXPECT_TRUE(ReadFile(dir / "received" / "MAIL.BIN") == download) << "download differs";
        EXPECT_TRUE(ReadFile(dir / "hostin" / "REPLY.TXT") == upload) << "upload differs";
        const std::string err = ReadFile(dir / "terminal.err");
        EXPECT_NE(err.find("corvid-bplus: 2 transfers, 2 completed, 0 failed, 200000 bytes "
                           "received, " +
                           std::to_string(upload.size()) + " bytes sent\n"),
                  std::string::npos)
            << err;
    }

    fs::path dir;
    std::string download;
    std::string upload;
};

TEST_F(BPlusTool, OverASocketPair) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Each child closes the other program's end, so each end stays open only in its own program.
    // Once the parent drops its copies, an exit shows the peer the end of the stream.
    const pid_t host =
        Spawn(HostArgs("fd:" + std::to_string(sv[0])), -1, -1, dir / "host.err", {sv[1]});
    const pid_t terminal =
        Spawn(TerminalArgs("fd:" + std::to_string(sv[1])), -1, -1, dir / "terminal.err", {sv[0]});
    ::close(sv[0]);
    ::close(sv[1]);
    // The terminal gets the long limit; the host is awaited only after that, with at most 30 s
    // more.
    const int terminalStatus = WaitFor(terminal, std::chrono::seconds(120));
    const int hostStatus = WaitFor(host, std::chrono::seconds(30));
    ExpectBothFilesAndSummary(terminalStatus, hostStatus);
}

TEST_F(BPlusTool, OverAPseudoTerminal) {
    // corvid-bplus runs on a terminal as its standard input and output, the host on the
    // master side.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slavePath = ::ptsname(master);
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // A serial line passes bytes untouched from the first one on.
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);

    const pid_t terminal =
        Spawn(TerminalArgs("stdio"), slave, slave, dir / "terminal.err", {master, slave});
    const pid_t host =
        Spawn(HostArgs("fd:" + std::to_string(master)), -1, -1, dir / "host.err", {slave});
    const int terminalStatus = WaitFor(terminal, std::chrono::seconds(120));
    const int hostStatus = WaitFor(host, std::chrono::seconds(30));
    ::close(slave);
    ::close(master);
    ExpectBothFilesAndSummary(terminalStatus, hostStatus);
}

TEST_F(BPlusTool, RefusedUploadFailsTheRun) {
    // The host asks for a file that was not named: the run fails, the download still lands.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::vector<std::string> hostArgs = HostArgs("fd:" + std::to_string(sv[0]));
    // Replaces REPLY.TXT after --receive, so the host asks for a name the terminal was never
    // given. Both programs then exit 1, yet the download still arrives whole.
    hostArgs[7] = "SECRET.TXT";
    std::vector<std::string> terminalArgs = TerminalArgs("fd:" + std::to_string(sv[1]));
    const pid_t host = Spawn(hostArgs, -1, -1, dir / "host.err", {sv[1]});
    const pid_t terminal = Spawn(terminalArgs, -1, -1, dir / "terminal.err", {sv[0]});
    ::close(sv[0]);
    ::close(sv[1]);
    EXPECT_EQ(WaitFor(terminal, std::chrono::seconds(120)), 1);
    EXPECT_EQ(WaitFor(host, std::chrono::seconds(30)), 1);
    EXPECT_TRUE(ReadFile(dir / "received" / "MAIL.BIN") == download);
    EXPECT_FALSE(fs::exists(dir / "hostin" / "SECRET.TXT"));
    const std::string err = ReadFile(dir / "terminal.err");
    // The refused upload is the run's one failure.
    EXPECT_NE(err.find("2 transfers, 1 completed, 1 failed"), std::string::npos) << err;
}

TEST_F(BPlusTool, DownloadGivenUpCountsThePartKept) {
    // The second data packet arrives damaged eleven times: corvid-bplus gives up, takes the
    // host's failure packet within the session, and its summary counts the 1024 bytes kept.
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // With no --receive, only the download is offered, which matches the --count of 1 set below.
    std::vector<std::string> hostArgs = {std::string(CORVID_BIN_DIR) + "/corvid-sim",
                                         "bhost",
                                         "--line",
                                         "fd:" + std::to_string(sv[0]),
                                         "--send",
                                         (dir / "host" / "mail.bin").string() + "=MAIL.BIN",
                                         "--window",
                                         "0",
                                         "--byte-wait",
                                         "2000",
                                         "--stay",
                                         "0"};
    // nth runs from 5 through 15, which gives eleven corrupt-packet faults, one for each damaged
    // arrival.
    for (int nth = 5; nth < 16; ++nth) {
        hostArgs.push_back("--fault");
        hostArgs.push_back("corrupt-packet=" + std::to_string(nth));
    }
    std::vector<std::string> terminalArgs = TerminalArgs("fd:" + std::to_string(sv[1]));
    // Only the one download is expected.
    terminalArgs[6] = "1"; // --count
    const pid_t host = Spawn(hostArgs, -1, -1, dir / "host.err", {sv[1]});
    const pid_t terminal = Spawn(terminalArgs, -1, -1, dir / "terminal.err", {sv[0]});
    ::close(sv[0]);
    ::close(sv[1]);
    EXPECT_EQ(WaitFor(terminal, std::chrono::seconds(120)), 1);
    EXPECT_EQ(WaitFor(host, std::chrono::seconds(30)), 1);
    // Only the first 1024 bytes, taken before the damaged packet, remain in MAIL.BIN.
    EXPECT_TRUE(ReadFile(dir / "received" / "MAIL.BIN") == download.substr(0, 1024));
    const std::string err = ReadFile(dir / "terminal.err");
    EXPECT_NE(err.find("the host's failure E \"Transfer abandoned\""), std::string::npos) << err;
    EXPECT_NE(err.find("1 transfer, 0 completed, 1 failed, 1024 bytes received"),
              std::string::npos)
        << err;
}

} // namespace
