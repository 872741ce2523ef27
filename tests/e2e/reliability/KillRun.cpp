#include "tests/e2e/reliability/KillRun.h"

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/ExitStatus.h"
#include "tests/e2e/reliability/CorvidRun.h"
#include "tests/e2e/reliability/Spawn.h"
#include "tests/e2e/reliability/WorldFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr auto ServiceEndLimit = std::chrono::seconds(60);
constexpr auto KillServicePoll = std::chrono::milliseconds(5);

// Kills corvid the given time after its log-off status line; when the line never comes, the
// session is left to end by itself within the limit.
Ended KillAfterLogOff(const KillService& service, const Spawned& corvid,
                      std::chrono::milliseconds delay) {
    const auto end = std::chrono::steady_clock::now() + service.sessionLimit;
    const fs::path out = corvid.outputs.string() + ".out";
    while (std::chrono::steady_clock::now() < end && ProcessRuns(corvid.pid)) {
        const std::string shown = ReadFile(out);
        const bool loggingOff = std::any_of(
            service.logOffLines.begin(), service.logOffLines.end(),
            [&](const std::string& line) { return shown.find(line) != std::string::npos; });
        if (loggingOff) {
            return KillAfter(corvid, delay);
        }
        std::this_thread::sleep_for(service.logOffPoll);
    }
    return WaitEnded(corvid, service.sessionLimit);
}

// Runs the interrupted session; what went wrong with the processes themselves.
void Interrupt(ServiceWorld& world, const KillPlan& plan, std::vector<std::string>& violations) {
    const KillService& service = *plan.service;
    const std::string fault =
        plan.how == Interruption::DropCarrier ? "--fault drop-carrier:" + plan.drop : "";
    const Spawned corvid = SpawnCorvid(world, CorvidOptions(world, fault, "killed"));
    const auto delay = std::chrono::milliseconds(plan.atMs);
    Ended ended;
    switch (plan.how) {
    case Interruption::KillCorvid:
        ended = KillAfter(corvid, delay);
        break;
    case Interruption::KillCorvidAtShutdown:
        ended = KillAfterLogOff(service, corvid, delay);
        break;
    case Interruption::KillService: {
        const auto end = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < end && ProcessRuns(corvid.pid)) {
            std::this_thread::sleep_for(KillServicePoll);
        }
        const pid_t simulator = SimulatorPid(world);
        if (ProcessRuns(simulator)) {
            kill(simulator, SIGKILL);
        }
        ended = WaitEnded(corvid, service.sessionLimit);
        break;
    }
    case Interruption::DropCarrier:
        ended = WaitEnded(corvid, service.sessionLimit);
        break;
    }
    const bool killedCorvid =
        plan.how == Interruption::KillCorvid || plan.how == Interruption::KillCorvidAtShutdown;
    if (!ended.killedByUs || !killedCorvid) {
        if (!ended.exited) {
            violations.push_back("corvid did not end by itself within the limit");
        } else if (ended.exitCode != ExitAllDone && ended.exitCode != ExitTryAgain) {
            violations.push_back("corvid ended with code " + std::to_string(ended.exitCode) + ": " +
                                 ended.err);
        }
    }
    // The record is complete only once the simulator has seen the line close.
    const pid_t simulator = SimulatorPid(world);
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

uint32_t EnvNumber(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
                                            : fallback;
}

} // namespace

std::string KillPlan::Describe() const {
    switch (how) {
    case Interruption::KillCorvid:
        return "corvid killed after " + std::to_string(atMs) + " ms";
    case Interruption::KillCorvidAtShutdown:
        return "corvid killed " + std::to_string(atMs) + " ms after its log-off began";
    case Interruption::KillService:
        return "line cut (simulator killed) after " + std::to_string(atMs) + " ms";
    case Interruption::DropCarrier:
        return service->dropWords + drop;
    }
    return "?";
}

KillPlan PlanKill(const KillService& service, uint32_t seed) {
    std::mt19937 random(seed);
    KillPlan plan;
    plan.service = &service;
    plan.seed = seed;
    plan.how = static_cast<Interruption>(
        std::uniform_int_distribution<int>(0, InterruptionKinds - 1)(random));
    const int latest = plan.how == Interruption::KillCorvidAtShutdown ? service.latestShutdownKillMs
                                                                      : service.latestKillMs;
    plan.atMs = std::uniform_int_distribution<int>(0, latest)(random);
    plan.drop = service.drawDrop(random);
    return plan;
}

std::string KillOutcome::Summary() const {
    const KillService& service = *plan.service;
    std::string text = "seed " + std::to_string(plan.seed) + ": " + plan.Describe() + "; sent " +
                       std::to_string(sentBefore) + "/" + std::to_string(service.outgoing) + ", " +
                       service.collectedWord + " " + std::to_string(collectedBefore) + "/" +
                       std::to_string(service.waiting);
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

KillOutcome RunKill(const KillService& service, uint32_t seed) {
    KillOutcome outcome;
    outcome.plan = PlanKill(service, seed);
    const std::unique_ptr<KillWorld> run = service.makeWorld(seed);
    ServiceWorld& world = run->World();

    Interrupt(world, outcome.plan, outcome.violations);
    const MailCheck interrupted = run->CheckMail();
    Add(outcome.violations, "", interrupted.violations);
    outcome.sentBefore = interrupted.sent;
    outcome.collectedBefore = interrupted.collected;
    outcome.queuedAndRecorded = static_cast<int>(interrupted.queuedAndRecorded.size());
    // Each accepted message is recorded as sent before the next one starts: only the message
    // in hand when the session stopped may go again.
    if (outcome.queuedAndRecorded > 1) {
        outcome.violations.push_back(std::to_string(outcome.queuedAndRecorded) +
                                     " sent messages still queued, more than the one in hand");
    }
    // A work file left by a killed session is overwritten by the next one and erased by it.
    if (service.workFilesChecked) {
        outcome.workLeft = Joined(WorkFilesLeft(world));
    }

    const RunResult next = run->RunNext();
    if (next.exitCode != 0) {
        outcome.violations.push_back("the next session ended with code " +
                                     std::to_string(next.exitCode));
    }
    MailCheck finished = run->CheckMail();
    // What was queued and recorded went again, as the record showed it would.
    std::erase_if(finished.violations, [&](const std::string& v) {
        return std::any_of(interrupted.queuedAndRecorded.begin(),
                           interrupted.queuedAndRecorded.end(), [&](const std::string& subject) {
                               return v == "outgoing message recorded twice: " + subject;
                           });
    });
    Add(outcome.violations, "after the next session: ", finished.violations);
    if (finished.sent != service.outgoing || fs::exists(world.OutFolder())) {
        outcome.violations.push_back("after the next session: not every message was sent");
    }
    if (finished.collected != service.waiting) {
        outcome.violations.push_back("after the next session: not every waiting message was " +
                                     std::string(service.collectedWord));
    }
    if (service.workFilesChecked) {
        const std::vector<std::string> left = WorkFilesLeft(world);
        if (!left.empty()) {
            outcome.violations.push_back("after the next session: work files left: " +
                                         Joined(left));
        }
    }
    outcome.storedTwice = finished.storedTwice;
    if (!outcome.violations.empty()) {
        // The world goes with the run: what the sessions said is kept for the report.
        outcome.story = "interrupted session:\n" + ReadFile(world.Path("killed.out")) +
                        "next session:\n" + run->NextStory(next);
    }
    return outcome;
}

std::vector<uint32_t> KillSeeds(uint32_t defaultRuns) {
    const uint32_t runs = EnvNumber("CORVID_KILL_RUNS", defaultRuns);
    const uint32_t first = EnvNumber("CORVID_KILL_SEED", 1);
    std::vector<uint32_t> seeds;
    for (uint32_t seed = first; seed < first + runs; seed++) {
        seeds.push_back(seed);
    }
    return seeds;
}
