#include "tests/e2e/mci/MciProcess.h"

#include "tests/support/ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>

Spawned Spawn(const std::vector<std::string>& argv, const SpawnSetup& setup) {
    ChildSetup child;
    child.workingDir = setup.workingDir;
    child.env = setup.env;
    child.in = setup.in;
    child.out = setup.out;
    child.err = setup.err;
    child.keep = setup.keep;
    child.newSession = setup.newSession;
    return {StartChild(argv, child)};
}

int WaitExit(const Spawned& process, int limitSeconds) {
    return WaitChild(process.pid, std::chrono::seconds(limitSeconds)).exitCode;
}

int StopWith(const Spawned& process, int signalNumber, int limitSeconds) {
    kill(process.pid, signalNumber);
    return WaitExit(process, limitSeconds);
}

KillOnExit::~KillOnExit() {
    if (waitpid(m_process.pid, nullptr, WNOHANG) == 0) {
        KillChild(m_process.pid);
    }
}
