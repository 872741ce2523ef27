/*
 * Drives a private tmux server for the screen tests. Every command goes through Tmux, which runs
 * the tmux client on a socket named from the given name and this process id, so separate test
 * processes use separate servers. Start creates a detached 80×25 session named corvid, and
 * SendKeys, Rows and WaitFor all target that session, so Start comes first. Tmux discards tmux's
 * errors and returns only its output, so a failed command gives an empty string; the destructor
 * kills the server.
 */
#include "tests/e2e/screen/TmuxPane.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/ServiceWorld.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Bounds each tmux or shell call so a stuck client cannot hang the test.
constexpr auto CommandLimit = std::chrono::seconds(60);

} // namespace

TmuxPane::TmuxPane(const std::string& name) : m_socket(name + "-" + std::to_string(getpid())) {}

// kill-server ends the session and whatever still runs in it, such as the trailing sleep the tests
// add.
TmuxPane::~TmuxPane() {
    Tmux("kill-server");
}

void TmuxPane::Start(const std::string& command) {
    // ShellQuote keeps the whole command as one tmux argument; the fixed 80×25 size is what the
    // tests' row and column positions rely on.
    Tmux("new-session -d -s corvid -x 80 -y 25 " + ShellQuote(command));
}

std::string TmuxPane::Tmux(const std::string& arguments) {
    // arguments are pasted into the shell line unquoted, so callers must quote anything that
    // contains spaces.
    return RunShell("tmux -L " + m_socket + " " + arguments + " 2>/dev/null", CommandLimit).out;
}

void TmuxPane::SendKeys(const std::string& keys) {
    Tmux("send-keys -t corvid " + keys);
}

std::vector<std::string> TmuxPane::Rows() {
    std::vector<std::string> rows;
    const std::string all = Tmux("capture-pane -p -t corvid");
    size_t start = 0;
    // Splits on newlines, and a trailing newline adds no empty row: "a\nb\n" gives two rows, and
    // an empty capture gives none.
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

bool TmuxPane::WaitFor(const std::string& text) {
    // Polls for about 10 seconds (200 tries 50 ms apart, plus the time of each capture) and
    // matches text only within a single row.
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

bool TmuxIsInstalled() {
    // command -v prints a path only when tmux is found.
    return !RunShell("command -v tmux", CommandLimit).out.empty();
}

std::vector<std::string> SplitCells(const std::string& row) {
    std::vector<std::string> cells;
    for (size_t i = 0; i < row.size();) {
        const unsigned char lead = static_cast<unsigned char>(row[i]);
        // The lead byte gives the UTF-8 sequence length (below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, otherwise four), so "▓" with lead 0xE2 becomes one three-byte cell;
        // substr shortens a last cell cut off by the row's end.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        cells.push_back(row.substr(i, length));
        i += length;
    }
    return cells;
}
