#pragma once
// One session interrupted at a moment chosen from a seed: corvid killed with SIGKILL (anywhere,
// or once its log-off began, while it hangs up and writes the folders), the simulator killed
// (the line cut between any two bytes), or the simulator dropping carrier at one of its points.
// The mail promise is checked after the interruption, and again after a second, undisturbed
// session that must finish the work. Each service supplies a table of what differs.
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/reliability/MailPromise.h"
#include "tests/support/ServiceWorld.h"

enum class Interruption {
    KillCorvid,           // at a moment of the session
    KillCorvidAtShutdown, // a moment after the log-off began: hang-up and folder rewrite
    KillService,          // the line cut between any two bytes
    DropCarrier,          // the simulator hangs up at one of its points
};
constexpr int InterruptionKinds = 4;

// A service's world filled with its mail, checked and run again the service's way.
class KillWorld {
  public:
    virtual ~KillWorld() = default;
    virtual ServiceWorld& World() = 0;
    virtual MailCheck CheckMail() const = 0;
    // The undisturbed session that finishes the work.
    virtual RunResult RunNext() = 0;
    // What that session and the simulator said, for a report.
    virtual std::string NextStory(const RunResult& next) const = 0;
};

struct KillService {
    int latestKillMs;                  // the kills reach from before the log-in to past this
    int latestShutdownKillMs;          // after the log-off line
    std::chrono::seconds sessionLimit; // generous: a session still running then is stuck
    std::chrono::milliseconds logOffPoll;
    std::vector<std::string> logOffLines; // corvid's status lines once its log-off began
    // The simulator's drop-carrier point, drawn after the kind and the moment.
    std::string (*drawDrop)(std::mt19937& random);
    const char* dropWords;     // the carrier drop described, before its point
    int outgoing;              // messages the mail set queues
    int waiting;               // messages the mail set has waiting
    const char* collectedWord; // what the service does with waiting mail it let go
    bool workFilesChecked;     // no work file may stay once the next session is over
    std::unique_ptr<KillWorld> (*makeWorld)(uint32_t seed);
};

struct KillPlan {
    const KillService* service = nullptr;
    uint32_t seed = 0;
    Interruption how = Interruption::KillCorvid;
    int atMs = 0;     // for the kills: after corvid started, or after its log-off line
    std::string drop; // for the carrier drop: the simulator's drop-carrier point

    std::string Describe() const;
};

KillPlan PlanKill(const KillService& service, uint32_t seed);

struct KillOutcome {
    KillPlan plan;
    std::vector<std::string> violations;
    int queuedAndRecorded = 0;
    int storedTwice = 0;
    int sentBefore = 0;      // outgoing messages recorded after the interrupted session
    int collectedBefore = 0; // waiting messages the service let go during it
    std::string workLeft;    // work files the interrupted session left
    std::string story;       // with a violation: what the sessions said, the log, the record

    std::string Summary() const;
};

KillOutcome RunKill(const KillService& service, uint32_t seed);

// The seeds a kill suite runs: CORVID_KILL_RUNS of them (defaultRuns unless set) from
// CORVID_KILL_SEED (1 unless set).
std::vector<uint32_t> KillSeeds(uint32_t defaultRuns);
