// corvid-bplus against corvid-sim's host side when the line or the host misbehaves: the last
// acknowledgement reaches the host before the line closes, a panic abort puts the terminal side
// back in terminal mode, a host that dies ends the transfer at once, and a "+" exchange whose
// acknowledgement is lost ends in a reported failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/bplus/ProgramRun.h"

namespace fs = std::filesystem;
using namespace program_run;

namespace {

class BPlusLineFault : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("bplus-fault-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "received");
        content = std::string(5000, 'm');
        WriteFile(dir / "mail.bin", content);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> Host(const std::string& line,
                                  const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {std::string(CORVID_BIN_DIR) + "/corvid-sim", "bhost",
                                         "--line", line, "--send",
                                         (dir / "mail.bin").string() + "=MAIL.BIN"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::vector<std::string> Terminal(const std::string& line,
                                      const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> args = {std::string(CORVID_BIN_DIR) + "/corvid-bplus", "--line",
                                         line, "--into", (dir / "received").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Host and terminal on the two ends of a socket pair; their exit statuses.
    std::pair<int, int> RunPair(const std::vector<std::string>& hostExtra,
                                const std::vector<std::string>& terminalExtra,
                                std::chrono::seconds limit = std::chrono::seconds(60)) {
        int sv[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        const pid_t host =
            Spawn(Host("fd:" + std::to_string(sv[0]), hostExtra), -1, -1, dir / "host.err", {sv[1]});
        const pid_t terminal = Spawn(Terminal("fd:" + std::to_string(sv[1]), terminalExtra), -1,
                                     -1, dir / "terminal.err", {sv[0]});
        ::close(sv[0]);
        ::close(sv[1]);
        const int terminalStatus = WaitFor(terminal, limit);
        const int hostStatus = WaitFor(host, std::chrono::seconds(30));
        return {hostStatus, terminalStatus};
    }

    fs::path dir;
    std::string content;
};

TEST_F(BPlusLineFault, LastAcknowledgementReachesTheHostBeforeTheLineCloses) {
    // The terminal's last byte of a download is its acknowledgement of "T", "C"; with --count
    // it leaves at once after it. Over a Unix socket the host used to read the DLE and then the
    // line closing in about two runs of five.
    for (int run = 0; run < 8; ++run) {
        const fs::path socket = dir / ("b" + std::to_string(run) + ".sock");
        const pid_t host =
            Spawn(Host("unix-listen:" + socket.string()), -1, -1, dir / "host.err", {});
        for (int wait = 0; wait < 250 && !fs::exists(socket); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The socket's file appears before the host listens on it: a refused connection is
        // tried again.
        int terminalStatus = -1;
        for (int attempt = 0; attempt < 50; ++attempt) {
            const pid_t terminal = Spawn(Terminal("unix:" + socket.string(), {"--count", "1"}),
                                         -1, -1, dir / "terminal.err", {});
            terminalStatus = WaitFor(terminal, std::chrono::seconds(60));
            if (ReadFile(dir / "terminal.err").find("Connection refused") == std::string::npos) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(terminalStatus, 0) << "run " << run << ": " << ReadFile(dir / "terminal.err");
        EXPECT_EQ(WaitFor(host, std::chrono::seconds(30)), 0)
            << "run " << run << ": " << ReadFile(dir / "host.err");
        EXPECT_TRUE(ReadFile(dir / "received" / "MAIL.BIN") == content) << "run " << run;
        fs::remove(dir / "received" / "MAIL.BIN");
    }
}

TEST_F(BPlusLineFault, LastAcknowledgementReachesAHostOnThePseudoTerminal) {
    // corvid-bplus makes the pseudo-terminal; the host reads its other side. Bytes written to
    // the master show on that side a moment later, so the drain must not stop at an instant
    // when they are nowhere to be counted.
    for (int run = 0; run < 6; ++run) {
        const fs::path err = dir / ("terminal" + std::to_string(run) + ".err");
        const pid_t terminal = Spawn(Terminal("pty", {"--count", "1"}), -1, -1, err, {});
        std::string slave;
        for (int wait = 0; wait < 250 && slave.empty(); ++wait) {
            const std::string text = ReadFile(err);
            const size_t at = text.find("/dev/pts/");
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                slave = text.substr(at, text.find_first_not_of("/devpts0123456789", at) - at);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_FALSE(slave.empty()) << ReadFile(err);
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0) << slave << ": " << std::strerror(errno);
        const pid_t host = Spawn(Host("stdio"), fd, fd, dir / "host.err", {});
        ::close(fd);
        EXPECT_EQ(WaitFor(host, std::chrono::seconds(60)), 0)
            << "run " << run << ": " << ReadFile(dir / "host.err");
        EXPECT_EQ(WaitFor(terminal, std::chrono::seconds(30)), 0) << "run " << run;
        EXPECT_TRUE(ReadFile(dir / "received" / "MAIL.BIN") == content) << "run " << run;
        fs::remove(dir / "received" / "MAIL.BIN");
    }
}

TEST_F(BPlusLineFault, PanicAbortReturnsToTerminalMode) {
    const auto [hostStatus, terminalStatus] = RunPair({"--fault", "panic=2"}, {"--idle", "30"});
    const std::string hostErr = ReadFile(dir / "host.err");
    const std::string terminalErr = ReadFile(dir / "terminal.err");
    EXPECT_NE(hostErr.find("the terminal answered ENQ"), std::string::npos) << hostErr;
    EXPECT_EQ(hostStatus, 1) << "the host broke the transfer off";
    EXPECT_EQ(terminalStatus, 1);
    EXPECT_NE(terminalErr.find("receive MAIL.BIN: FAILED (status 19983: failure packet received, "
                               "or sending failed; the host broke the transfer off)"),
              std::string::npos)
        << terminalErr;
    EXPECT_NE(terminalErr.find("1 transfer, 0 completed, 1 failed"), std::string::npos)
        << terminalErr;
}

TEST_F(BPlusLineFault, HostThatDiesEndsTheTransferAtOnce) {
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The host falls silent before its second data packet (its fifth packet, after the "+",
    // the request, the file information and the first data) and is killed there.
    const pid_t host = Spawn(Host("fd:" + std::to_string(sv[0]), {"--fault", "stall=5:60000"}),
                             -1, -1, dir / "host.err", {sv[1]});
    const pid_t terminal = Spawn(Terminal("fd:" + std::to_string(sv[1]), {"--idle", "120"}), -1,
                                 -1, dir / "terminal.err", {sv[0]});
    ::close(sv[0]);
    ::close(sv[1]);
    const fs::path received = dir / "received" / "MAIL.BIN";
    for (int wait = 0; wait < 1000 && !(fs::exists(received) && fs::file_size(received) > 0);
         ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(fs::file_size(received), 0u) << ReadFile(dir / "terminal.err");
    ::kill(host, SIGKILL);
    WaitFor(host, std::chrono::seconds(5));
    // A closed line is a lost carrier: no waiting out ten 30-second time-outs.
    EXPECT_EQ(WaitFor(terminal, std::chrono::seconds(15)), 1);
    const std::string err = ReadFile(dir / "terminal.err");
    EXPECT_NE(err.find("receive MAIL.BIN: FAILED (status 19990: receiving a packet failed; the "
                       "line closed)"),
              std::string::npos)
        << err;
}

TEST_F(BPlusLineFault, LostAcknowledgementOfOurPlusPacketIsReported) {
    // The host drops its first acknowledgement, the one of the terminal's "+" packet, and then
    // waits and asks with ENQ: the terminal gives up within its retry limit and says so.
    const auto [hostStatus, terminalStatus] =
        RunPair({"--fault", "drop-ack=1", "--byte-wait", "500"}, {"--idle", "60"});
    EXPECT_EQ(hostStatus, 1);
    EXPECT_EQ(terminalStatus, 1);
    const std::string err = ReadFile(dir / "terminal.err");
    EXPECT_NE(err.find("FAILED (status 19983"), std::string::npos) << err;
}

TEST_F(BPlusLineFault, FailurePacketFromTheHostIsShownWithItsText) {
    const auto [hostStatus, terminalStatus] =
        RunPair({"--fault", "fail=1:EHost disk\x1b[2J full"}, {"--count", "1"});
    EXPECT_EQ(hostStatus, 1);
    EXPECT_EQ(terminalStatus, 1);
    const std::string err = ReadFile(dir / "terminal.err");
    EXPECT_NE(err.find("receive MAIL.BIN: FAILED (status 19983: failure packet received, or "
                       "sending failed; the host's failure E \"Host disk [2J full\")"),
              std::string::npos)
        << err;
}

} // namespace
