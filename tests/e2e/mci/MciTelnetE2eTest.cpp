// corvid MCI over a telnet: line to corvid-sim mci listening with telnet-listen, at the session
// parameters' defaults; and the listening simulator serving callers in turn: a silent one and a
// trickling one are hung up on after --idle, the callers behind them are served, and a session in
// progress is not cut for those that wait.
#include "tests/e2e/mci/MciWorld.h"
#include "tests/support/ListeningSimulator.h"
#include "tests/support/LoopbackPorts.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

std::string Waiting(const std::string& subject) {
    return "TO: *Ann Lee / MCI ID: 111-0001\n"
           "FROM: Kim Lo / MCI ID: 555-0000\n"
           "SUBJECT: " +
           subject + "\nDATE: 2001-08-31 09:07\n\n" + subject + " text.\n";
}

std::vector<std::string> Simulator(const MciWorld& world, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"mci",      "--user",   "ANN",
                                     "--password", "SECRET", "--mailbox",
                                     world.Path("box").string(), "--record",
                                     world.Path("rec").string(), "--consume"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// A caller that dials the port and says nothing; reading tells when it was hung up on.
int Dial(int port) {
    const int fd = ConnectLoopback(port);
    if (fd < 0) {
        return -1;
    }
    const timeval limit{60, 0}; // a caller never hung up on fails the test, not hangs it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

// True once the far end has closed the call (end of stream), false if it is still open at the
// receive limit.
bool HungUpOn(int fd) {
    char chunk[256];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            return errno == ECONNRESET;
        }
    }
}

TEST(MciOverTelnet, DeliversAndCollectsThroughATelnetListeningSimulator) {
    MciWorld world;
    world.AddOutgoing("Bob Bee [111-2221]", "Out one", {"First call", "\xff inside"});
    world.AddMailbox("001.msg", Waiting("In one"));
    ListeningSimulator sim(Simulator(world, {}), "telnet-listen");
    ASSERT_TRUE(sim.Listening()) << sim.Err();

    const RunResult run = CallWithCorvid(world, sim.Dial(), std::chrono::seconds(120));
    ASSERT_EQ(run.exitCode, 0) << run.out << sim.Err();
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].header.Subject, "In one");
    EXPECT_EQ(in[0].lines, std::vector<std::string>{"In one text."});
    EXPECT_TRUE(world.ReadFolder(world.OutFolder()).empty());
    const std::vector<RecordedMessage> recorded = world.ReadRecord();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].text, (std::vector<std::string>{"First call", "\xff inside"}));
    EXPECT_EQ(sim.Stop().exitCode, 0);
}

TEST(SimulatorServing, SilentAndTricklingCallersAreHungUpOnAndThoseBehindAreServed) {
    MciWorld world;
    world.AddMailbox("001.msg", Waiting("In one"));
    ListeningSimulator sim(Simulator(world, {"--idle", "3000"}), "telnet-listen");
    ASSERT_TRUE(sim.Listening()) << sim.Err();

    const int silent = Dial(sim.Port());
    const int trickling = Dial(sim.Port());
    ASSERT_GE(silent, 0);
    ASSERT_GE(trickling, 0);
    std::atomic<bool> stop = false;
    std::thread trickle([&] {
        // A byte now and then, never a whole request.
        while (!stop && send(trickling, "x", 1, MSG_NOSIGNAL) == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // corvid's session runs to its end though another caller waits behind it.
    std::thread corvid([&] {
        const RunResult run = CallWithCorvid(world, sim.Dial(), std::chrono::seconds(120));
        EXPECT_EQ(run.exitCode, 0) << run.out;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int behind = Dial(sim.Port());
    ASSERT_GE(behind, 0);

    EXPECT_TRUE(HungUpOn(silent));
    EXPECT_TRUE(HungUpOn(trickling));
    stop = true;
    trickle.join();
    corvid.join();
    EXPECT_TRUE(HungUpOn(behind)) << "served after corvid, then hung up on in turn";
    const std::vector<StoredMessage> in = world.ReadFolder(world.InFolder());
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].header.Subject, "In one");
    for (const int fd : {silent, trickling, behind}) {
        close(fd);
    }
    EXPECT_EQ(sim.Stop().exitCode, 0);
}

} // namespace
