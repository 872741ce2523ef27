// Whole mail runs: corvid-call dials corvid-sim modem on a pseudo-terminal with the real
// chat(8), runs corvid on the line it hands over, hangs up and delivers into a Maildir. One row
// per way a call can go; each is a test of its own so that they run side by side.
#include "tests/e2e/call/CallWorld.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* Chat = "/usr/sbin/chat";
constexpr fs::perms Private = fs::perms::owner_read | fs::perms::owner_write;

struct RunCase {
    const char* label;
    const char* service;
    std::vector<std::string> modemOptions;
    std::string serviceOptions;
    int retries;
    bool cron; // from a minimal environment without a terminal, as cron starts it
    int status;
    int delivered;
};

const RunCase Cases[] = {
    {"MCI Mail: a good run", "mci", {"--calls", "1"}, "", 0, false, 0, 1},
    {"CompuServe: a good run", "cis", {"--calls", "1"}, "", 0, false, 0, 1},
    {"busy, then a connect on the retry", "mci", {"--busy-first", "1"}, "", 1, false, 0, 1},
    {"no carrier on every try", "mci", {"--no-carrier", "5550199"}, "", 2, false, 75, 0},
    {"the password refused", "mci", {}, "--password OTHER", 0, false, 77, 0},
    {"headless from cron", "mci", {"--calls", "1"}, "", 0, true, 0, 1},
};

class CallRun : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CallRun, DialsRunsTheSessionAndDeliversOnce) {
    const RunCase& c = Cases[GetParam()];
    SCOPED_TRACE(c.label);
    if (access(Chat, X_OK) != 0) {
        GTEST_SKIP() << Chat << " is missing (package ppp)";
    }
    CallWorld world;
    world.AddMail(c.service);
    world.WriteProfile(world.ModemProfile(c.service, c.retries), Private);
    ASSERT_TRUE(world.StartModem(c.service, c.modemOptions, c.serviceOptions)) << world.ModemLog();
    const std::string outBefore = world.Path("home/.local/share/corvid/run/MAIL.OUT");
    ChildRun run;
    if (c.cron) {
        // env -i: no TERM, no XDG variables, a PATH without the build folder.
        run = RunShell("env -i HOME=" + world.Path("home").string() +
                           " PATH=/usr/bin:/bin SHELL=/bin/sh LOGNAME=root " +
                           BuildFolderProgram("corvid-call").string() + " run </dev/null",
                       5min);
    } else {
        run = world.Call({"run"});
    }
    EXPECT_EQ(run.exitCode, c.status) << run.out << run.err << world.ModemLog();
    EXPECT_EQ(world.Delivered(), c.delivered) << run.out << run.err;
    if (c.status == 0) {
        EXPECT_FALSE(fs::exists(world.Path("box/a.msg"))) << "taken from the service";
        EXPECT_FALSE(fs::directory_iterator(world.Path("rec")) == fs::directory_iterator())
            << "the outgoing message reached the service";
        // A second run finds nothing new: nothing is delivered twice.
        if (c.modemOptions.front() == "--calls") {
            ASSERT_TRUE(world.StartModem(c.service, c.modemOptions, c.serviceOptions));
            const ChildRun again = world.Call({"run"});
            EXPECT_EQ(again.exitCode, 0) << again.err;
            EXPECT_EQ(world.Delivered(), c.delivered);
        }
    }
    EXPECT_TRUE(world.PrivateDirsLeft().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, CallRun, ::testing::Range<std::size_t>(0, std::size(Cases)));

// A session that ended before the log-in changed nothing and is made again from the tries; one
// that ended after it is not. The line is the service started by a script that, for the first
// calls, ends at once: the line lost before the greeting.
struct RetryCase {
    const char* label;
    int lostCalls;
    const char* serviceOptions;
    int status;
    int calls;
    int delivered;
};

const RetryCase RetryCases[] = {
    {"lost before the log-in, then a good run", 1, "", 0, 2, 1},
    {"lost before the log-in on every try", 9, "", 75, 3, 0},
    {"lost after the log-in: not called again", 0, "--fault drop-carrier:1", 75, 1, 0},
};

TEST(CallRetry, ASessionEndedBeforeTheLogInIsCalledAgainButNotOneAfterIt) {
    for (const RetryCase& c : RetryCases) {
        SCOPED_TRACE(c.label);
        CallWorld world;
        world.AddMail("mci");
        const fs::path script = world.Path("service.sh");
        std::ofstream(script) << "echo call >> " << world.Path("calls") << "\n"
                              << "[ \"$(wc -l < " << world.Path("calls") << ")\" -le "
                              << c.lostCalls << " ] && exit 0\n"
                              << "exec " << BuildFolderProgram("corvid-sim").string()
                              << " mci --user ANN --password " << CallPassword << " --mailbox "
                              << world.Path("box") << " --record " << world.Path("rec")
                              << " --consume " << c.serviceOptions << "\n";
        world.WriteProfile("service = \"mci\"\nline = \"exec:/bin/sh " + script.string() +
                               "\"\nretries = 2\nretry_wait = 0\nuser_id = \"ANN\"\n"
                               "password_file = \"~/.config/corvid/password\"\n"
                               "deliver = \"maildir:~/Maildir\"\n",
                           Private);
        const ChildRun run = world.Call({"run"});
        EXPECT_EQ(run.exitCode, c.status) << run.out << run.err;
        std::ifstream calls(world.Path("calls"));
        const auto made = std::count(std::istreambuf_iterator<char>(calls),
                                     std::istreambuf_iterator<char>(), '\n');
        EXPECT_EQ(made, c.calls) << run.err;
        EXPECT_EQ(world.Delivered(), c.delivered);
        EXPECT_TRUE(world.PrivateDirsLeft().empty());
    }
}

// The run's private directory (with the password in TLINFO.DAT) while corvid waits on a silent
// service; "" when none appeared.
std::string WaitForPrivateDir(const CallWorld& world) {
    for (int i = 0; i < 200; ++i) {
        const std::vector<std::string> left = world.PrivateDirsLeft();
        if (!left.empty() && fs::exists(world.Path("run") / left.front() / "TLINFO.DAT")) {
            return left.front();
        }
        std::this_thread::sleep_for(50ms);
    }
    return "";
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    pid_t child = 0;
    while (in >> child) {
        children.push_back(child);
    }
    return children;
}

TEST(CallKilled, ThePrivateDirectoryGoesWhateverEndsTheRun) {
    if (access(Chat, X_OK) != 0) {
        GTEST_SKIP() << Chat << " is missing (package ppp)";
    }
    CallWorld world;
    world.WriteProfile(world.ModemProfile("mci", 0), Private);
    // A service that never greets: corvid waits, with its parameters in the private directory.
    ASSERT_TRUE(world.StartModem("mci", {}, "--fault silence")) << world.ModemLog();
    ChildSetup setup;
    setup.workingDir = world.Path("");
    setup.env = world.Environment();
    {
        RunningChild call({BuildFolderProgram("corvid-call").string(), "run"}, setup);
        ASSERT_NE(WaitForPrivateDir(world), "") << call.Err();
        call.Signal(SIGTERM);
        const ChildRun ended = call.Wait(2min);
        EXPECT_EQ(ended.exitCode, 75) << ended.err;
        EXPECT_TRUE(world.PrivateDirsLeft().empty());
    }
    // Killed outright, nothing of corvid-call runs to erase it: the next run does.
    const pid_t call = StartChild({BuildFolderProgram("corvid-call").string(), "run"}, setup);
    const std::string left = WaitForPrivateDir(world);
    ASSERT_NE(left, "");
    const std::vector<pid_t> children = ChildrenOf(call);
    KillChild(call);
    for (pid_t child : children) {
        kill(child, SIGKILL);
    }
    EXPECT_EQ(world.PrivateDirsLeft(), std::vector<std::string>{left});
    const ChildRun next = world.Call({"--dry-run", "run"});
    EXPECT_EQ(next.exitCode, 0) << next.err;
    EXPECT_TRUE(world.PrivateDirsLeft().empty());
}

} // namespace
