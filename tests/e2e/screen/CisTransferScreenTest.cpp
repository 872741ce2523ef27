// The status window during a CompuServe download on a real terminal: corvid runs in a tmux pane
// against corvid-sim cis, and the screen read back from tmux shows the transfer's progress bar
// moving in place in the status list.
#include "tests/e2e/screen/TmuxPane.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A progress line read off the screen.
struct Progress {
    int row = -1;
    int percent = -1;
    int filled = 0; // dark cells
    int empty = 0;  // small squares
    bool framed = false;
    int lines = 0; // rows holding a progress line
};

Progress ReadProgress(const std::vector<std::string>& rows) {
    const std::string label = "Transfer Status : ";
    Progress progress;
    for (size_t r = 0; r < rows.size(); ++r) {
        const size_t at = rows[r].find(label);
        if (at == std::string::npos) {
            continue;
        }
        ++progress.lines;
        progress.row = static_cast<int>(r);
        const std::vector<std::string> cells = SplitCells(rows[r].substr(at + label.size()));
        if (cells.size() < 47) {
            continue;
        }
        std::string percent;
        for (size_t i = 0; i < 3; ++i) {
            percent += cells[i];
        }
        progress.percent = std::atoi(percent.c_str());
        progress.framed = cells[3] == "%" && cells[4] == " " && cells[5] == "»" && cells[46] == "«";
        for (size_t i = 6; i < 46; ++i) {
            progress.filled += cells[i] == "▓" ? 1 : 0;
            progress.empty += cells[i] == "■" ? 1 : 0;
        }
    }
    return progress;
}

TEST(CorvidScreen, DownloadShowsItsProgressBarInPlace) {
    if (!TmuxIsInstalled()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    ScratchFolder scratch;
    const fs::path& folder = scratch.Path();
    for (const char* dir : {"host", "mail", "box", "work"}) {
        fs::create_directories(folder / dir);
    }
    // At 9600 bps a file of 12000 bytes takes about 13 seconds to cross the line.
    const ChildRun made =
        RunInFolder({BuildFolderProgram("corvid-tlinfo"), "create", (folder / "host").string(),
                     "--cnf", "--user", "70000,1", "--password", "SECRET", "--packet", "MAIL",
                     "--send", "no", "--baud", "9600", "--in-dir", (folder / "mail").string(),
                     "--log", (folder / "host/corvid.log").string()},
                    folder, std::chrono::seconds(60));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    std::string big;
    for (int i = 0; i < 12000; ++i) {
        big += static_cast<char>(i * 31 % 251);
    }
    WriteFile(folder / "box/big.bin", big);
    WriteFile(folder / "box/a.msg",
              "FROM: Print Shop\nID: 70001,2\nSUBJECT: BIG.BIN\nBINARY: big.bin\n");
    const std::string simulator = ShellProgram("corvid-sim") + " cis --mailbox " +
                                  ShellQuote((folder / "box").string()) + " 2>/dev/null";
    TmuxPane pane("corvid-cis-screen");
    pane.Start("cd " + ShellQuote((folder / "work").string()) +
               " && TELVN=" + ShellQuote((folder / "host").string()) + " CORVID_COM1=" +
               ShellQuote("exec:" + simulator) + " " + ShellProgram("corvid") + " CIS; sleep 60");

    // Two looks at the bar part of the way through, at different points.
    std::vector<Progress> seen;
    std::vector<std::string> lastRows;
    for (int attempt = 0; attempt < 1200 && seen.size() < 2; ++attempt) {
        lastRows = pane.Rows();
        const Progress progress = ReadProgress(lastRows);
        if (progress.percent > 0 && progress.percent < 100 &&
            (seen.empty() || progress.percent >= seen.back().percent + 5)) {
            seen.push_back(progress);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string screen;
    for (const std::string& row : lastRows) {
        screen += row + "\n";
    }
    ASSERT_EQ(seen.size(), 2u) << "no progress part of the way through\n" << screen;
    for (const Progress& progress : seen) {
        SCOPED_TRACE(progress.percent);
        EXPECT_TRUE(progress.framed) << screen;
        EXPECT_EQ(progress.filled + progress.empty, 40) << screen;
        // The percent is rounded, the dark cells cut: 2.5 % per cell.
        EXPECT_GE(progress.filled * 25, progress.percent * 10 - 5 - 25) << screen;
        EXPECT_LE(progress.filled * 25, progress.percent * 10 + 5) << screen;
        EXPECT_EQ(progress.lines, 1) << "one progress line, updated in place\n" << screen;
    }
    EXPECT_EQ(seen[0].row, seen[1].row) << "the bar stays on its row";
    EXPECT_LT(seen[0].filled, seen[1].filled) << "the bar moves on";
}

} // namespace
