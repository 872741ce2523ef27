// The real status window on a real terminal: corvid runs in a tmux pane, the screen is read back
// from tmux, and Esc typed in the pane ends the session as a user ends it.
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

// The text of a row from a column on, as UTF-8 glyphs are counted by tmux: one per cell.
std::string Cells(const std::string& row, size_t column, size_t count) {
    const std::vector<std::string> cells = SplitCells(row);
    std::string text;
    for (size_t i = column; i < column + count && i < cells.size(); ++i) {
        text += cells[i];
    }
    return text;
}

TEST(CorvidScreen, StatusWindowIsDrawnOnTheTerminalAndEscEndsTheSession) {
    if (!TmuxIsInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    ScratchFolder scratch;
    const fs::path& folder = scratch.Path();
    const fs::path log = folder / "corvid.log";
    const ChildRun made =
        RunInFolder({BuildFolderProgram("corvid-tlinfo"), "create", folder.string(), "--cnf",
                     "--user", "70000,1", "--password", "SECRET", "--packet", "CORVID", "--send",
                     "no", "--log", log.string()},
                    folder, std::chrono::seconds(60));
    ASSERT_EQ(made.exitCode, 0) << made.err;

    TmuxPane pane("corvid-screen");
    pane.Start("cd " + ShellQuote(folder.string()) + " && CORVID_COM1='exec:sleep 120' " +
               ShellProgram("corvid") + " CIS; echo EXIT=$?; sleep 30");
    ASSERT_TRUE(pane.WaitFor("CORVID - Telvane Gateway for CIS"))
        << pane.Tmux("capture-pane -p -t corvid");
    ASSERT_TRUE(pane.WaitFor("Receive E-Mail only"));

    const std::vector<std::string> rows = pane.Rows();
    ASSERT_GE(rows.size(), 24u);
    struct Case {
        const char* label;
        size_t row, column, count;
        std::string text;
    } cases[] = {
        {"Action", 2, 3, 6, "Action"},
        {"Action field", 2, 20, 19, "Receive E-Mail only"},
        {"Messages Sent", 3, 3, 13, "Messages Sent"},
        {"sent count", 3, 20, 1, "0"},
        {"of", 3, 26, 2, "of"},
        {"total", 3, 30, 1, "0"},
        {"Messages Rcvd.", 4, 3, 14, "Messages Rcvd."},
        {"Status", 6, 3, 6, "Status"},
        {"Terminal View", 11, 3, 13, "Terminal View"},
        {"close box", 0, 2, 3, "[■]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cells(rows[c.row], c.column, c.count), c.text)
            << c.label << "\nrow: " << rows[c.row];
    }

    EXPECT_NE(Cells(rows[21], 35, 10).find("Cancel"), std::string::npos)
        << "the button inside its bounds\nrow: " << rows[21];

    pane.SendKeys("Escape");
    // Esc ends the session before its work is done: a later run carries on.
    EXPECT_TRUE(pane.WaitFor("EXIT=75")) << ReadFile(log);
    const std::string written = ReadFile(log);
    EXPECT_NE(written.find("Started"), std::string::npos) << written;
    EXPECT_NE(written.find("Finished"), std::string::npos) << written;
    EXPECT_FALSE(fs::exists(folder / "CORVID.IN"));
}

} // namespace
