// corvid-bplus started at a shell prompt, with no line named: the terminal it would take for the
// line is the user's own, so it refuses at once instead of reading the keyboard as the host.
#include "tests/e2e/screen/TmuxPane.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CorvidScreen, BPlusRefusesTheUsersOwnTerminalAsItsLine) {
    if (!TmuxIsInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    ScratchFolder scratch;
    TmuxPane pane("corvid-bplus-tty");
    pane.Start("cd " + ShellQuote(scratch.Path().string()) + " && " + ShellProgram("corvid-bplus") +
               " --idle 30; echo EXIT=$?; sleep 60");
    ASSERT_TRUE(pane.WaitFor("EXIT=")) << "it waits instead of refusing";
    std::string screen;
    for (const std::string& row : pane.Rows()) {
        screen += row;
    }
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
    EXPECT_NE(screen.find("corvid-bplus: stdio: standard input or output is this terminal itself"),
              std::string::npos)
        << screen;
}

} // namespace
