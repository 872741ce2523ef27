// How a session ends on a real terminal: once the window is gone, the screen given back says
// how the session went (the counters and the last status lines), and nothing of the window is
// left on it.
#include "tests/e2e/screen/TmuxPane.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// corvid CIS in a pane against a service that refuses the password, with the variables given
// before it; the screen once it has ended (empty when it never did).
std::string RefusedSessionScreen(const std::string& variables, bool window) {
    ScratchFolder scratch;
    const fs::path& folder = scratch.Path();
    const ChildRun made =
        RunInFolder({BuildFolderProgram("corvid-tlinfo"), "create", folder.string(), "--cnf",
                     "--user", "70000,1", "--password", "SECRET", "--packet", "MAIL", "--log",
                     (folder / "corvid.log").string()},
                    folder, std::chrono::seconds(60));
    EXPECT_EQ(made.exitCode, 0) << made.err;
    const std::string simulator =
        ShellProgram("corvid-sim") + " cis --fault wrong-password 2>/dev/null";

    TmuxPane pane("corvid-closing");
    pane.Start("cd " + ShellQuote(folder.string()) + " && " + variables +
               " CORVID_COM1=" + ShellQuote("exec:" + simulator) + " " + ShellProgram("corvid") +
               " CIS; echo EXIT=$?; sleep 60");
    if (window) {
        EXPECT_TRUE(pane.WaitFor("CORVID - Telvane Gateway for CIS"));
    }
    // 77: the log-in was refused.
    bool ended = false;
    for (int wait = 0; wait < 12 && !ended; ++wait) {
        ended = pane.WaitFor("EXIT=77");
    }
    std::string screen;
    if (ended) {
        for (const std::string& row : pane.Rows()) {
            screen += row + "\n";
        }
    }
    return screen;
}

TEST(CorvidScreen, ARefusedLogInIsStillSaidAfterTheWindowIsGone) {
    if (!TmuxIsInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const std::string screen = RefusedSessionScreen("", true);
    ASSERT_FALSE(screen.empty()) << "the session did not end";
    const std::string expected = "CORVID v1.20 7/30/93\n"
                                 "Messages Sent    0     of  0\n"
                                 "Messages Rcvd.   0\n"
                                 "Status\n";
    EXPECT_EQ(screen.rfind(expected, 0), 0u) << screen;
    const size_t refused = screen.find("\n User-ID or Password is incorrect in Telvn directory "
                                       "entry!\n Logging off CompuServe\nEXIT=77\n");
    EXPECT_NE(refused, std::string::npos) << screen;
    for (const char* leftover : {"Terminal View", "Cancel", "╔", "═", "║"}) {
        EXPECT_EQ(screen.find(leftover), std::string::npos) << leftover << "\n" << screen;
    }
}

// A terminal that cannot place its cursor gets the status lines one by one, as a pipe does,
// instead of the window drawn as a stream of glyphs.
TEST(CorvidScreen, ATerminalWithoutCursorControlGetsStatusLines) {
    if (!TmuxIsInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    const std::string screen = RefusedSessionScreen("TERM=dumb", false);
    ASSERT_FALSE(screen.empty()) << "the session did not end";
    EXPECT_EQ(screen.rfind("CORVID v1.20 7/30/93\n"
                           "Logging into CompuServe\n"
                           "Waiting for User ID prompt\n",
                           0),
              0u)
        << screen;
    EXPECT_NE(screen.find("\nUser-ID or Password is incorrect in Telvn directory entry!\n"
                          "Logging off CompuServe\nEXIT=77\n"),
              std::string::npos)
        << screen;
    for (const char* drawn : {"Gateway for CIS", "╔", "Messages Sent"}) {
        EXPECT_EQ(screen.find(drawn), std::string::npos) << drawn << "\n" << screen;
    }
}

} // namespace
