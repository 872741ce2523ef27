#pragma once
// Running the project's programs from a test: start one with chosen descriptors, wait for it
// with a limit, and read and write whole files.
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWorld.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace program_run {

// Starts a program with the given descriptors as its standard input and output (-1: /dev/null)
// and its standard error into a file. Every other descriptor in `closeInChild` is closed.
inline pid_t Spawn(const std::vector<std::string>& args, int stdinFd, int stdoutFd,
                   const std::filesystem::path& stderrFile, const std::vector<int>& closeInChild) {
    ChildSetup setup;
    setup.in = stdinFd;
    setup.out = stdoutFd;
    setup.err = ::open(stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    setup.close = closeInChild;
    const pid_t pid = StartChild(args, setup);
    if (setup.err >= 0) {
        ::close(setup.err);
    }
    return pid;
}

// Exit status, or -1 when the program had to be killed after the time limit.
inline int WaitFor(pid_t pid, std::chrono::seconds limit) {
    return WaitChild(pid, limit).exitCode;
}

} // namespace program_run
