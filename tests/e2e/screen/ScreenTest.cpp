// The real status window on a real terminal: corvid runs in a tmux pane, the screen is read back
// from tmux, and Esc typed in the pane ends the session as a user ends it.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs a shell command and returns its standard output.
std::string Shell(const std::string& command) {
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

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TmuxPane {
  public:
    TmuxPane() : m_socket("corvid-screen-" + std::to_string(getpid())) {}
    ~TmuxPane() { Tmux("kill-server"); }
    std::string Tmux(const std::string& arguments) {
        return Shell("tmux -L " + m_socket + " " + arguments + " 2>/dev/null");
    }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        std::string all = Tmux("capture-pane -p -t corvid");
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
    // Waits (bounded) until some row holds the text.
    bool WaitFor(const std::string& text) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            for (const std::string& row : Rows()) {
                if (row.find(text) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

  private:
    std::string m_socket;
};

// The text of a row from a column on, as UTF-8 glyphs are counted by tmux: one per cell.
std::string Cells(const std::string& row, size_t column, size_t count) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < row.size();) {
        const unsigned char lead = static_cast<unsigned char>(row[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        cells.push_back(row.substr(i, length));
        i += length;
    }
    std::string text;
    for (size_t i = column; i < column + count && i < cells.size(); ++i) {
        text += cells[i];
    }
    return text;
}

TEST(CorvidScreen, StatusWindowIsDrawnOnTheTerminalAndEscEndsTheSession) {
    if (Shell("command -v tmux").empty()) {
        GTEST_SKIP() << "tmux is not installed";
    }
    char pattern[] = "/tmp/corvid-screen-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const std::string bin = CORVID_BIN_DIR;
    const fs::path log = folder / "corvid.log";
    ASSERT_EQ(std::system((bin + "/corvid-tlinfo create " + Quote(folder.string()) +
                           " --cnf --user 70000,1 --password SECRET --packet CORVID --send no"
                           " --log " +
                           Quote(log.string()) + " >/dev/null")
                              .c_str()),
              0);

    TmuxPane pane;
    const std::string command = "cd " + Quote(folder.string()) +
                                " && CORVID_COM1='exec:sleep 120' " + Quote(bin + "/corvid") +
                                " CIS; echo EXIT=$?; sleep 30";
    pane.Tmux("new-session -d -s corvid -x 80 -y 25 " + Quote(command));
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

    pane.Tmux("send-keys -t corvid Escape");
    EXPECT_TRUE(pane.WaitFor("EXIT=0")) << ReadWhole(log);
    const std::string written = ReadWhole(log);
    EXPECT_NE(written.find("Started"), std::string::npos) << written;
    EXPECT_NE(written.find("Finished"), std::string::npos) << written;
    EXPECT_FALSE(fs::exists(folder / "CORVID.IN"));
    fs::remove_all(folder);
}

} // namespace
