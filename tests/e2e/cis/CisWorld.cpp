#include "tests/e2e/cis/CisWorld.h"

namespace fs = std::filesystem;

namespace cise2e {

namespace {

// A run that has not ended by then has hung; it is killed and the test fails on its exit code.
constexpr auto RunLimit = std::chrono::seconds(240);

const ServiceAccount CompuServe = {"CIS", "cis", "70000,1", "CIS", "Ann Lee",
                                   "Logging into CompuServe"};

} // namespace

CisWorld::CisWorld(const std::vector<std::string>& parameterOptions)
    : ServiceWorld(CompuServe, parameterOptions) {}

RunResult CisWorld::Run(const std::vector<std::string>& simulatorOptions) {
    std::string simulator = ShellProgram("corvid-sim") +
                            " cis --user 70000,1 --password SECRET --mailbox " +
                            ShellQuote(Path("box").string()) + " --record " +
                            ShellQuote(Path("rec").string()) + " --trace";
    for (const std::string& option : simulatorOptions) {
        simulator += " " + ShellQuote(option);
    }
    simulator += " 2>" + ShellQuote(Path("sim.log").string());
    return RunCorvid(simulator, RunLimit);
}

std::vector<SentRecord> CisWorld::ReadRecord() const {
    std::vector<SentRecord> records;
    for (const fs::path& file : RecordFiles()) {
        const std::string content = ReadFile(file);
        const std::size_t end = content.find("\r\n\r\n");
        SentRecord record;
        std::size_t at = 0;
        while (end != std::string::npos && at < end) {
            const std::size_t lineEnd = content.find("\r\n", at);
            const std::string line = content.substr(at, lineEnd - at);
            const std::size_t colon = line.find(": ");
            if (colon != std::string::npos) {
                record.fields[line.substr(0, colon)] = line.substr(colon + 2);
            }
            at = lineEnd + 2;
        }
        record.body = end == std::string::npos ? "" : content.substr(end + 4);
        records.push_back(std::move(record));
    }
    return records;
}

std::string CisWorld::RecordFile(const std::string& name) const {
    return ReadFile(Path("rec") / name);
}

std::string CisWorld::Story(const RunResult& run) const {
    return "\n--- corvid.log\n" + ReadFile(Path("host/corvid.log")) + "--- corvid output\n" +
           run.out + run.err + "--- simulator events\n" + RecordFile("SESSION.LOG");
}

} // namespace cise2e
