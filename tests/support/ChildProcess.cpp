/*
 * Starts test programs as child processes, waits for them under a time limit, and collects their
 * exit codes and output. StartChild copies the arguments and builds the output file names before
 * fork, so the child, in BecomeChild, only sets up its session, folder, environment, standard
 * descriptors and limits before it execs. A bad working folder exits 126 and a failed exec exits
 * 127. WaitChild polls wait4 and hands over to KillChild on time-out or giveUp, and KillChild
 * always reaps. RunChild and RunningChild send output to "<outputs>.out" and ".err" files and read
 * them back after the wait.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A child's end is noticed up to this long after it happens.
constexpr auto PollInterval = std::chrono::milliseconds(10);

// exitCode is -1 unless the child exited normally, for example when a signal ended it.
ChildEnd Ended(int status, const rusage& usage, bool killed) {
    ChildEnd end;
    end.exited = WIFEXITED(status);
    end.exitCode = end.exited ? WEXITSTATUS(status) : -1;
    end.killed = killed;
    end.maxRssKb = usage.ru_maxrss;
    return end;
}

// In the child, after fork: only calls that are safe there until exec.
void BecomeChild(std::vector<char*>& argv, const ChildSetup& setup, const std::string& outFile,
                 const std::string& errFile) {
    if (setup.newSession) {
        setsid();
    }
    if (chdir(setup.workingDir.c_str()) != 0) {
        _exit(126);
    }
    for (const std::string& name : setup.unset) {
        unsetenv(name.c_str());
    }
    for (const auto& [name, value] : setup.env) {
        setenv(name.c_str(), value.c_str(), 1);
    }
    // /dev/null stands in for stdin and stdout when no descriptor is given. stderr stays inherited
    // when setup.err is negative and outputs is empty.
    const int nothing = open("/dev/null", O_RDWR);
    int in = setup.in >= 0 ? setup.in : nothing;
    // An inputFile wins over setup.in.
    if (!setup.inputFile.empty()) {
        in = open(setup.inputFile.c_str(), O_RDONLY);
    }
    int out = setup.out >= 0 ? setup.out : nothing;
    int err = setup.err;
    // With outputs set, both output streams go to files, overriding setup.out and setup.err.
    if (!setup.outputs.empty()) {
        out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    dup2(in, 0);
    dup2(out, 1);
    if (err >= 0) {
        dup2(err, 2);
    }
    // Only descriptors above 2 are closed, so the standard descriptors just placed survive.
    for (int fd : setup.close) {
        if (fd > 2) {
            close(fd);
        }
    }
    for (int fd : setup.keep) {
        // Clears close-on-exec, which a descriptor kept under its own number would still carry.
        fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
    }
    if (setup.fileSizeLimit > 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(setup.fileSizeLimit),
                           static_cast<rlim_t>(setup.fileSizeLimit)};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // execv does no PATH search, so argv[0] must be a path.
    execv(argv[0], argv.data());
    _exit(127);
}

} // namespace

fs::path BuildFolderProgram(const std::string& name) {
    // The test programs are built into the same folder as the programs they run.
    std::error_code error;
    // Computed once per process. If the link cannot be read, the folder is empty and only the bare
    // name comes back.
    static const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
    return folder / name;
}

pid_t StartChild(const std::vector<std::string>& argv, const ChildSetup& setup) {
    // Everything the child needs is made before fork.
    std::vector<std::string> copies = argv;
    std::vector<char*> pointers;
    for (std::string& each : copies) {
        pointers.push_back(each.data());
    }
    pointers.push_back(nullptr);
    const std::string outFile = setup.outputs.string() + ".out";
    const std::string errFile = setup.outputs.string() + ".err";
    // A failed fork returns -1, and callers check for pid > 0.
    const pid_t pid = fork();
    if (pid == 0) {
        BecomeChild(pointers, setup, outFile, errFile);
    }
    return pid;
}

ChildEnd WaitChild(pid_t pid, std::chrono::milliseconds limit,
                   const std::function<bool()>& giveUp) {
    // The steady clock keeps changes to the wall clock from moving the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    rusage usage{};
    for (;;) {
        // With WNOHANG, wait4 returns 0 while the child still runs.
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            return Ended(status, usage, false);
        }
        if (std::chrono::steady_clock::now() >= end || (giveUp && giveUp())) {
            return KillChild(pid);
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

ChildEnd KillChild(pid_t pid) {
    int status = 0;
    rusage usage{};
    // A child that has already ended is reaped without a signal, and killed stays false.
    if (wait4(pid, &status, WNOHANG, &usage) == pid) {
        return Ended(status, usage, false);
    }
    kill(pid, SIGKILL);
    // The blocking wait4 reaps the killed child, so none is left as a zombie.
    wait4(pid, &status, 0, &usage);
    return Ended(status, usage, true);
}

ChildRun RunChild(const std::vector<std::string>& argv, ChildSetup setup, const fs::path& outputs,
                  const std::string& input, std::chrono::milliseconds limit,
                  const std::function<bool()>& giveUp) {
    // setup is taken by value, so the input and output names set here stay local.
    setup.inputFile = outputs.string() + ".in";
    setup.outputs = outputs;
    {
        // The input file is closed at the end of this scope, before the child starts, so all of it
        // has been written.
        std::ofstream in(setup.inputFile, std::ios::binary | std::ios::trunc);
        in << input;
    }
    ChildRun run;
    const pid_t pid = StartChild(argv, setup);
    if (pid > 0) {
        // If fork failed, exitCode keeps its default, but the output files are still read.
        run.exitCode = WaitChild(pid, limit, giveUp).exitCode;
    }
    run.out = ReadFile(outputs.string() + ".out");
    run.err = ReadFile(outputs.string() + ".err");
    return run;
}

RunningChild::RunningChild(const std::vector<std::string>& argv, ChildSetup setup) {
    setup.outputs = m_outputs / "child";
    m_pid = StartChild(argv, setup);
}

RunningChild::~RunningChild() {
    if (m_pid > 0) {
        KillChild(m_pid);
    }
}

void RunningChild::Signal(int signalNumber) {
    if (m_pid > 0) {
        kill(m_pid, signalNumber);
    }
}

ChildRun RunningChild::Wait(std::chrono::milliseconds limit) {
    ChildRun run;
    if (m_pid > 0) {
        run.exitCode = WaitChild(m_pid, limit).exitCode;
        // m_pid is cleared so the destructor does not kill the child a second time.
        m_pid = -1;
    }
    run.out = Out();
    run.err = Err();
    return run;
}

std::string RunningChild::Out() const {
    return ReadFile(m_outputs / "child.out");
}

std::string RunningChild::Err() const {
    return ReadFile(m_outputs / "child.err");
}

ChildRun RunInFolder(const std::vector<std::string>& argv, const fs::path& folder,
                     std::chrono::milliseconds limit) {
    ChildSetup setup;
    setup.workingDir = folder;
    // The temporary RunningChild is waited on before it is destroyed. Its pid is then cleared, so
    // its destructor does nothing.
    return RunningChild(argv, setup).Wait(limit);
}

ChildRun RunShell(const std::string& command, std::chrono::milliseconds limit) {
    // An empty setup gives the shell the default working folder and /dev/null for stdin and
    // stdout.
    return RunningChild({"/bin/sh", "-c", command}, {}).Wait(limit);
}
