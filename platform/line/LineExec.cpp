#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/line/Line.h"
#include "platform/line/LineFd.h"

namespace {

// A child process (sh -c COMMAND) whose standard input and output are one end of a socket pair:
// it runs while the carrier is up, and dropping DTR hangs it up.
class ExecLineEndpoint : public FdLineEndpoint {
  public:
    ExecLineEndpoint(int fd, pid_t child, const std::string& command)
        : FdLineEndpoint(fd, "exec:" + command, DtrDrop::HangsUp), m_child(child) {}
    ~ExecLineEndpoint() override {
        FdLineEndpoint::HangUp();
        Reap();
    }
    ExecLineEndpoint(const ExecLineEndpoint&) = delete;
    ExecLineEndpoint& operator=(const ExecLineEndpoint&) = delete;

  protected:
    void HangUp() override {
        FdLineEndpoint::HangUp();
        if (m_child > 0) {
            kill(-m_child, SIGHUP);
        }
    }

  private:
    // The child sees end of input and a hang-up; it gets a second to finish, then is killed.
    void Reap() {
        if (m_child <= 0) {
            return;
        }
        kill(-m_child, SIGHUP);
        for (int wait = 0; wait < 100; ++wait) {
            if (waitpid(m_child, nullptr, WNOHANG) == m_child) {
                m_child = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(-m_child, SIGKILL);
        waitpid(m_child, nullptr, 0);
        m_child = -1;
    }

    pid_t m_child;
};

} // namespace

std::unique_ptr<LineEndpoint> StartExec(const std::string& command, std::string& error) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = "exec: " + std::string(std::strerror(errno));
        return nullptr;
    }
    pid_t child = fork();
    if (child < 0) {
        error = "exec: " + std::string(std::strerror(errno));
        close(pair[0]);
        close(pair[1]);
        return nullptr;
    }
    if (child == 0) {
        // Own process group, so that a hang-up reaches everything the command started.
        setpgid(0, 0);
        signal(SIGPIPE, SIG_DFL);
        dup2(pair[1], STDIN_FILENO);
        dup2(pair[1], STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(child, child);
    close(pair[1]);
    return std::make_unique<ExecLineEndpoint>(pair[0], child, command);
}
