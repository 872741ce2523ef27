// The simulator as a service: corvid dials a listening corvid-sim mci twice in a row, and the
// simulator takes one caller after the other until it is stopped.
#include "tests/e2e/mci/MciProcess.h"
#include "tests/e2e/mci/MciWorld.h"
#include "tests/support/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Bin(const std::string& name) {
    return (fs::path(CORVID_BIN_DIR) / name).string();
}

bool UnixListening(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool WaitUntil(const std::function<bool()>& ready) {
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string Waiting(const std::string& subject) {
    return "TO: *Ann Lee / MCI ID: 111-0001\n"
           "FROM: Kim Lo / MCI ID: 555-0000\n"
           "SUBJECT: " +
           subject + "\nDATE: 2001-08-31 09:07\n\n" + subject + " text.\n";
}

std::vector<std::string> Subjects(const std::vector<StoredMessage>& messages) {
    std::vector<std::string> subjects;
    for (const StoredMessage& message : messages) {
        subjects.push_back(message.header.Subject);
    }
    return subjects;
}

struct ListenCase {
    const char* label;
    bool tcp;            // otherwise a Unix socket
    const char* address; // named in the listening line; none: the loopback default
};
// A case prints as its label, which also names it: printed whole, its pointers would put
// addresses that change with every run into the test's name.
void PrintTo(const ListenCase& c, std::ostream* out) {
    *out << c.label;
}

class SimulatorService : public ::testing::TestWithParam<ListenCase> {};

TEST_P(SimulatorService, TakesTwoCallsInARowAndStopsOnSignal) {
    const ListenCase& c = GetParam();
    MciWorld world;
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    const fs::path socketPath = world.Path("sim.sock");
    const std::string named = c.address != nullptr ? std::string(c.address) + ":" : "";
    const std::string listen = c.tcp ? "tcp-listen:" + named + std::to_string(port)
                                     : "unix-listen:" + socketPath.string();
    const std::string dial =
        c.tcp ? "tcp:" + std::string(c.address != nullptr ? c.address : "127.0.0.1") + ":" +
                    std::to_string(port)
              : "unix:" + socketPath.string();

    world.AddOutgoing("Bob Bee [111-2221]", "Out one", {"First call"});
    world.AddMailbox("001.msg", Waiting("In one"));

    const int simErr = open(world.Path("sim.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    SpawnSetup simSetup;
    simSetup.err = simErr;
    const Spawned sim = Spawn({Bin("corvid-sim"), "mci", "--user", "ANN", "--password", "SECRET",
                               "--mailbox", world.Path("box").string(), "--record",
                               world.Path("rec").string(), "--consume", "--line", listen},
                              simSetup);
    close(simErr);
    const KillOnExit simGuard(sim);
    ASSERT_TRUE(WaitUntil(
        [&] { return c.tcp ? LoopbackPortListening(port) : UnixListening(socketPath); }))
        << ReadFile(world.Path("sim.err"));

    auto call = [&](const std::string& name) {
        const int out = open(world.Path(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        SpawnSetup setup;
        setup.workingDir = world.Path("work");
        setup.env = {{"TELVN", world.Path("host").string()}, {"CORVID_COM1", dial}};
        setup.out = out;
        setup.err = out;
        const int code = WaitExit(Spawn({Bin("corvid"), "MCI"}, setup), 90);
        close(out);
        return code;
    };

    ASSERT_EQ(call("first.out"), 0) << ReadFile(world.Path("first.out"));
    EXPECT_EQ(Subjects(world.ReadFolder(world.InFolder())), std::vector<std::string>{"In one"});
    EXPECT_TRUE(world.ReadFolder(world.OutFolder()).empty());
    ASSERT_EQ(world.ReadRecord().size(), 1u);

    // Between the calls the service's mailbox changes; the second call sees it as it is then.
    world.AddOutgoing("Bob Bee [111-2221]", "Out two", {"Second call"});
    world.AddMailbox("002.msg", Waiting("In two"));
    ASSERT_EQ(call("second.out"), 0) << ReadFile(world.Path("second.out"));
    EXPECT_EQ(Subjects(world.ReadFolder(world.InFolder())),
              (std::vector<std::string>{"In one", "In two"}));
    EXPECT_TRUE(world.ReadFolder(world.OutFolder()).empty());
    const std::vector<RecordedMessage> recorded = world.ReadRecord();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].text, std::vector<std::string>{"First call"});
    EXPECT_EQ(recorded[1].text, std::vector<std::string>{"Second call"});

    EXPECT_EQ(StopWith(sim, SIGTERM, 10), 0) << ReadFile(world.Path("sim.err"));
    const std::string simLog = ReadFile(world.Path("sim.err"));
    EXPECT_EQ(simLog, "corvid-sim mci: terminated; 1 received, 1 delivered, 0 errors\n"
                      "corvid-sim mci: terminated; 1 received, 1 delivered, 0 errors\n");
    if (!c.tcp) {
        EXPECT_FALSE(fs::exists(socketPath)) << "the socket's path is removed when it stops";
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, SimulatorService,
                         ::testing::Values(ListenCase{"tcp", true, nullptr},
                                           ListenCase{"tcpAddress", true, "127.0.0.2"},
                                           ListenCase{"unix", false, nullptr}),
                         [](const auto& info) { return std::string(info.param.label); });

// A signal that comes while a caller is on the line ends that call as a hang-up would, and the
// service with it.
TEST(SimulatorServiceStop, ASignalDuringACallHangsUpAndStops) {
    MciWorld world;
    const fs::path socketPath = world.Path("sim.sock");
    const int simErr = open(world.Path("sim.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    SpawnSetup simSetup;
    simSetup.err = simErr;
    const Spawned sim = Spawn({Bin("corvid-sim"), "mci", "--line",
                               "unix-listen:" + socketPath.string()},
                              simSetup);
    close(simErr);
    const KillOnExit simGuard(sim);
    ASSERT_TRUE(WaitUntil([&] { return UnixListening(socketPath); }));
    const int caller = socket(AF_UNIX, SOCK_STREAM, 0);
    const timeval limit{10, 0}; // a service that never answers fails the test, not hangs it
    setsockopt(caller, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(write(caller, "\r", 1), 1);
    // The prompt shows the call is being served.
    std::string got;
    char buffer[256];
    while (got.find("user name:") == std::string::npos) {
        const ssize_t n = read(caller, buffer, sizeof buffer);
        ASSERT_GT(n, 0) << got;
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(StopWith(sim, SIGINT, 10), 0);
    // The caller sees the line closed.
    ssize_t n;
    while ((n = read(caller, buffer, sizeof buffer)) > 0) {
    }
    EXPECT_EQ(n, 0);
    close(caller);
}

} // namespace
