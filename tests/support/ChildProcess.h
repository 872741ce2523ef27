#pragma once
// A program of the build run as a child process of a test: started in its folder with its
// variables and standard streams, then waited for within a limit and killed when it overruns it.
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A program of the build folder, where the test programs lie too.
std::filesystem::path BuildFolderProgram(const std::string& name);

struct ChildSetup {
    std::filesystem::path workingDir = ".";
    std::map<std::string, std::string> env; // set in the child
    std::vector<std::string> unset;         // removed in the child, before env is set
    // Standard input: inputFile when named, else in, else /dev/null.
    std::filesystem::path inputFile;
    int in = -1;
    // Standard output and error: outputs.out and outputs.err when outputs is named, else out
    // (-1: /dev/null) and err (-1: the test's own).
    std::filesystem::path outputs;
    int out = -1;
    int err = -1;
    std::vector<int> keep; // further descriptors passed on under their own numbers
    // Descriptors the child must not hold, such as the test's own end of a socket pair, whose
    // end of file would otherwise never come.
    std::vector<int> close;
    bool newSession = false; // no controlling terminal
    // Bytes any file may grow to (RLIMIT_FSIZE); a write past it then fails with EFBIG, as on a
    // full disk, instead of raising a signal. 0: no limit.
    long fileSizeLimit = 0;
};

// Starts argv[0] with the arguments after it; the child's pid (-1 when fork failed). A child
// that cannot be started exits with 126 (no working folder) or 127 (no program).
pid_t StartChild(const std::vector<std::string>& argv, const ChildSetup& setup);

struct ChildEnd {
    bool exited = false; // false: ended by a signal, or killed here
    int exitCode = -1;   // the exit code when exited, else -1
    bool killed = false; // killed here: at the limit, or when the test gave up on it
    long maxRssKb = 0;   // its peak resident memory
};

// Waits for the child to end. At the limit, or once giveUp() says so (asked between looks), it
// is killed with SIGKILL.
ChildEnd WaitChild(pid_t pid, std::chrono::milliseconds limit,
                   const std::function<bool()>& giveUp = {});
// Kills the child with SIGKILL unless it has ended, and waits for it.
ChildEnd KillChild(pid_t pid);

struct ChildRun {
    int exitCode = -1; // -1: killed, or did not exit normally
    std::string out;
    std::string err;
};

// Runs the program to its end with input on its standard input; what it writes is collected
// through outputs.in, outputs.out and outputs.err.
ChildRun RunChild(const std::vector<std::string>& argv, ChildSetup setup,
                  const std::filesystem::path& outputs, const std::string& input,
                  std::chrono::milliseconds limit, const std::function<bool()>& giveUp = {});

// A child started now and collected later, so that several run side by side or one is signalled
// while it runs. Standard input is /dev/null unless setup names one; standard output and error
// go to files of a folder of its own, readable at any time. Killed with the object unless
// collected.
class RunningChild {
  public:
    RunningChild(const std::vector<std::string>& argv, ChildSetup setup);
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signalNumber);
    // Waits for the end, killing the child at the limit; exitCode -1 when it was killed or did
    // not exit normally.
    ChildRun Wait(std::chrono::milliseconds limit);
    std::string Out() const;
    std::string Err() const;

  private:
    ScratchFolder m_outputs;
    pid_t m_pid = -1;
};

// A program run to its end in the folder, with nothing on its standard input.
ChildRun RunInFolder(const std::vector<std::string>& argv, const std::filesystem::path& folder,
                     std::chrono::milliseconds limit);

// A shell command run to its end in the test's folder, with what it writes.
ChildRun RunShell(const std::string& command, std::chrono::milliseconds limit);
