// The curses backend on a real pseudo-terminal: a child process draws code page 437 bytes and
// reads keys and the mouse; the parent plays the terminal.
#include "platform/terminal/TerminalCurses.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Reads what the child wrote to the terminal until text appears or two seconds pass.
bool ReadUntil(int fd, std::string& seen, const std::string& text) {
    // One deadline for the whole call, so repeated polls share the two-second budget.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Searching the whole accumulated text finds a match even when it arrives split across reads.
    while (seen.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd wait{fd, POLLIN, 0};
        // A timeout or an interrupted poll just loops; the deadline check above ends the wait.
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[4096];
        ssize_t count = read(fd, buffer, sizeof buffer);
        // End of file or an error on the master, for example after the child has exited, ends the
        // wait with failure.
        if (count <= 0) {
            return false;
        }
        seen.append(buffer, static_cast<size_t>(count));
    }
    return true;
}

// In the child: draw, then report every input as one line "kind code x y" on the pipe.
[[noreturn]] void RunChild(int report) {
    // Set in the child so curses loads the xterm description whose presence the test checks before
    // forking.
    setenv("TERM", "xterm", 1);
    CursesTerminal terminal;
    terminal.Start();
    // The first two cells share attribute 0x1F and the next two 0x4E, giving two runs whose glyphs
    // the parent expects to find next to each other.
    terminal.PutCell(0, 0, 0xB2, 0x1F);
    terminal.PutCell(1, 0, 0xAF, 0x1F);
    terminal.PutCell(2, 0, 0xC9, 0x4E);
    terminal.PutCell(3, 0, 'K', 0x4E);
    terminal.Present();
    int inputs = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Five matches the number of inputs the parent types; the three-second limit keeps the child
    // from waiting forever if some go missing.
    while (inputs < 5 && std::chrono::steady_clock::now() < deadline) {
        TerminalInput input;
        if (!terminal.PollInput(input)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        // Keys report keyCode and mouse events report buttons; keys carry x and y of 0, as the
        // expected lines show.
        std::string line =
            std::to_string(static_cast<int>(input.kind)) + " " +
            std::to_string(input.kind == InputKind::Key ? input.keyCode : input.buttons) + " " +
            std::to_string(input.x) + " " + std::to_string(input.y) + "\n";
        ssize_t written = write(report, line.data(), line.size());
        (void)written;
        ++inputs;
    }
    terminal.Stop();
    // _exit leaves the forked child without running atexit handlers or the test framework's
    // teardown in the copy of the parent.
    _exit(0);
}

TEST(CursesTerminalTest, DrawsGlyphsAndReadsKeysAndMouseOnAPseudoTerminal) {
    // Either of the two usual terminfo locations will do; without one the child's curses setup
    // could not use xterm.
    if (access("/lib/terminfo/x/xterm", R_OK) != 0 &&
        access("/usr/share/terminfo/x/xterm", R_OK) != 0) {
        GTEST_SKIP() << "no terminal description for xterm on this machine";
    }
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    int master = -1;
    // winsize begins with rows then columns: a 25 by 80 screen.
    winsize size{25, 80, 0, 0};
    // The child gets the pseudo-terminal's slave side as its standard streams; master is the
    // parent's end for reading output and typing input.
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Each side closes the pipe end it does not use, so the parent's read returns end of file
        // once the child exits.
        close(pipeFds[0]);
        RunChild(pipeFds[1]);
    }
    close(pipeFds[1]);

    std::string screen;
    // K is the last cell drawn, so seeing it means the first row has been written out.
    ASSERT_TRUE(ReadUntil(master, screen, "K")) << screen;
    // Each run of one attribute comes out as UTF-8 glyphs (colour changes in between).
    EXPECT_NE(screen.find("\u2593\u00BB"), std::string::npos) << ::testing::PrintToString(screen);
    EXPECT_NE(screen.find("\u2554K"), std::string::npos) << ::testing::PrintToString(screen);

    // F1, a letter, a lone Esc, then a right press and release at column 6, row 3 (the
    // terminal's mouse reports count from 1).
    const std::vector<std::string> typed = {"\x1bOP", "x", "\x1b", "\x1b[<2;7;4M", "\x1b[<2;7;4m"};
    for (const std::string& bytes : typed) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Keep the lone Esc apart from what follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string reports;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    // Ends early when the child exits and the pipe reaches end of file; otherwise it runs for four
    // seconds.
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{pipeFds[0], POLLIN, 0};
        if (poll(&wait, 1, 100) > 0) {
            char buffer[256];
            ssize_t count = read(pipeFds[0], buffer, sizeof buffer);
            if (count <= 0) {
                break;
            }
            reports.append(buffer, static_cast<size_t>(count));
        }
        // Keep the terminal side drained so the child never blocks on output.
        pollfd output{master, POLLIN, 0};
        // A zero timeout only checks; the output is read and thrown away.
        if (poll(&output, 1, 0) > 0) {
            char buffer[4096];
            if (read(master, buffer, sizeof buffer) <= 0) {
                break;
            }
        }
    }
    int status = 0;
    // The child is reaped before the checks; its own three-second limit makes it exit.
    waitpid(child, &status, 0);
    close(master);
    close(pipeFds[0]);

    const std::string key = std::to_string(static_cast<int>(InputKind::Key));
    const std::string down = std::to_string(static_cast<int>(InputKind::MouseDown));
    const std::string up = std::to_string(static_cast<int>(InputKind::MouseUp));
    // Three keys with positions 0 0, then press and release at 6 3 after the one-based report is
    // shifted down.
    std::string expected = key + " " + std::to_string(KeyF1) + " 0 0\n" +       //
                           key + " " + std::to_string('x') + " 0 0\n" +         //
                           key + " " + std::to_string(KeyEsc) + " 0 0\n" +      //
                           down + " " + std::to_string(MouseRight) + " 6 3\n" + //
                           up + " " + std::to_string(MouseRight) + " 6 3\n";
    EXPECT_EQ(reports, expected);
}

TEST(CursesTerminalTest, NoColorAsksForTheMonochromeWindow) {
    if (access("/lib/terminfo/x/xterm", R_OK) != 0 &&
        access("/usr/share/terminfo/x/xterm", R_OK) != 0) {
        GTEST_SKIP() << "no terminal description for xterm on this machine";
    }
    struct Row {
        const char* label;
        const char* noColor; // null: not set
        bool colour;
    };
    // An empty NO_COLOR counts as not set, so only a non-empty value turns colour off.
    const Row rows[] = {
        {"not set", nullptr, true},
        {"set but empty", "", true},
        {"set", "1", false},
    };
    for (const Row& row : rows) {
        int master = -1;
        winsize size{25, 80, 0, 0};
        // A fresh child and pseudo-terminal for each row, so curses starts with that row's
        // environment.
        pid_t child = forkpty(&master, nullptr, nullptr, &size);
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("TERM", "xterm", 1);
            if (row.noColor == nullptr) {
                unsetenv("NO_COLOR");
            } else {
                setenv("NO_COLOR", row.noColor, 1);
            }
            CursesTerminal terminal;
            terminal.Start();
            // White on blue; then which mode the window got.
            terminal.PutCell(0, 0, 'X', 0x1F);
            // The mode is written on screen as a word, so the parent learns from the output which
            // mode the window got.
            const std::string mode = terminal.Mode() == ScreenMode::Colour ? "colour." : "mono.";
            for (size_t i = 0; i < mode.size(); ++i) {
                terminal.PutCell(static_cast<int>(i) + 1, 0, static_cast<uint8_t>(mode[i]), 0x07);
            }
            terminal.Present();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            terminal.Stop();
            _exit(0);
        }
        std::string screen;
        // Both mode words end in a dot, so the dot marks the word as complete.
        EXPECT_TRUE(ReadUntil(master, screen, ".")) << row.label;
        EXPECT_NE(screen.find(row.colour ? "colour" : "mono"), std::string::npos)
            << row.label << ": " << ::testing::PrintToString(screen);
        // The blue background is drawn only with colour.
        EXPECT_EQ(screen.find("\x1b[44m") != std::string::npos, row.colour)
            << row.label << ": " << ::testing::PrintToString(screen);
        int status = 0;
        waitpid(child, &status, 0);
        close(master);
    }
    // The same rule checked directly: null and empty allow colour, any other value such as "0"
    // forbids it.
    EXPECT_TRUE(ColourAllowed(nullptr));
    EXPECT_TRUE(ColourAllowed(""));
    EXPECT_FALSE(ColourAllowed("0")) << "any value but the empty one asks for no colour";
}

// With a terminal type curses cannot find, Draws() is false and PlainLine writes text converted
// from code page 437.
TEST(CursesTerminalTest, UnknownTerminalTypeDrawsNothingAndWritesPlainLines) {
    int master = -1;
    winsize size{25, 80, 0, 0};
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TERM", "corvid-no-such-terminal", 1);
        CursesTerminal terminal;
        terminal.Start();
        terminal.PutCell(0, 0, 'X', 0x07);
        terminal.Present();
        // The text depends on Draws(): had curses drawn, "drawing" would be written and the wait
        // for "plain" would fail.
        terminal.PlainLine(terminal.Draws() ? "drawing" : "Status \xaf plain");
        terminal.Stop();
        _exit(0);
    }
    std::string seen;
    EXPECT_TRUE(ReadUntil(master, seen, "plain")) << ::testing::PrintToString(seen);
    EXPECT_NE(seen.find("Status \u00BB plain"), std::string::npos)
        << ::testing::PrintToString(seen);
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    // A zero exit shows that Start and Stop on an unknown terminal type did not end the child
    // abnormally.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
