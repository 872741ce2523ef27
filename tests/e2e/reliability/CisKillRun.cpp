#include "tests/e2e/reliability/CisKillRun.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/e2e/reliability/CisMailSet.h"
#include "tests/e2e/reliability/CisRun.h"
#include "tests/e2e/reliability/Spawn.h"

namespace fs = std::filesystem;
using namespace cise2e;

namespace {

// An undisturbed session of this mail logs off after about 40 seconds (the script pauses a
// second before every line it types); the kills reach from before the log-in to its end.
constexpr int LatestKillMs = 45000;
// After the log-off line come OFF, its answer, the hang-up and then the folders' rewrite.
constexpr int LatestShutdownKillMs = 6000;
// Generous: a session that is still running then is stuck.
constexpr auto SessionLimit = std::chrono::seconds(240);
constexpr auto ServiceEndLimit = std::chrono::seconds(60);

// The simulator's points, with the count of each in an undisturbed session of this mail: three
// SENDs, four uploads (three texts and an attachment), two downloads (text, then binary).
struct DropPoint {
    const char* name;
    int count; // 0: the point is not counted
};
const DropPoint DropPoints[] = {
    {"login", 0}, {"scan", 0}, {"send", 3}, {"upload", 4}, {"download", 2},
};

Ended KillAfterLogOff(const Spawned& corvid, std::chrono::milliseconds delay) {
    const auto end = std::chrono::steady_clock::now() + SessionLimit;
    const fs::path out = corvid.outputs.string() + ".out";
    while (std::chrono::steady_clock::now() < end && ProcessRuns(corvid.pid)) {
        if (ReadFile(out).find("Logging off CompuServe") != std::string::npos) {
            return KillAfter(corvid, delay);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WaitEnded(corvid, SessionLimit);
}

void Interrupt(CisWorld& world, const CisKillPlan& plan, std::vector<std::string>& violations) {
    const std::string fault =
        plan.how == CisInterruption::DropCarrier ? "--fault drop-carrier:" + plan.drop : "";
    const Spawned corvid =
        Spawn(BuildProgram("corvid"), {"CIS"}, CisCorvidOptions(world, fault, "killed"));
    const auto delay = std::chrono::milliseconds(plan.atMs);
    Ended ended;
    switch (plan.how) {
    case CisInterruption::KillCorvid:
        ended = KillAfter(corvid, delay);
        break;
    case CisInterruption::KillCorvidAtShutdown:
        ended = KillAfterLogOff(corvid, delay);
        break;
    case CisInterruption::KillService: {
        const auto end = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < end && ProcessRuns(corvid.pid)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const pid_t simulator = CisSimulatorPid(world);
        if (simulator > 0 && ProcessRuns(simulator)) {
            kill(simulator, SIGKILL);
        }
        ended = WaitEnded(corvid, SessionLimit);
        break;
    }
    case CisInterruption::DropCarrier:
        ended = WaitEnded(corvid, SessionLimit);
        break;
    }
    const bool killedCorvid = plan.how == CisInterruption::KillCorvid ||
                              plan.how == CisInterruption::KillCorvidAtShutdown;
    if (!ended.killedByUs || !killedCorvid) {
        if (!ended.exited) {
            violations.push_back("corvid did not end by itself within the limit");
        } else if (ended.exitCode != 0) {
            violations.push_back("corvid ended with code " + std::to_string(ended.exitCode) +
                                 ": " + ended.err);
        }
    }
    // The record is complete only once the simulator has seen the line close.
    const pid_t simulator = CisSimulatorPid(world);
    if (simulator > 0 && !WaitGone(simulator, ServiceEndLimit)) {
        violations.push_back("the simulator still runs after the session");
        kill(simulator, SIGKILL);
        WaitGone(simulator, ServiceEndLimit);
    }
}

void Add(std::vector<std::string>& to, const std::string& prefix,
         const std::vector<std::string>& from) {
    for (const std::string& text : from) {
        to.push_back(prefix + text);
    }
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : " ") + name;
    }
    return text;
}

} // namespace

std::string CisKillPlan::Describe() const {
    switch (how) {
    case CisInterruption::KillCorvid:
        return "corvid killed after " + std::to_string(atMs) + " ms";
    case CisInterruption::KillCorvidAtShutdown:
        return "corvid killed " + std::to_string(atMs) + " ms after its log-off began";
    case CisInterruption::KillService:
        return "line cut (simulator killed) after " + std::to_string(atMs) + " ms";
    case CisInterruption::DropCarrier:
        return "simulator drops carrier at " + drop;
    }
    return "?";
}

CisKillPlan PlanCisKill(uint32_t seed) {
    std::mt19937 random(seed);
    CisKillPlan plan;
    plan.seed = seed;
    plan.how = static_cast<CisInterruption>(
        std::uniform_int_distribution<int>(0, CisInterruptionKinds - 1)(random));
    const int latest =
        plan.how == CisInterruption::KillCorvidAtShutdown ? LatestShutdownKillMs : LatestKillMs;
    plan.atMs = std::uniform_int_distribution<int>(0, latest)(random);
    const int points = static_cast<int>(std::size(DropPoints));
    const DropPoint& point = DropPoints[std::uniform_int_distribution<int>(0, points - 1)(random)];
    plan.drop = point.name;
    if (point.count > 0) {
        plan.drop += ":" + std::to_string(std::uniform_int_distribution<int>(1, point.count)(random));
    }
    return plan;
}

std::string CisKillOutcome::Summary() const {
    std::string text = "seed " + std::to_string(plan.seed) + ": " + plan.Describe() + "; sent " +
                       std::to_string(sentBefore) + "/3, deleted " +
                       std::to_string(deletedBefore) + "/3";
    if (!workLeft.empty()) {
        text += ", left " + workLeft;
    }
    if (queuedAndRecorded > 0) {
        text += ", " + std::to_string(queuedAndRecorded) + " queued and recorded";
    }
    if (storedTwice > 0) {
        text += ", " + std::to_string(storedTwice) + " stored twice";
    }
    if (violations.empty()) {
        return text + ": promise kept";
    }
    text += ": " + std::to_string(violations.size()) + " violation(s)";
    for (const std::string& v : violations) {
        text += "\n    " + v;
    }
    return text + "\n" + story;
}

CisKillOutcome RunCisKill(uint32_t seed) {
    CisKillOutcome outcome;
    outcome.plan = PlanCisKill(seed);
    CisWorld world;
    const CisMailSet mail(seed);
    mail.Fill(world);

    Interrupt(world, outcome.plan, outcome.violations);
    const CisMailCheck interrupted = CheckCisMail(world, mail);
    Add(outcome.violations, "", interrupted.violations);
    outcome.sentBefore = interrupted.sent;
    outcome.deletedBefore = interrupted.deleted;
    outcome.queuedAndRecorded = static_cast<int>(interrupted.queuedAndRecorded.size());
    // A work file left by a killed session is overwritten by the next one and erased by it.
    outcome.workLeft = Joined(CisWorkFilesLeft(world));

    const RunResult next = world.Run({"--consume"});
    if (next.exitCode != 0) {
        outcome.violations.push_back("the next session ended with code " +
                                     std::to_string(next.exitCode));
    }
    CisMailCheck finished = CheckCisMail(world, mail);
    // What was queued and recorded went again, as the record showed it would.
    std::erase_if(finished.violations, [&](const std::string& v) {
        return std::any_of(interrupted.queuedAndRecorded.begin(),
                           interrupted.queuedAndRecorded.end(), [&](const std::string& subject) {
                               return v == "outgoing message recorded twice: " + subject;
                           });
    });
    Add(outcome.violations, "after the next session: ", finished.violations);
    if (finished.sent != 3 || fs::exists(world.OutFolder())) {
        outcome.violations.push_back("after the next session: not every message was sent");
    }
    if (finished.deleted != 3) {
        outcome.violations.push_back("after the next session: not every message was collected");
    }
    const std::vector<std::string> left = CisWorkFilesLeft(world);
    if (!left.empty()) {
        outcome.violations.push_back("after the next session: work files left: " + Joined(left));
    }
    outcome.storedTwice = finished.storedTwice;
    if (!outcome.violations.empty()) {
        // The world goes with the run: what the sessions said is kept for the report.
        outcome.story = "interrupted session:\n" + ReadFile(world.Path("killed.out")) +
                        "next session:\n" + world.Story(next) + "--- simulator errors\n" +
                        ReadFile(world.Path("sim.err"));
    }
    return outcome;
}
