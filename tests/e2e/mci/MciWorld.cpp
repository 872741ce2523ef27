#include "tests/e2e/mci/MciWorld.h"

namespace fs = std::filesystem;

namespace {

// A run that has not ended by then has hung; it is killed and the test fails on its exit code.
constexpr auto RunLimit = std::chrono::seconds(90);

const ServiceAccount MciMail = {"MCI", "mci", "ANN", "MCIMAIL", nullptr, "Logging into MCI Mail"};

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace

MciWorld::MciWorld(const std::vector<std::string>& parameterOptions)
    : ServiceWorld(MciMail, parameterOptions) {}

RunResult MciWorld::Run(const std::vector<std::string>& simulatorOptions) {
    // The options are shell words as they stand, so a test can add a redirection.
    std::string simulator = ShellProgram("corvid-sim") + " mci --user ANN --password SECRET" +
                            " --mailbox " + ShellQuote(Path("box").string()) + " --record " +
                            ShellQuote(Path("rec").string());
    for (const std::string& option : simulatorOptions) {
        simulator += " " + option;
    }
    return RunCorvid(simulator, RunLimit);
}

std::vector<RecordedMessage> MciWorld::ReadRecord() const {
    std::vector<RecordedMessage> messages;
    for (const fs::path& file : RecordFiles()) {
        RecordedMessage message;
        bool inText = false;
        for (const std::string& line : SplitLines(ReadFile(file))) {
            if (inText) {
                message.text.push_back(line);
            } else if (line.empty()) {
                inText = true;
            } else if (line.rfind("ATTACH: ", 0) == 0) {
                const std::string value = line.substr(8);
                const std::size_t bar = value.find('|');
                const std::string stored = value.substr(0, bar);
                const std::string name = bar == std::string::npos ? stored : value.substr(bar + 1);
                message.attachments[name] = ReadFile(Path("rec") / stored);
            } else {
                message.envelope.push_back(line);
            }
        }
        messages.push_back(std::move(message));
    }
    return messages;
}
