#pragma once
// One CompuServe session interrupted at a moment chosen from a seed: corvid killed with SIGKILL
// (anywhere, or while it hangs up and writes the folders at the end), the simulator killed (the
// line cut between any two bytes), or the simulator dropping carrier at one of its points (after
// the log-in, after SCAN, at a SEND, inside an upload or a download). The mail promise is
// checked after the interruption, and again after a second, undisturbed session that must
// finish the work.
#include <cstdint>
#include <string>
#include <vector>

enum class CisInterruption {
    KillCorvid,           // at a moment of the session
    KillCorvidAtShutdown, // a moment after the log-off began: hang-up and folder rewrite
    KillService,          // the line cut between any two bytes
    DropCarrier,          // the simulator hangs up at one of its points
};
constexpr int CisInterruptionKinds = 4;

struct CisKillPlan {
    uint32_t seed = 0;
    CisInterruption how = CisInterruption::KillCorvid;
    int atMs = 0;      // for the kills: after corvid started, or after its log-off line
    std::string drop;  // for the carrier drop: the simulator's drop-carrier point

    std::string Describe() const;
};

CisKillPlan PlanCisKill(uint32_t seed);

struct CisKillOutcome {
    CisKillPlan plan;
    std::vector<std::string> violations;
    int queuedAndRecorded = 0;
    int storedTwice = 0;
    int sentBefore = 0;    // outgoing messages recorded after the interrupted session
    int deletedBefore = 0; // waiting messages it had deleted at the service
    std::string workLeft;  // work files the interrupted session left
    std::string story;     // with a violation: what the sessions said, the log, the record

    std::string Summary() const;
};

CisKillOutcome RunCisKill(uint32_t seed);
