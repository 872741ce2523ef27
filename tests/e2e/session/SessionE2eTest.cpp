// The real corvid, headless, on a serial line whose far end is a small line partner: with the
// carrier up the session starts and, ended the way a user ends it (an interrupt acts as Esc),
// winds down with its log lines and its folders closed; every failure of the session start
// writes its line and exits with 0.
#include "app/ExitStatus.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr auto Limit = std::chrono::seconds(60);

const std::string Banner = "CORVID v1.20 7/30/93";

ChildSetup InFolder(const fs::path& folder, const std::map<std::string, std::string>& env = {}) {
    ChildSetup setup;
    setup.workingDir = folder;
    setup.env = env;
    return setup;
}

void MakeHostFolder(const fs::path& folder, std::vector<std::string> options) {
    fs::create_directories(folder);
    std::vector<std::string> arguments{"create", folder.string(), "--cnf",
                                       "--user", "70000,1",       "--password",
                                       "SECRET", "--packet",      "CORVID"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.begin(), BuildFolderProgram("corvid-tlinfo"));
    const ChildRun made = RunInFolder(arguments, folder, Limit);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// Waits (bounded) until the file holds the text; the session start takes a moment.
bool WaitForText(const fs::path& file, const std::string& text) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (ReadFile(file).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::string> LogTexts(const fs::path& log) {
    // Each line: time, two blanks, date, two blanks, the text.
    std::vector<std::string> texts;
    std::string all = ReadFile(log);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find("\r\n", start);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string line = all.substr(start, end - start);
        const size_t first = line.find("  ");
        const size_t second = first == std::string::npos ? first : line.find("  ", first + 2);
        texts.push_back(second == std::string::npos ? "<malformed> " + line
                                                    : line.substr(second + 2));
        start = end + 2;
    }
    return texts;
}

TEST(CorvidSession, WithTheCarrierUpTheSessionRunsAndWindsDown) {
    struct Case {
        const char* label;
        const char* host;
        bool outgoingWaits; // a message waits in the outgoing folder
        const char* login;  // the script's first status line
    } cases[] = {
        {"CompuServe, both folders empty", "cis", false, "Logging into CompuServe"},
        {"CompuServe, a message waiting to go", "/cis", true, "Logging into CompuServe"},
        {"MCI Mail: its script starts, the interrupt ends the run", "MCI", false,
         "Logging into MCI Mail"},
    };
    for (const Case& c : cases) {
        ScratchFolder temp;
        const fs::path log = temp / "corvid.log";
        MakeHostFolder(temp.Path(), {"--log", log.string(), "--in-dir", (temp / "in").string(),
                                     "--out-dir", (temp / "out").string()});
        fs::create_directories(temp / "in");
        fs::create_directories(temp / "out");
        if (c.outgoingWaits) {
            const ChildRun added = RunInFolder({BuildFolderProgram("corvid-folder"), "add",
                                                (temp / "out/CORVID.OUT").string(), "--bbs", "MCI",
                                                "--to", "Bob", "--subject", "waiting"},
                                               temp.Path(), Limit);
            ASSERT_EQ(added.exitCode, 0) << added.err;
        }
        const std::string before = ReadFile(temp / "out/CORVID.OUT");

        // The partner holds the line until it is hung up.
        RunningChild corvid({BuildFolderProgram("corvid"), c.host},
                            InFolder(temp.Path(), {{"CORVID_COM1", "exec:sleep 120"}}));
        ASSERT_TRUE(WaitForText(log, "Started")) << c.label << "\n" << corvid.Out();
        // Interrupt only once the script has reported, or there is nothing to compare.
        ASSERT_TRUE(WaitForText(log, c.login)) << c.label;
        EXPECT_TRUE(fs::exists(temp / "in/CORVID.IN")) << c.label << ": open during the run";
        corvid.Signal(SIGINT);
        const ChildRun ended = corvid.Wait(Limit);
        // Interrupted: what was not done is for a later run.
        EXPECT_EQ(ended.exitCode, ExitTryAgain) << c.label << "\n" << ended.err;

        const std::vector<std::string> texts = LogTexts(log);
        ASSERT_GE(texts.size(), 2u) << c.label << "\n" << ReadFile(log);
        EXPECT_EQ(texts.front(), "++ " + Banner + " Started") << c.label;
        EXPECT_EQ(texts.back(), "++ " + Banner + " Finished") << c.label;
        const std::string& out = ended.out;
        EXPECT_EQ(out.substr(0, Banner.size() + 1), Banner + "\n") << c.label;
        // Headless, the script's status lines are printed as they are logged.
        EXPECT_NE(out.find(texts[1].substr(3)), std::string::npos) << c.label << "\n" << out;
        EXPECT_FALSE(fs::exists(temp / "in/CORVID.IN")) << c.label << ": empty, so erased";
        if (c.outgoingWaits) {
            EXPECT_EQ(ReadFile(temp / "out/CORVID.OUT"), before)
                << c.label << ": the unsent message stays as it was";
        } else {
            EXPECT_FALSE(fs::exists(temp / "out/CORVID.OUT")) << c.label << ": empty, so erased";
        }
    }
}

// Each failure pauses 3 seconds, so the runs start together and are collected afterwards.
TEST(CorvidSession, EachFailureOfTheSessionStartWritesItsLineAndExitsWithItsStatus) {
    ScratchFolder temp;

    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string line;
        std::string expected;
        // Standard error: why a folder did not open, when its directory is missing.
        std::string err = {};
    };
    std::vector<Case> cases = {
        {"no carrier: nothing on the line",
         {},
         "",
         "Must be connected to a remote system in order to run " + Banner + "\n"},
        {"port type 2 has no driver here",
         {"--port-type", "2"},
         "exec:sleep 30",
         "Unable to open port\n"},
        {"port type 7 is no driver",
         {"--port-type", "7"},
         "exec:sleep 30",
         "Unable to open port\n"},
        {"incoming folder in a directory that does not exist",
         {"--in-dir", "C:\\NO\\SUCH\\DIR"},
         "exec:sleep 30",
         "Unable to initialize C:\\NO\\SUCH\\DIR\\CORVID.IN\n",
         "corvid: no directory C:\\NO\\SUCH\\DIR (InDir in TLINFO.DAT)\n"},
    };
    std::vector<std::unique_ptr<RunningChild>> runs;
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path folder = temp / ("run" + std::to_string(i));
        std::vector<std::string> options = cases[i].options;
        options.insert(options.end(), {"--log", (folder / "corvid.log").string()});
        MakeHostFolder(folder, options);
        runs.push_back(std::make_unique<RunningChild>(
            std::vector<std::string>{BuildFolderProgram("corvid"), "cis"},
            InFolder(folder, {{"CORVID_COM1", cases[i].line}})));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path folder = temp / ("run" + std::to_string(i));
        const ChildRun run = runs[i]->Wait(Limit);
        // No carrier may pass; a port without a driver is the parameters'; a folder not made.
        const std::string& said = cases[i].expected;
        const int status = said.rfind("Must be connected", 0) == 0  ? ExitTryAgain
                           : said.rfind("Unable to open port", 0) == 0 ? ExitParameters
                                                                      : ExitCannotCreate;
        EXPECT_EQ(run.exitCode, status) << cases[i].label;
        EXPECT_EQ(run.out, Banner + "\n" + cases[i].expected) << cases[i].label;
        EXPECT_EQ(run.err, cases[i].err) << cases[i].label;
        EXPECT_EQ(ReadFile(folder / "corvid.log"), "") << cases[i].label << ": no Started line";
        EXPECT_FALSE(fs::exists(folder / "CORVID.OUT")) << cases[i].label;
    }
}

} // namespace
