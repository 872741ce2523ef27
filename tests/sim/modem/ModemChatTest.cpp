// corvid-sim modem on a pseudo-terminal, dialled by the real chat(8) as a mail run's connect
// command dials it: its result codes end chat as chat's manual says, the service answers after
// CONNECT, and the terminal letting go of the line ends the call.
#include "sim/SimModem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

const char Chat[] = "/usr/sbin/chat";

// The modem run in a child of the test, its device read from its standard output.
class ModemChild {
  public:
    ModemChild(std::vector<std::string> arguments, const std::filesystem::path& errors) {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            ::close(out[0]);
            std::vector<char*> argv;
            for (std::string& word : arguments) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            ::_exit(RunModemSimulator(static_cast<int>(arguments.size()), argv.data()));
        }
        ::close(out[1]);
        // The device's path, one line, once the modem listens.
        char byte = 0;
        pollfd wait = {out[0], POLLIN, 0};
        while (::poll(&wait, 1, 5000) == 1 && ::read(out[0], &byte, 1) == 1 && byte != '\n') {
            m_device += byte;
        }
        ::close(out[0]);
    }
    ~ModemChild() {
        if (m_pid > 0) {
            KillChild(m_pid);
        }
    }
    ModemChild(const ModemChild&) = delete;
    ModemChild& operator=(const ModemChild&) = delete;

    const std::string& Device() const { return m_device; }
    // The modem's exit code once it ends, stopped with SIGTERM first when asked; -1 when it had
    // to be killed.
    int End(bool stop) {
        if (stop) {
            ::kill(m_pid, SIGTERM);
        }
        const ChildEnd end = WaitChild(m_pid, 10s);
        m_pid = -1;
        return end.exited ? end.exitCode : -1;
    }

  private:
    pid_t m_pid = -1;
    std::string m_device;
};

// chat on the device as its standard input and output, the line let go when it ends: its
// exit code.
int RunChat(const std::string& device, const std::string& prompt,
            const std::filesystem::path& log) {
    const int line = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ChildSetup setup;
    setup.in = line;
    setup.out = line;
    setup.err = err;
    const pid_t pid = StartChild({Chat, "-s", "-v", "-t", "5", "ABORT", "BUSY", "ABORT",
                                  "NO CARRIER", "", "ATZ", "OK", "ATDT555", "CONNECT", "", prompt},
                                 setup);
    ::close(line);
    ::close(err);
    const ChildEnd end = WaitChild(pid, 30s);
    return end.exited ? end.exitCode : -1;
}

// What the device gives until text has come, or a few seconds have passed.
std::string ReadUntil(int fd, const std::string& text) {
    std::string got;
    char buffer[256];
    pollfd wait = {fd, POLLIN, 0};
    while (got.find(text) == std::string::npos && ::poll(&wait, 1, 5000) == 1) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        got.append(buffer, static_cast<size_t>(count));
    }
    return got;
}

TEST(ModemChat, SpeedZeroOnTheLineHangsUp) {
    // The POSIX hang-up: a program that keeps the line open drops DTR by setting its speed to 0.
    ScratchFolder scratch;
    ModemChild modem({"--line", "pty", "--calls", "1", "--then", "mci"}, scratch / "modem.err");
    ASSERT_FALSE(modem.Device().empty()) << ReadFile(scratch / "modem.err");
    const int line = ::open(modem.Device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    ASSERT_EQ(::write(line, "ATDT555\r", 8), 8);
    EXPECT_NE(ReadUntil(line, "CONNECT 19200\r\n").find("CONNECT 19200\r\n"), std::string::npos);
    termios mode{};
    ASSERT_EQ(::tcgetattr(line, &mode), 0);
    ::cfsetospeed(&mode, B0);
    ::cfsetispeed(&mode, B0);
    ASSERT_EQ(::tcsetattr(line, TCSANOW, &mode), 0);
    // The call over, the modem ends after its one call while the line is still open here.
    EXPECT_EQ(modem.End(false), 0) << ReadFile(scratch / "modem.err");
    ::close(line);
}

// Waits until the file holds text, a few seconds at most.
bool WaitForText(const std::filesystem::path& file, const std::string& text) {
    for (int look = 0; look < 500; ++look) {
        if (ReadFile(file).find(text) != std::string::npos) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

TEST(ModemChat, ResultsNobodyReadDoNotGreetTheNextTerminal) {
    // A program that ends without reading the modem's last words (chat leaves the rest of a
    // line after the text it waited for) must not hand them to the next program on the line.
    ScratchFolder scratch;
    ModemChild modem({"--line", "pty", "--busy", "5", "--trace", "--then", "mci"},
                     scratch / "modem.err");
    ASSERT_FALSE(modem.Device().empty()) << ReadFile(scratch / "modem.err");
    int line = ::open(modem.Device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::write(line, "ATE0\rATDT5\r", 11), 11);
    ASSERT_TRUE(WaitForText(scratch / "modem.err", "result BUSY"));
    ::close(line);
    ASSERT_TRUE(WaitForText(scratch / "modem.err", "DTR dropped"));

    line = ::open(modem.Device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(::write(line, "AT\r", 3), 3);
    EXPECT_EQ(ReadUntil(line, "OK\r\n"), "\r\nOK\r\n");
    ::close(line);
    EXPECT_EQ(modem.End(true), 0);
}

TEST(ModemChat, ChatDialsTheModemAndEndsAsItsResultsSay) {
    if (::access(Chat, X_OK) != 0) {
        GTEST_SKIP() << Chat << " is missing (package ppp)";
    }
    // chat's exit codes: 0 the script ran through, 4 the first ABORT string (BUSY) came, 5 the
    // second (NO CARRIER).
    struct Row {
        const char* label;
        std::string then;
        std::vector<std::string> options;
        std::vector<int> chatCodes; // one chat run after another
    };
    const Row rows[] = {
        {"mci answers after CONNECT; the call ends when chat lets go", "mci", {"--calls", "1"}, {0}},
        {"cis answers after CONNECT", "cis", {"--calls", "1"}, {0}},
        {"a busy number", "mci", {"--busy", "555"}, {4}},
        {"no carrier on every try", "mci", {"--no-carrier", "555"}, {5, 5}},
        {"busy, then a connect on the retry", "mci", {"--busy-first", "1"}, {4, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchFolder scratch;
        std::vector<std::string> arguments = {"--line", "pty", "--then", row.then};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        ModemChild modem(arguments, scratch / "modem.err");
        ASSERT_FALSE(modem.Device().empty()) << ReadFile(scratch / "modem.err");
        const std::string prompt = row.then == "mci" ? "name:" : "Host Name:";
        std::vector<int> codes;
        for (size_t run = 0; run < row.chatCodes.size(); ++run) {
            codes.push_back(RunChat(modem.Device(), prompt, scratch / "chat.log"));
        }
        EXPECT_EQ(codes, row.chatCodes) << ReadFile(scratch / "chat.log");
        // With --calls 1 the modem ends by itself once the call is over.
        const bool endsByItself = row.options.front() == "--calls";
        EXPECT_EQ(modem.End(!endsByItself), 0) << ReadFile(scratch / "modem.err");
    }
}

} // namespace
