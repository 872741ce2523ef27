#pragma once
// How corvid-sim cis and corvid-sim mci play their calls: the line opened, the record folder and
// mailbox checked, then one call, or one caller after another on a listening line.
#include <cstdint>
#include <functional>
#include <string>

// One call: the descriptors it reads and writes, and its hang-up, after which the caller's end
// reads end of stream.
struct SimCall {
    int readFd = 0;
    int writeFd = 1;
    bool listening = false; // one of the callers a listening line takes
    std::function<void()> hangUp;
};

struct SimProgram {
    const char* name;  // "corvid-sim cis": starts each of its messages
    const char* usage; // shown after a usage error
    // SIGHUP is ignored, so that a call ends through its own end of stream and not the signal.
    bool surviveHangUpSignal = false;

    // The reason and the usage text on standard error; exit code 2.
    int UsageError(const std::string& why) const;
    // "NAME: what" on standard error.
    void Complain(const std::string& what) const;
};

// Plays the calls of the line spec (SimLine's forms). A line that is no listening one is opened
// first (failing: a usage error); a record folder that is named must exist and prepare() must
// succeed (having said why not), else the exit code is 2. A listening line then takes one caller
// after another until SIGINT or SIGTERM (exit code 0, or 2 when it cannot listen), each hung up
// on once the service has had nothing to say for callerIdleMs (0: no limit); any other line
// carries one call, whose exit code call() gives.
int PlaySimCalls(const SimProgram& program, const std::string& spec, const std::string& recordDir,
                 const std::function<bool()>& prepare,
                 const std::function<int(const SimCall&)>& call, uint32_t callerIdleMs);
