// Whole mail runs killed at moments drawn from a seed (SIGKILL or SIGTERM to corvid-call and all
// it started, as a timer's stop does), then run again until one ends 0: every queued message
// reached the service and every waiting one the Maildir, none twice but the one in hand at each
// kill.
#include "tests/e2e/call/CallWorld.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int Messages = 3; // queued, and as many waiting
constexpr int KillsPerSeed = 2;
constexpr int LatestKillMs = 4500; // a good run takes about this long

void AddMessages(CallWorld& world) {
    const fs::path folder = world.Path("home/.local/share/corvid/run");
    fs::create_directories(folder);
    fs::create_directories(world.Path("added"));
    for (int i = 1; i <= Messages; ++i) {
        const std::string n = std::to_string(i);
        ChildSetup setup;
        setup.workingDir = world.Path("");
        const ChildRun added = RunChild(
            {BuildFolderProgram("corvid-folder").string(), "add", (folder / "MAIL.OUT").string(),
             "--subject", "Figures " + n, "--bbs", "MCIMAIL", "--to", "Ann Lee [111-2222]"},
            setup, world.Path("added"), "The figures.\r\n", 1min);
        ASSERT_EQ(added.exitCode, 0) << added.err;
        std::ofstream(world.Path("box/" + n + ".msg"))
            << "TO: *Ann Lee / MCI ID: 111-2222\nFROM: Joe Bloggs / MCI ID: 987-6543\n"
               "SUBJECT: Welcome "
            << n << "\n\nHello " << n << ".\n";
    }
}

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// How many files under the folders hold the text; and how many files there are.
int FilesHolding(const std::vector<fs::path>& folders, const std::string& text, int& files) {
    int holding = 0;
    files = 0;
    for (const fs::path& folder : folders) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            if (entry.is_regular_file()) {
                ++files;
                holding += Slurp(entry.path()).find(text) != std::string::npos ? 1 : 0;
            }
        }
    }
    return holding;
}

// The processes of a session (what a run started, whatever group it put them in).
std::vector<pid_t> SessionProcesses(pid_t session) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // pid (comm) state ppid pgrp session ...; comm may hold blanks, so read after ')'.
        const std::string stat = Slurp(entry.path() / "stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        long parent = 0;
        long group = 0;
        long sid = 0;
        if (fields >> state >> parent >> group >> sid && sid == session && state != "Z") {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

// The signal to every process of the run, as a service manager stops a unit's processes.
void SignalRun(pid_t session, int signalNumber) {
    for (pid_t pid : SessionProcesses(session)) {
        ::kill(pid, signalNumber);
    }
}

class CallKill : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CallKill, EveryMessageGoesAndArrivesOnceButTheOneInHand) {
    if (access("/usr/sbin/chat", X_OK) != 0) {
        GTEST_SKIP() << "/usr/sbin/chat is missing (package ppp)";
    }
    std::mt19937 random(GetParam());
    CallWorld world;
    AddMessages(world);
    world.WriteProfile(world.ModemProfile("mci", 0), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(world.StartModem("mci", {})) << world.ModemLog();
    ChildSetup setup;
    setup.workingDir = world.Path("");
    setup.env = world.Environment();
    setup.newSession = true; // its own process group, to be stopped whole
    setup.outputs = world.Path("");
    std::string story;
    for (int kill = 0; kill < KillsPerSeed; ++kill) {
        const int atMs = std::uniform_int_distribution<int>(0, LatestKillMs)(random);
        const int signalNumber = random() % 2 == 0 ? SIGKILL : SIGTERM;
        story += "killed with " + std::string(signalNumber == SIGKILL ? "SIGKILL" : "SIGTERM") +
                 " at " + std::to_string(atMs) + " ms; ";
        const pid_t call = StartChild({BuildFolderProgram("corvid-call").string(), "run"}, setup);
        ASSERT_GT(call, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(atMs));
        SignalRun(call, signalNumber);
        const ChildEnd ended = WaitChild(call, 2min);
        EXPECT_FALSE(ended.killed) << story << "corvid-call did not end after the signal";
        // Nothing of the run outlives it (its orphans are reaped by others).
        for (int i = 0; i < 600 && !SessionProcesses(call).empty(); ++i) {
            SignalRun(call, SIGKILL);
            std::this_thread::sleep_for(10ms);
        }
    }
    int status = -1;
    for (int run = 0; run < 3 && status != 0; ++run) {
        const ChildRun again = world.Call({"run"});
        status = again.exitCode;
        story += "run again: " + std::to_string(status) + " " + again.err + "; ";
    }
    ASSERT_EQ(status, 0) << story << world.ModemLog();

    // The one in hand at each kill may go or arrive twice, nothing else.
    int sentFiles = 0;
    int deliveredFiles = 0;
    for (int i = 1; i <= Messages; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_GE(FilesHolding({world.Path("rec")}, "Figures " + n, sentFiles), 1) << story << n;
        EXPECT_GE(FilesHolding({world.Path("home/Maildir/new"), world.Path("home/Maildir/cur")},
                               "Welcome " + n, deliveredFiles),
                  1)
            << story << n;
    }
    EXPECT_LE(sentFiles, Messages + KillsPerSeed) << story;
    EXPECT_LE(deliveredFiles, Messages + KillsPerSeed) << story;
    EXPECT_TRUE(fs::is_empty(world.Path("box"))) << story << "all taken from the service";
    EXPECT_TRUE(world.PrivateDirsLeft().empty()) << story;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CallKill, ::testing::Values(1u, 2u, 3u));

} // namespace
