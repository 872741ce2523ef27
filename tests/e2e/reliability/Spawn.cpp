#include "tests/e2e/reliability/Spawn.h"

#include "tests/support/ChildProcess.h"

#include <signal.h>

#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(10);

Ended Collect(const Spawned& spawned, const ChildEnd& end) {
    Ended ended;
    ended.exited = end.exited;
    ended.exitCode = end.exitCode;
    ended.killedByUs = end.killed;
    ended.maxRssKb = end.maxRssKb;
    ended.out = ReadFile(spawned.outputs.string() + ".out");
    ended.err = ReadFile(spawned.outputs.string() + ".err");
    return ended;
}

} // namespace

fs::path BuildProgram(const std::string& name) {
    return BuildFolderProgram(name);
}

Spawned Spawn(const fs::path& program, const std::vector<std::string>& arguments,
              const SpawnOptions& options) {
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildSetup setup;
    setup.workingDir = options.workingDir;
    setup.env = options.env;
    setup.outputs = options.outputs;
    if (options.inheritedFd >= 0) {
        setup.keep.push_back(options.inheritedFd);
    }
    setup.fileSizeLimit = options.fileSizeLimit;
    return {StartChild(argv, setup), options.outputs};
}

Ended WaitEnded(const Spawned& spawned, std::chrono::milliseconds limit) {
    return Collect(spawned, WaitChild(spawned.pid, limit));
}

Ended KillAfter(const Spawned& spawned, std::chrono::milliseconds delay) {
    return Collect(spawned, WaitChild(spawned.pid, delay));
}

bool ProcessRuns(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) {
        return false;
    }
    // An ended process nobody has reaped yet still answers kill(); its state says it is over.
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

bool WaitGone(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (ProcessRuns(pid)) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}
