// The status window during a CompuServe download on a real terminal: corvid runs in a tmux pane
// against corvid-sim cis, and the screen read back from tmux shows the transfer's progress bar
// moving in place in the status list.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string RunShell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        out.append(buffer.data(), got);
    }
    pclose(pipe);
    return out;
}

// The screen's cells, one UTF-8 glyph each, row by row.
using Screen = std::vector<std::vector<std::string>>;

std::vector<std::string> SplitCells(const std::string& row) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < row.size();) {
        const unsigned char lead = static_cast<unsigned char>(row[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        cells.push_back(row.substr(i, length));
        i += length;
    }
    return cells;
}

class Pane {
  public:
    Pane() : m_socket("corvid-cis-screen-" + std::to_string(getpid())) {}
    ~Pane() { Tmux("kill-server"); }
    std::string Tmux(const std::string& arguments) {
        return RunShell("tmux -L " + m_socket + " " + arguments + " 2>/dev/null");
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        const std::string all = Tmux("capture-pane -p -t corvid");
        size_t start = 0;
        while (start < all.size()) {
            size_t end = all.find('\n', start);
            if (end == std::string::npos) {
                end = all.size();
            }
            rows.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return rows;
    }

  private:
    std::string m_socket;
};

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
        progress.framed = cells[3] == "%" && cells[4] == " " && cells[5] == "»" &&
                          cells[46] == "«";
        for (size_t i = 6; i < 46; ++i) {
            progress.filled += cells[i] == "▓" ? 1 : 0;
            progress.empty += cells[i] == "■" ? 1 : 0;
        }
    }
    return progress;
}

TEST(CorvidScreen, DownloadShowsItsProgressBarInPlace) {
    if (RunShell("command -v tmux").empty()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    char pattern[] = "/tmp/corvid-cis-screen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    for (const char* dir : {"host", "mail", "box", "work"}) {
        fs::create_directories(folder / dir);
    }
    const std::string bin = CORVID_BIN_DIR;
    // At 9600 bps a file of 12000 bytes takes about 13 seconds to cross the line.
    ASSERT_EQ(std::system((bin + "/corvid-tlinfo create " + Quoted((folder / "host").string()) +
                           " --cnf --user 70000,1 --password SECRET --packet MAIL --send no"
                           " --baud 9600 --in-dir " +
                           Quoted((folder / "mail").string()) + " --log " +
                           Quoted((folder / "host/corvid.log").string()) + " >/dev/null")
                              .c_str()),
              0);
    {
        std::ofstream file(folder / "box/big.bin", std::ios::binary);
        for (int i = 0; i < 12000; ++i) {
            file.put(static_cast<char>(i * 31 % 251));
        }
        std::ofstream message(folder / "box/a.msg");
        message << "FROM: Print Shop\nID: 70001,2\nSUBJECT: BIG.BIN\nBINARY: big.bin\n";
    }
    const std::string simulator = Quoted(bin + "/corvid-sim") + " cis --mailbox " +
                                  Quoted((folder / "box").string()) + " 2>/dev/null";
    const std::string command = "cd " + Quoted((folder / "work").string()) + " && TELVN=" +
                                Quoted((folder / "host").string()) + " CORVID_COM1=" +
                                Quoted("exec:" + simulator) + " " + Quoted(bin + "/corvid") +
                                " CIS; sleep 60";
    Pane pane;
    pane.Tmux("new-session -d -s corvid -x 80 -y 25 " + Quoted(command));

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
    fs::remove_all(folder);
}

} // namespace
