#pragma once
// One MCI Mail session interrupted at a moment chosen from a seed: corvid killed with SIGKILL
// (anywhere, or while it writes the folders at the end), the simulator killed (the line cut
// between any two bytes), or the simulator hanging up after its n-th command or block. The mail promise is checked after the interruption, and again
// after a second, undisturbed session that must finish the work.
#include <cstdint>
#include <string>
#include <vector>

enum class Interruption {
    KillCorvid,           // at a moment of the session
    KillCorvidAtShutdown, // a few milliseconds after the log-off, while the folders are written
    KillService,          // the line cut between any two bytes
    DropCarrier,          // the simulator hangs up after a command or block
};
constexpr int InterruptionKinds = 4;

struct KillPlan {
    uint32_t seed = 0;
    Interruption how = Interruption::KillCorvid;
    int atMs = 0; // for the kills: after corvid started, or after its log-off line
    int nth = 0;  // for the hang-up: after the simulator's n-th command or block

    std::string Describe() const;
};

KillPlan PlanKill(uint32_t seed);

struct KillOutcome {
    KillPlan plan;
    std::vector<std::string> violations;
    int queuedAndRecorded = 0;
    int storedTwice = 0;
    int sentBefore = 0;     // outgoing messages recorded by the interrupted session
    int receivedBefore = 0; // waiting messages it took
    std::string story;      // with a violation: the sessions' status lines and log

    std::string Summary() const;
};

KillOutcome RunMciKill(uint32_t seed);
