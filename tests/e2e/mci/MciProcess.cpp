#include "tests/e2e/mci/MciProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

Spawned Spawn(const std::vector<std::string>& argv, const SpawnSetup& setup) {
    Spawned spawned;
    spawned.pid = fork();
    if (spawned.pid != 0) {
        return spawned;
    }
    if (setup.newSession) {
        setsid();
    }
    if (chdir(setup.workingDir.c_str()) != 0) {
        _exit(126);
    }
    for (const auto& [name, value] : setup.env) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    const int nothing = open("/dev/null", O_RDWR);
    dup2(setup.in >= 0 ? setup.in : nothing, 0);
    dup2(setup.out >= 0 ? setup.out : nothing, 1);
    if (setup.err >= 0) {
        dup2(setup.err, 2);
    }
    for (int fd : setup.keep) {
        fcntl(fd, F_SETFD, 0);
    }
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& each : copies) {
        pointers.push_back(each.data());
    }
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
}

int WaitExit(const Spawned& process, int limitSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    int status = 0;
    while (waitpid(process.pid, &status, WNOHANG) != process.pid) {
        if (std::chrono::steady_clock::now() > end) {
            kill(process.pid, SIGKILL);
            waitpid(process.pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int StopWith(const Spawned& process, int signalNumber, int limitSeconds) {
    kill(process.pid, signalNumber);
    return WaitExit(process, limitSeconds);
}

KillOnExit::~KillOnExit() {
    if (waitpid(m_process.pid, nullptr, WNOHANG) == 0) {
        kill(m_process.pid, SIGKILL);
        waitpid(m_process.pid, nullptr, 0);
    }
}
