#pragma once
// Starting a program of the build for a reliability run, and ending it: by itself within a
// limit, or with SIGKILL at a chosen moment.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct SpawnOptions {
    std::filesystem::path workingDir;
    std::map<std::string, std::string> env;
    std::filesystem::path outputs; // standard output and error go to outputs.out and .err
    long fileSizeLimit = 0;        // bytes any file may grow to (RLIMIT_FSIZE); 0: none
    int inheritedFd = -1;          // passed on as this same number; -1: none
};

struct Spawned {
    pid_t pid = -1;
    std::filesystem::path outputs;
};

struct Ended {
    bool exited = false; // false: killed, or still running at the limit and then killed
    int exitCode = -1;
    bool killedByUs = false;
    long maxRssKb = 0; // the program's peak resident memory
    std::string out;
    std::string err;
};

std::filesystem::path BuildProgram(const std::string& name);

Spawned Spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
              const SpawnOptions& options);

// Waits for the program to end by itself; at the limit it is killed and counts as not exited.
Ended WaitEnded(const Spawned& spawned, std::chrono::milliseconds limit);

// Kills the program with SIGKILL after the delay, unless it ended before.
Ended KillAfter(const Spawned& spawned, std::chrono::milliseconds delay);

// For a process that is not our child (the simulator behind corvid): whether it still runs.
bool ProcessRuns(pid_t pid);
// Waits until it no longer runs; false at the limit.
bool WaitGone(pid_t pid, std::chrono::milliseconds limit);
