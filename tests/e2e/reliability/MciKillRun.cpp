#include "tests/e2e/reliability/MciKillRun.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/e2e/reliability/MciMailSet.h"
#include "tests/e2e/reliability/MciRun.h"
#include "tests/e2e/reliability/Spawn.h"

namespace fs = std::filesystem;

namespace {

// An undisturbed session exchanges its mail in about two seconds, logs off a second later and
// then writes its folders; the kills reach from before the log-in to past that rewrite.
constexpr int LatestKillMs = 3000;
// The folders are written within a few milliseconds of the log-off line.
constexpr int LatestShutdownKillMs = 40;
// The simulator sends about 27 commands and blocks in a whole session.
constexpr int LastFrame = 28;
// Generous: a session that is still running then is stuck.
constexpr auto SessionLimit = std::chrono::seconds(120);
constexpr auto ServiceEndLimit = std::chrono::seconds(60);

// Kills corvid the given time after its log-off status line; when the line never comes, the
// session is left to end by itself within the limit.
Ended KillAfterLogOff(const Spawned& corvid, std::chrono::milliseconds delay) {
    const auto end = std::chrono::steady_clock::now() + SessionLimit;
    const fs::path out = corvid.outputs.string() + ".out";
    while (std::chrono::steady_clock::now() < end && ProcessRuns(corvid.pid)) {
        const std::string shown = ReadFile(out);
        if (shown.find("Logging off MCI Mail") != std::string::npos ||
            shown.find("Logged off MCI Mail") != std::string::npos) {
            return KillAfter(corvid, delay);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WaitEnded(corvid, SessionLimit);
}

// Runs the interrupted session; what went wrong with the processes themselves.
void Interrupt(MciWorld& world, const KillPlan& plan, std::vector<std::string>& violations) {
    const std::string fault =
        plan.how == Interruption::DropCarrier ? "--fault drop-carrier:" + std::to_string(plan.nth)
                                              : "";
    const Spawned corvid =
        Spawn(BuildProgram("corvid"), {"MCI"}, CorvidOptions(world, fault, "killed"));
    const auto delay = std::chrono::milliseconds(plan.atMs);
    Ended ended;
    switch (plan.how) {
    case Interruption::KillCorvid:
        ended = KillAfter(corvid, delay);
        break;
    case Interruption::KillCorvidAtShutdown:
        ended = KillAfterLogOff(corvid, delay);
        break;
    case Interruption::KillService: {
        std::this_thread::sleep_for(delay);
        const pid_t simulator = SimulatorPid(world);
        if (ProcessRuns(simulator)) {
            kill(simulator, SIGKILL);
        }
        ended = WaitEnded(corvid, SessionLimit);
        break;
    }
    case Interruption::DropCarrier:
        ended = WaitEnded(corvid, SessionLimit);
        break;
    }
    const bool killedCorvid =
        plan.how == Interruption::KillCorvid || plan.how == Interruption::KillCorvidAtShutdown;
    if (!ended.killedByUs || !killedCorvid) {
        if (!ended.exited) {
            violations.push_back("corvid did not end by itself within the limit");
        } else if (ended.exitCode != 0) {
            violations.push_back("corvid ended with code " + std::to_string(ended.exitCode) +
                                 ": " + ended.err);
        }
    }
    // The record is complete only once the simulator has seen the line close.
    const pid_t simulator = SimulatorPid(world);
    if (!WaitGone(simulator, ServiceEndLimit)) {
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

} // namespace

std::string KillPlan::Describe() const {
    switch (how) {
    case Interruption::KillCorvid:
        return "corvid killed after " + std::to_string(atMs) + " ms";
    case Interruption::KillCorvidAtShutdown:
        return "corvid killed " + std::to_string(atMs) + " ms after its log-off";
    case Interruption::KillService:
        return "line cut (simulator killed) after " + std::to_string(atMs) + " ms";
    case Interruption::DropCarrier:
        return "simulator hangs up after its frame " + std::to_string(nth);
    }
    return "?";
}

KillPlan PlanKill(uint32_t seed) {
    std::mt19937 random(seed);
    KillPlan plan;
    plan.seed = seed;
    plan.how = static_cast<Interruption>(
        std::uniform_int_distribution<int>(0, InterruptionKinds - 1)(random));
    const int latest =
        plan.how == Interruption::KillCorvidAtShutdown ? LatestShutdownKillMs : LatestKillMs;
    plan.atMs = std::uniform_int_distribution<int>(0, latest)(random);
    plan.nth = std::uniform_int_distribution<int>(1, LastFrame)(random);
    return plan;
}

std::string KillOutcome::Summary() const {
    std::string text = "seed " + std::to_string(plan.seed) + ": " + plan.Describe() + "; sent " +
                       std::to_string(sentBefore) + "/3, received " +
                       std::to_string(receivedBefore) + "/2";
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

KillOutcome RunMciKill(uint32_t seed) {
    KillOutcome outcome;
    outcome.plan = PlanKill(seed);
    MciWorld world;
    const MciMailSet mail(seed);
    mail.Fill(world);

    Interrupt(world, outcome.plan, outcome.violations);
    const MailCheck interrupted = CheckMail(world, mail);
    Add(outcome.violations, "", interrupted.violations);
    outcome.sentBefore = interrupted.sent;
    outcome.receivedBefore = interrupted.received;
    outcome.queuedAndRecorded = static_cast<int>(interrupted.queuedAndRecorded.size());

    // The next session finishes the work; what was queued and recorded goes again, as the
    // record showed it would.
    const RunResult next = world.Run({"--consume"});
    if (next.exitCode != 0) {
        outcome.violations.push_back("the next session ended with code " +
                                     std::to_string(next.exitCode));
    }
    MailCheck finished = CheckMail(world, mail);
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
    if (finished.received != 2) {
        outcome.violations.push_back("after the next session: not every message was received");
    }
    outcome.storedTwice = finished.storedTwice;
    if (!outcome.violations.empty()) {
        // The world goes with the run: what the sessions said is kept for the report.
        outcome.story = "interrupted session:\n" + ReadFile(world.Path("killed.out")) +
                        "next session:\n" + next.out + ReadFile(world.Path("host/corvid.log"));
    }
    return outcome;
}
