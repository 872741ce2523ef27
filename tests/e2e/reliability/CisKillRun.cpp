#include "tests/e2e/reliability/CisKillRun.h"

#include "tests/e2e/reliability/CisMailSet.h"

using namespace cise2e;

namespace {

// The simulator's points, with the count of each in an undisturbed session of this mail: three
// SENDs, four uploads (three texts and an attachment), two downloads (text, then binary).
struct DropPoint {
    const char* name;
    int count; // 0: the point is not counted
};
const DropPoint DropPoints[] = {
    {"login", 0}, {"scan", 0}, {"send", 3}, {"upload", 4}, {"download", 2},
};

std::string DrawDrop(std::mt19937& random) {
    const int points = static_cast<int>(std::size(DropPoints));
    const DropPoint& point = DropPoints[std::uniform_int_distribution<int>(0, points - 1)(random)];
    std::string drop = point.name;
    if (point.count > 0) {
        drop += ":" + std::to_string(std::uniform_int_distribution<int>(1, point.count)(random));
    }
    return drop;
}

class CisKillWorld : public KillWorld {
  public:
    explicit CisKillWorld(uint32_t seed) : m_mail(seed) { m_mail.Fill(m_world); }

    ServiceWorld& World() override { return m_world; }
    MailCheck CheckMail() const override { return CheckCisMail(m_world, m_mail); }
    RunResult RunNext() override { return m_world.Run({"--consume"}); }
    std::string NextStory(const RunResult& next) const override {
        return m_world.Story(next) + "--- simulator errors\n" + ReadFile(m_world.Path("sim.err"));
    }

  private:
    CisWorld m_world;
    const CisMailSet m_mail;
};

} // namespace

// An undisturbed session of this mail logs off after about 40 seconds (the script pauses a
// second before every line it types); the kills reach from before the log-in to its end. After
// the log-off line come OFF, its answer, the hang-up and then the folders' rewrite.
const KillService CisKills = {
    .latestKillMs = 45000,
    .latestShutdownKillMs = 6000,
    .sessionLimit = std::chrono::seconds(240),
    .logOffPoll = std::chrono::milliseconds(5),
    .logOffLines = {"Logging off CompuServe"},
    .drawDrop = &DrawDrop,
    .dropWords = "simulator drops carrier at ",
    .outgoing = 3,
    .waiting = 3,
    .collectedWord = "deleted",
    .workFilesChecked = true,
    .makeWorld = [](uint32_t seed) -> std::unique_ptr<KillWorld> {
        return std::make_unique<CisKillWorld>(seed);
    },
};
