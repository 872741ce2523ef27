/*
 * Forks and execs a program in a given folder, with standard input from /dev/null and standard
 * output and error written to files there, then waits for it within a time bound and reads those
 * files back. Wait reaps the child and sets the pid to -1, so the destructor kills and reaps only
 * a child that was never waited for. ScratchFolder makes the temporary folder and removes it with
 * the object.
 */
#include "tests/e2e/session/Child.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

Child::Child(const std::string& program, const std::vector<std::string>& arguments,
             const fs::path& workingDir, const std::map<std::string, std::string>& environment) {
    // The counter gives each child of this process its own file names (.child1, .child2 and so
    // on), so children sharing a folder do not overwrite each other's output.
    static int serial = 0;
    const std::string stem = ".child" + std::to_string(++serial);
    m_out = workingDir / (stem + ".out");
    m_err = workingDir / (stem + ".err");
    const std::string out = m_out.string();
    const std::string err = m_err.string();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Everything the child needs is built before the fork. A failed fork leaves a negative pid, so
    // Started() is false and Wait returns -1.
    m_pid = fork();
    if (m_pid != 0) {
        return;
    }
    // Exit codes 126 (the folder could not be entered) and 127 (exec failed) come back through
    // Wait just like the program's own exit codes.
    if (chdir(workingDir.c_str()) != 0) {
        _exit(126);
    }
    for (const auto& [name, value] : environment) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    const int nothing = open("/dev/null", O_RDONLY);
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(nothing, STDIN_FILENO);
    dup2(outFd, STDOUT_FILENO);
    dup2(errFd, STDERR_FILENO);
    std::vector<char*> pointers;
    for (std::string& argument : argv) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    // execv does not search PATH, so program must be a path to the file.
    execv(program.c_str(), pointers.data());
    _exit(127);
}

Child::~Child() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void Child::Signal(int signalNumber) {
    if (m_pid > 0) {
        kill(m_pid, signalNumber);
    }
}

int Child::Wait(int seconds) {
    if (m_pid <= 0) {
        return -1;
    }
    int status = 0;
    // Polls every 50 ms, so 60 seconds gives 1200 polls before the child is interrupted.
    for (int waited = 0; waited < seconds * 20; ++waited) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGINT);
    waitpid(m_pid, &status, 0);
    m_pid = -1;
    return -2;
}

std::string Child::Out() const {
    return ReadWhole(m_out);
}

std::string Child::Err() const {
    return ReadWhole(m_err);
}

std::string BuiltProgram(const std::string& name) {
    return std::string(CORVID_BIN_DIR) + "/" + name;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "corvid-e2e-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    m_path = made != nullptr ? fs::path(made) : fs::path();
}

ScratchFolder::~ScratchFolder() {
    std::error_code error;
    fs::remove_all(m_path, error);
}
