// The runner the end-to-end suites start programs with: what reaches the child (arguments,
// input, variables set and removed, folder, descriptors kept and closed, a file size limit), what
// comes back (output, exit code), a child that overruns or is given up on being killed, and a
// child left running while the test signals it or reads what it has written so far.
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A generous limit for the tests that expect a normal end; the kill tests pass their own limits.
constexpr auto Plenty = std::chrono::seconds(60);

// m_dir is initialised from m_scratch, which works only because members are built in declaration
// order, so these two fields must keep their order.
class ChildProcess : public ::testing::Test {
  protected:
    // Stops the test early if the scratch folder has no path, since every test builds its paths
    // from it.
    void SetUp() override { ASSERT_FALSE(m_dir.empty()); }
    // A shell script run through RunChild.
    ChildRun Shell(const std::string& script, ChildSetup setup = {},
                   const std::string& input = {}) {
        // A working folder of "." is replaced by the scratch folder; any other value is passed on
        // unchanged.
        if (setup.workingDir == ".") {
            setup.workingDir = m_dir;
        }
        return RunChild({"/bin/sh", "-c", script}, setup, m_dir / "run", input, Plenty);
    }

    ScratchFolder m_scratch;
    const fs::path m_dir = m_scratch.Path();
};

// cat copies the input before anything else is printed, so out holds the two input lines ahead of
// the variable and the folder.
TEST_F(ChildProcess, InputOutputExitCodeVariablesAndFolderReachTheChild) {
    ChildSetup setup;
    setup.env = {{"CHILD_WORD", "hello there"}};
    fs::create_directories(m_dir / "inside");
    setup.workingDir = m_dir / "inside";
    const ChildRun run = Shell("cat; echo \"$CHILD_WORD\"; pwd; echo oops >&2; exit 3", setup,
                               "line one\nline two\n");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.out, "line one\nline two\nhello there\n" + (m_dir / "inside").string() + "\n");
    EXPECT_EQ(run.err, "oops\n");
}

// The rows expect 127 when the program cannot be found, 126 when it cannot be run because its
// working folder is missing, and 0 for a normal start.
TEST_F(ChildProcess, AChildThatCannotStartSaysWhy) {
    struct Row {
        const char* label;
        std::string program;
        fs::path workingDir;
        int exitCode;
    };
    const Row rows[] = {
        {"no such program", (m_dir / "missing").string(), m_dir, 127},
        {"no such working folder", "/bin/true", m_dir / "missing", 126},
        {"a program that starts", "/bin/true", m_dir, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ChildSetup setup;
        setup.workingDir = row.workingDir;
        const pid_t pid = StartChild({row.program}, setup);
        // A pid comes back even when the program cannot start; the failure shows only in the exit
        // code.
        ASSERT_GT(pid, 0);
        const ChildEnd end = WaitChild(pid, Plenty);
        EXPECT_TRUE(end.exited);
        EXPECT_FALSE(end.killed);
        EXPECT_EQ(end.exitCode, row.exitCode);
    }
}

// One row is killed by a zero limit, and the other by the give-up callback returning true while
// its limit is still 60 seconds.
TEST_F(ChildProcess, AChildPastItsLimitOrGivenUpOnIsKilled) {
    struct Row {
        const char* label;
        std::chrono::milliseconds limit;
        bool giveUp;
    };
    const Row rows[] = {
        {"at the limit", std::chrono::milliseconds(0), false},
        {"given up on", std::chrono::milliseconds(Plenty), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ChildSetup setup;
        setup.workingDir = m_dir;
        // exec replaces the shell with sleep, so the pid is that of the sleeping process, and
        // kill(pid, 0) below checks that process.
        const pid_t pid = StartChild({"/bin/sh", "-c", "exec sleep 600"}, setup);
        ASSERT_GT(pid, 0);
        const ChildEnd end = WaitChild(pid, row.limit, [&]() { return row.giveUp; });
        EXPECT_TRUE(end.killed);
        EXPECT_FALSE(end.exited);
        EXPECT_EQ(end.exitCode, -1);
        // kill with signal 0 only tests whether the pid exists, and a zombie still does, so a
        // nonzero result shows the child was reaped as well as killed.
        EXPECT_NE(kill(pid, 0), 0) << "the child is gone, not left running";
    }
}

TEST_F(ChildProcess, KeptDescriptorsAndTheFileSizeLimitReachTheChild) {
    int pipeFds[2];
    // With O_CLOEXEC the write end would not survive exec by itself, so output reaching the child
    // shows keep at work rather than plain inheritance.
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    ChildSetup setup;
    setup.keep = {pipeFds[1]};
    // With a 10-byte limit, head writing 100 bytes leaves big at exactly 10 bytes, and echo $?
    // then prints head's nonzero status.
    setup.fileSizeLimit = 10;
    const ChildRun run = Shell("printf kept >&" + std::to_string(pipeFds[1]) +
                                   "; head -c 100 /dev/zero > big; echo $?",
                               setup);
    // With the child gone, closing the parent's write end leaves no writer, so a child that wrote
    // nothing makes read return 0 instead of blocking.
    close(pipeFds[1]);
    // One byte is kept free for the terminating zero that EXPECT_STREQ needs.
    char got[16] = {};
    EXPECT_EQ(read(pipeFds[0], got, sizeof got - 1), 4);
    close(pipeFds[0]);
    EXPECT_STREQ(got, "kept");
    EXPECT_EQ(fs::file_size(m_dir / "big"), 10u);
    EXPECT_NE(run.out, "0\n") << "the write past the limit failed";
    EXPECT_EQ(run.exitCode, 0) << "a failed write, not a signal";
}

TEST_F(ChildProcess, VariablesAreRemovedAndDescriptorsClosedInTheChild) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0); // inherited unless closed in the child
    // Set in the test process so that the child inherits both unless they are removed.
    setenv("CHILD_GONE", "inherited", 1);
    setenv("CHILD_SET", "inherited", 1);
    struct Row {
        const char* label;
        std::vector<std::string> unset;
        std::vector<int> close;
        std::string out;
    };
    const Row rows[] = {
        {"nothing asked", {}, {}, "inherited set held\n"},
        {"removed, then set again", {"CHILD_GONE", "CHILD_SET"}, {}, "none set held\n"},
        {"the write end closed", {}, {pipeFds[1]}, "inherited set closed\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ChildSetup setup;
        // env always sets CHILD_SET, so the second row shows unset applied before env: CHILD_SET
        // is removed and set again, while CHILD_GONE stays removed.
        setup.env = {{"CHILD_SET", "set"}};
        setup.unset = row.unset;
        setup.close = row.close;
        // ${CHILD_GONE-none} prints none only when the variable is unset, and /dev/fd/N exists
        // only while descriptor N is open in the shell.
        const ChildRun run =
            Shell("echo \"${CHILD_GONE-none} $CHILD_SET $(test -e /dev/fd/" +
                      std::to_string(pipeFds[1]) + " && echo held || echo closed)\"",
                  setup);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.exitCode, 0);
    }
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(ChildProcess, ARunningChildIsSignalledReadWhileItRunsAndCollected) {
    ChildSetup setup;
    setup.workingDir = m_dir;
    // The trap answers SIGINT with one line on each stream and exit 5; the loop sleeps in short
    // steps so the trap runs soon after the signal.
    RunningChild child({"/bin/sh", "-c",
                        "trap 'echo caught; echo bye >&2; exit 5' INT; echo ready; "
                        "while :; do sleep 0.05; done"},
                       setup);
    ASSERT_TRUE(child.Started());
    // Polls for up to 10 seconds (1000 × 10 ms) until "ready" appears, which the script prints
    // only after setting its trap, so the signal cannot arrive before the trap exists.
    for (int look = 0; look < 1000 && child.Out().empty(); ++look) {
        usleep(10000);
    }
    ASSERT_EQ(child.Out(), "ready\n");
    child.Signal(SIGINT);
    const ChildRun run = child.Wait(Plenty);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.out, "ready\ncaught\n");
    EXPECT_EQ(run.err, "bye\n");
    // Out() after Wait returns the same text that Wait collected.
    EXPECT_EQ(child.Out(), run.out) << "still readable once collected";
}

TEST_F(ChildProcess, ARunningChildNotCollectedIsKilledWithItsObject) {
    pid_t pid = 0;
    {
        RunningChild child({"/bin/sh", "-c", "echo $$; exec sleep 600"}, {});
        for (int look = 0; look < 1000 && child.Out().empty(); ++look) {
            usleep(10000);
        }
        // The "0" prefix keeps stoi from throwing when nothing was read; the result is then pid 0,
        // and the assertion fails.
        pid = std::stoi("0" + child.Out());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, 0), 0) << "running before the object goes";
    }
    // Leaving the block destroys child without Wait, so kill(pid, 0) fails only if the destructor
    // both killed and reaped it.
    EXPECT_NE(kill(pid, 0), 0) << "the child is gone, not left running";
}

TEST_F(ChildProcess, AShellCommandRunsInTheTestsFolderWithWhatItWrites) {
    // RunShell takes no folder, so pwd prints the test process's current path.
    const ChildRun run = RunShell("pwd; echo oops >&2; exit 4", Plenty);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.out, fs::current_path().string() + "\n");
    EXPECT_EQ(run.err, "oops\n");
    // A zero limit kills the sleep, which is reported as exit code -1.
    EXPECT_EQ(RunShell("exec sleep 600", std::chrono::milliseconds(0)).exitCode, -1)
        << "killed at the limit";
}

} // namespace
