// corvid started the way a terminal program starts a file-transfer program: its line on standard
// input and output (a pseudo-terminal pair stands in for the serial device, the simulator on the
// other end), its window on the controlling terminal (a tmux pane), or status lines on standard
// error when it has none.
#include "tests/e2e/mci/MciProcess.h"
#include "tests/e2e/mci/MciWorld.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string Bin(const std::string& name) {
    return (fs::path(CORVID_BIN_DIR) / name).string();
}

// tmux answers at once; the limit only guards against a hung server.
constexpr auto ShellLimit = std::chrono::seconds(60);

std::string Shell(const std::string& command) {
    return RunShell(command, ShellLimit).out;
}

class TmuxPane {
  public:
    TmuxPane() : m_socket("corvid-stdio-" + std::to_string(getpid())) {}
    ~TmuxPane() { Tmux("kill-server"); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;
    std::string Tmux(const std::string& arguments) {
        return Shell("tmux -L " + m_socket + " " + arguments + " 2>/dev/null");
    }
    std::string Screen() { return Tmux("capture-pane -p -t corvid"); }
    // Waits (bounded) until the screen holds the text.
    bool WaitFor(const std::string& text, int seconds = 30) {
        for (int attempt = 0; attempt < seconds * 20; ++attempt) {
            if (Screen().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    std::string m_socket;
};

// The test keeps the slave open too, so that the simulator never reads a hang-up from the
// master before corvid has the line.
struct PtyPair {
    int master = -1;
    int slaveHold = -1;
    std::string slavePath;
    PtyPair() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) {
            slavePath = ptsname(master);
            slaveHold = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        }
    }
    ~PtyPair() {
        close(slaveHold);
        close(master);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
};

// One message each way; the simulator holds its answer to the outgoing envelope back for a
// while, so that the window is on the screen long enough to be read.
void AddMail(MciWorld& world) {
    world.AddOutgoing("Bob Bee [111-2221]", "Out", {"Sent from inside a terminal program"});
    world.AddMailbox("001.msg", "TO: *Ann Lee / MCI ID: 111-0001\n"
                                "FROM: Kim Lo / MCI ID: 555-0000\n"
                                "SUBJECT: Waiting\n"
                                "DATE: 2001-08-31 09:07\n"
                                "\n"
                                "Waiting text.\n");
}

Spawned StartSimulator(MciWorld& world, const PtyPair& line, const std::vector<std::string>& more) {
    std::vector<std::string> argv = {Bin("corvid-sim"), "mci",      "--user",
                                     "ANN",             "--password", "SECRET",
                                     "--mailbox",       world.Path("box").string(),
                                     "--record",        world.Path("rec").string(),
                                     "--line",          "fd:" + std::to_string(line.master)};
    argv.insert(argv.end(), more.begin(), more.end());
    const int err = open(world.Path("sim.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    SpawnSetup setup;
    setup.err = err;
    setup.keep = {line.master};
    const Spawned sim = Spawn(argv, setup);
    close(err);
    return sim;
}

void ExpectMailMoved(MciWorld& world) {
    const std::vector<StoredMessage> received = world.ReadFolder(world.InFolder());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].header.Subject, "Waiting");
    EXPECT_EQ(received[0].lines, std::vector<std::string>{"Waiting text."});
    EXPECT_TRUE(world.ReadFolder(world.OutFolder()).empty());
    const std::vector<RecordedMessage> recorded = world.ReadRecord();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].text, std::vector<std::string>{"Sent from inside a terminal program"});
}

TEST(CorvidOnStandardStreams, WindowOnTheControllingTerminalLineOnStandardInputAndOutput) {
    if (Shell("command -v tmux").empty()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    MciWorld world;
    AddMail(world);
    PtyPair line;
    ASSERT_FALSE(line.slavePath.empty());
    const Spawned sim = StartSimulator(world, line, {"--fault", "busy:1", "--busy-wait", "3000"});
    const KillOnExit simGuard(sim);

    // As a terminal program runs a transfer program: the line on standard input and output,
    // the user's terminal still the controlling one.
    TmuxPane pane;
    const std::string command = "cd " + ShellQuote(world.Path("work").string()) +
                                " && TELVN=" + ShellQuote(world.Path("host").string()) +
                                " CORVID_COM1=stdio " + ShellQuote(Bin("corvid")) + " MCI <" +
                                ShellQuote(line.slavePath) + " >" + ShellQuote(line.slavePath) +
                                "; echo EXIT=$?; sleep 60";
    pane.Tmux("new-session -d -s corvid -x 80 -y 25 " + ShellQuote(command));
    ASSERT_TRUE(pane.WaitFor("CORVID - Telvane Gateway for MCI")) << pane.Screen();
    ASSERT_TRUE(pane.WaitFor("Logging into MCI Mail")) << pane.Screen();
    const std::string window = pane.Screen();
    EXPECT_NE(window.find("Receive & Send E-Mail"), std::string::npos) << window;
    EXPECT_NE(window.find("Terminal View"), std::string::npos) << window;

    ASSERT_TRUE(pane.WaitFor("EXIT=0", 90)) << pane.Screen();
    EXPECT_EQ(WaitExit(sim, 10), 0) << ReadFile(world.Path("sim.err"));
    // Nothing of the window went down the line: the service saw a clean session.
    EXPECT_EQ(ReadFile(world.Path("sim.err")),
              "corvid-sim mci: terminated; 1 received, 1 delivered, 0 errors\n");
    ExpectMailMoved(world);
}

TEST(CorvidOnStandardStreams, WithoutAControllingTerminalStatusLinesGoToStandardError) {
    MciWorld world;
    AddMail(world);
    PtyPair line;
    ASSERT_FALSE(line.slavePath.empty());
    const Spawned sim = StartSimulator(world, line, {});
    const KillOnExit simGuard(sim);

    const int slave = open(line.slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    const int err = open(world.Path("corvid.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    SpawnSetup setup;
    setup.workingDir = world.Path("work");
    setup.env = {{"TELVN", world.Path("host").string()}, {"CORVID_COM1", "stdio"}};
    setup.in = slave;
    setup.out = slave;
    setup.err = err;
    setup.newSession = true;
    const int code = WaitExit(Spawn({Bin("corvid"), "MCI"}, setup), 90);
    close(err);
    const std::string shown = ReadFile(world.Path("corvid.err"));
    EXPECT_EQ(code, 0) << shown;
    EXPECT_NE(shown.find("Logging into MCI Mail\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Logging off MCI Mail\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b"), std::string::npos) << "no screen drawing: " << shown;
    EXPECT_EQ(WaitExit(sim, 10), 0) << ReadFile(world.Path("sim.err"));
    ExpectMailMoved(world);
    close(slave);
}

} // namespace
