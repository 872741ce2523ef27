// CORVID and the terminal programs people run on the same line, the real minicom and picocom,
// each way round: whoever holds the device first keeps it, and the other is refused, CORVID with
// the holder named. The device is a pseudo-terminal; the programs run on a terminal of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/line/LineSerial.h"

namespace fs = std::filesystem;

namespace {

bool Installed(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

// A program on a terminal of its own; its output is read as it comes so that it never blocks.
class TerminalProgram {
  public:
    explicit TerminalProgram(const std::vector<std::string>& argv) {
        m_pid = forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            setenv("TERM", "vt100", 1);
            std::vector<char*> args;
            for (const std::string& arg : argv) {
                args.push_back(const_cast<char*>(arg.c_str()));
            }
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~TerminalProgram() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_master >= 0) {
            close(m_master);
        }
    }
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    pid_t Pid() const { return m_pid; }
    const std::string& Output() {
        Drain(0);
        return m_output;
    }
    // Waits until ready() holds (true) or the program ends or 20 seconds pass (false).
    bool WaitUntil(const std::function<bool()>& ready) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            if (ready()) {
                return true;
            }
            Drain(20);
            if (Ended()) {
                return ready();
            }
        }
        return false;
    }
    // The exit code once it has ended on its own within 20 seconds; -1 otherwise.
    int ExitCode() {
        WaitUntil([this] { return Ended(); });
        return m_ended && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    void Kill() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &m_status, 0);
        m_ended = true;
    }

  private:
    bool Ended() {
        if (!m_ended && waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_ended = true;
        }
        return m_ended;
    }
    void Drain(int waitMs) {
        pollfd look{m_master, POLLIN, 0};
        while (poll(&look, 1, waitMs) == 1 && (look.revents & POLLIN)) {
            char chunk[512];
            const ssize_t got = read(m_master, chunk, sizeof chunk);
            if (got <= 0) {
                return;
            }
            m_output.append(chunk, static_cast<size_t>(got));
            waitMs = 0;
        }
    }

    pid_t m_pid = -1;
    int m_master = -1;
    int m_status = 0;
    bool m_ended = false;
    std::string m_output;
};

bool HoldsFlock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("FLOCK") != std::string::npos &&
            line.find(" " + std::to_string(pid) + " ") != std::string::npos) {
            return true;
        }
    }
    return false;
}

class TerminalProgramLock : public ::testing::Test {
  protected:
    void SetUp() override {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        m_device = ptsname(m_master);
        // minicom's name for the device: the path below /dev with "/" as "_".
        std::string name = m_device.substr(std::string("/dev/").size());
        std::replace(name.begin(), name.end(), '/', '_');
        m_minicomLock = UucpLockDirectories.front() + "/LCK.." + name;
    }
    void TearDown() override {
        close(m_master);
        // A killed minicom leaves its lock file behind.
        fs::remove(m_minicomLock);
    }

    int m_master = -1;
    std::string m_device;
    std::string m_minicomLock;
};

// Who holds the device first, how it marks it, and what CORVID, coming second, is told.
struct FirstHolder {
    const char* program;
    std::vector<std::string> arguments; // the device path is added last
    const char* marks;                  // "lock file" or "flock"
};

TEST_F(TerminalProgramLock, ATerminalProgramHoldingTheDeviceKeepsItAndIsNamed) {
    const FirstHolder holders[] = {
        {"minicom", {"minicom", "-D"}, "lock file"},
        {"picocom", {"picocom", "--quiet"}, "flock"},
    };
    for (const FirstHolder& h : holders) {
        if (!Installed(h.program)) {
            ADD_FAILURE() << h.program << " is not installed (Debian package " << h.program << ")";
            continue;
        }
        std::vector<std::string> argv = h.arguments;
        argv.push_back(m_device);
        TerminalProgram holder(argv);
        const bool marked = holder.WaitUntil([&] {
            return std::string(h.marks) == "flock" ? HoldsFlock(holder.Pid())
                                                   : fs::exists(m_minicomLock);
        });
        ASSERT_TRUE(marked) << h.program << ": " << holder.Output();

        std::string error;
        EXPECT_EQ(OpenLineEndpoint(m_device, error), nullptr) << h.program;
        const std::string named = std::string(h.program) + " (pid " +
                                  std::to_string(holder.Pid()) + ")";
        const std::string how = std::string(h.marks) == "flock"
                                    ? "(it holds the device locked)"
                                    : "(lock file " + m_minicomLock + ")";
        EXPECT_EQ(error, m_device + ": in use by " + named + " " + how) << h.program;

        // Killed, it leaves a stale lock file (minicom) or none (the flock goes with it).
        holder.Kill();
        auto after = OpenLineEndpoint(m_device, error);
        EXPECT_NE(after, nullptr) << h.program << ": " << error;
    }
}

// CORVID holds the device; the program coming second gives up with its own message.
struct SecondProgram {
    const char* program;
    std::vector<std::string> arguments;
    const char* says;
};

TEST_F(TerminalProgramLock, ATerminalProgramComingSecondIsRefused) {
    const SecondProgram seconds[] = {
        {"minicom", {"minicom", "-D"}, "is locked"},
        {"picocom", {"picocom", "--quiet"}, "cannot lock"},
    };
    std::string error;
    auto line = OpenLineEndpoint(m_device, error);
    ASSERT_NE(line, nullptr) << error;
    for (const SecondProgram& s : seconds) {
        if (!Installed(s.program)) {
            ADD_FAILURE() << s.program << " is not installed (Debian package " << s.program << ")";
            continue;
        }
        std::vector<std::string> argv = s.arguments;
        argv.push_back(m_device);
        TerminalProgram second(argv);
        EXPECT_EQ(second.ExitCode(), 1) << s.program << ": " << second.Output();
        EXPECT_NE(second.Output().find(s.says), std::string::npos)
            << s.program << ": " << second.Output();
    }
}

} // namespace
