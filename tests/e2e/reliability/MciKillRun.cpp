#include "tests/e2e/reliability/MciKillRun.h"

#include "tests/e2e/reliability/MciMailSet.h"

namespace {

// The simulator sends about 27 commands and blocks in a whole session.
constexpr int LastFrame = 28;

std::string DrawDrop(std::mt19937& random) {
    return std::to_string(std::uniform_int_distribution<int>(1, LastFrame)(random));
}

class MciKillWorld : public KillWorld {
  public:
    explicit MciKillWorld(uint32_t seed) : m_mail(seed) { m_mail.Fill(m_world); }

    ServiceWorld& World() override { return m_world; }
    MailCheck CheckMail() const override { return CheckMciMail(m_world, m_mail); }
    RunResult RunNext() override { return m_world.Run({"--consume"}); }
    std::string NextStory(const RunResult& next) const override {
        return next.out + ReadFile(m_world.Path("host/corvid.log"));
    }

  private:
    MciWorld m_world;
    const MciMailSet m_mail;
};

} // namespace

// An undisturbed session exchanges its mail in about two seconds, logs off a second later and
// then writes its folders within a few milliseconds of the log-off line; the kills reach from
// before the log-in to past that rewrite.
const KillService MciKills = {
    .latestKillMs = 3000,
    .latestShutdownKillMs = 40,
    .sessionLimit = std::chrono::seconds(120),
    .logOffPoll = std::chrono::milliseconds(1),
    .logOffLines = {"Logging off MCI Mail", "Logged off MCI Mail"},
    .drawDrop = &DrawDrop,
    .dropWords = "simulator hangs up after its frame ",
    .outgoing = 3,
    .waiting = 2,
    .collectedWord = "received",
    .workFilesChecked = false,
    .makeWorld = [](uint32_t seed) -> std::unique_ptr<KillWorld> {
        return std::make_unique<MciKillWorld>(seed);
    },
};
