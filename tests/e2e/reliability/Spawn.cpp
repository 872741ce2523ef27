#include "tests/e2e/reliability/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr auto PollInterval = std::chrono::milliseconds(10);

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Ended Collect(const Spawned& spawned, int status, const rusage& usage, bool killedByUs) {
    Ended ended;
    ended.maxRssKb = usage.ru_maxrss;
    ended.killedByUs = killedByUs;
    ended.exited = WIFEXITED(status);
    ended.exitCode = ended.exited ? WEXITSTATUS(status) : -1;
    ended.out = Slurp(spawned.outputs.string() + ".out");
    ended.err = Slurp(spawned.outputs.string() + ".err");
    return ended;
}

// Polls until the child ends or the moment passes; true when it ended.
bool EndsBy(const Spawned& spawned, std::chrono::steady_clock::time_point moment, int& status,
            rusage& usage) {
    for (;;) {
        if (wait4(spawned.pid, &status, WNOHANG, &usage) == spawned.pid) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= moment) {
            return false;
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

Ended Kill(const Spawned& spawned) {
    int status = 0;
    rusage usage{};
    kill(spawned.pid, SIGKILL);
    wait4(spawned.pid, &status, 0, &usage);
    return Collect(spawned, status, usage, true);
}

} // namespace

fs::path BuildProgram(const std::string& name) {
    return fs::path(CORVID_BIN_DIR) / name;
}

Spawned Spawn(const fs::path& program, const std::vector<std::string>& arguments,
              const SpawnOptions& options) {
    Spawned spawned;
    spawned.outputs = options.outputs;
    const std::string outFile = options.outputs.string() + ".out";
    const std::string errFile = options.outputs.string() + ".err";
    std::vector<std::string> copies = {program.string()};
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : copies) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    spawned.pid = fork();
    if (spawned.pid != 0) {
        return spawned;
    }
    if (chdir(options.workingDir.c_str()) != 0) {
        _exit(126);
    }
    for (const auto& [name, value] : options.env) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.inheritedFd >= 0) {
        // Clears close-on-exec, which a descriptor kept under its own number would still carry.
        const int flags = fcntl(options.inheritedFd, F_GETFD);
        fcntl(options.inheritedFd, F_SETFD, flags & ~FD_CLOEXEC);
    }
    if (options.fileSizeLimit > 0) {
        // A write past the limit then fails with EFBIG, as on a full disk, instead of a signal.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit),
                           static_cast<rlim_t>(options.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
}

Ended WaitEnded(const Spawned& spawned, std::chrono::milliseconds limit) {
    int status = 0;
    rusage usage{};
    if (EndsBy(spawned, std::chrono::steady_clock::now() + limit, status, usage)) {
        return Collect(spawned, status, usage, false);
    }
    return Kill(spawned);
}

Ended KillAfter(const Spawned& spawned, std::chrono::milliseconds delay) {
    int status = 0;
    rusage usage{};
    if (EndsBy(spawned, std::chrono::steady_clock::now() + delay, status, usage)) {
        return Collect(spawned, status, usage, false);
    }
    return Kill(spawned);
}

bool ProcessRuns(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) {
        return false;
    }
    // An ended process nobody has reaped yet still answers kill(); its state says it is over.
    const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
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
