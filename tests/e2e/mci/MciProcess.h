#pragma once
// Programs started beside a test with the descriptors it chooses: a simulator on one end of a
// pseudo-terminal or listening on a socket, corvid on the other end.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Spawned {
    pid_t pid = -1;
};

struct SpawnSetup {
    std::filesystem::path workingDir = ".";
    std::map<std::string, std::string> env;
    int in = -1, out = -1, err = -1; // -1: /dev/null (standard error: inherited)
    std::vector<int> keep;           // further descriptors the program inherits as they are
    bool newSession = false;         // no controlling terminal
};

Spawned Spawn(const std::vector<std::string>& argv, const SpawnSetup& setup);

// The exit code, or -1 when it did not exit normally within the limit (then it is killed).
int WaitExit(const Spawned& process, int limitSeconds);

// Ends a process with a signal and waits for it (bounded); its exit code as above.
int StopWith(const Spawned& process, int signalNumber, int limitSeconds);

// Kills a process still running when the scope ends (a test that stopped at a failed check).
class KillOnExit {
  public:
    explicit KillOnExit(const Spawned& process) : m_process(process) {}
    ~KillOnExit();
    KillOnExit(const KillOnExit&) = delete;
    KillOnExit& operator=(const KillOnExit&) = delete;

  private:
    Spawned m_process;
};
