#pragma once
// Running the project's programs from a test: start one with chosen descriptors, wait for it
// with a limit, and read and write whole files.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace program_run {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Starts a program with the given descriptors as its standard input and output (-1: keep)
// and its standard error into a file. Every other descriptor in `closeInChild` is closed.
inline pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd,
                   const std::filesystem::path& stderrFile, const std::vector<int>& closeInChild) {
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    if (stdinFd >= 0) {
        ::dup2(stdinFd, 0);
    }
    if (stdoutFd >= 0) {
        ::dup2(stdoutFd, 1);
    }
    const int err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    for (int fd : closeInChild) {
        if (fd > 2) {
            ::close(fd);
        }
    }
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

// Exit status, or -1 when the program had to be killed after the time limit.
inline int WaitFor(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace program_run
