// The in-memory and headless backends, and choosing the backend in use.
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalCurses.h"
#include "platform/terminal/TerminalHeadless.h"
#include "platform/terminal/TerminalMemory.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// A 10 by 3 grid: writes at x 10 or x -1 fall outside it and change nothing.
TEST(MemoryTerminalTest, CellsReadBackAsRowsAndAttributes) {
    MemoryTerminal screen(10, 3);
    screen.Fill('.', 0x07);
    screen.PutCell(0, 1, 0xC9, 0x1F);
    screen.PutCell(1, 1, 'A', 0x70);
    screen.PutCell(9, 2, 'Z', 0x4E);
    screen.PutCell(10, 1, 'X', 0x00); // outside: ignored
    screen.PutCell(-1, 0, 'X', 0x00);
    EXPECT_EQ(screen.Row(0), "..........");
    // Row gives raw code page bytes, RowUtf8 the converted glyphs (0xC9 becomes the double
    // top-left corner).
    EXPECT_EQ(screen.Row(1), "\xc9"
                             "A........");
    EXPECT_EQ(screen.RowUtf8(1), "\u2554A........");
    // Five cells asked from column 8, but row 2 has only columns 8 and 9, so two characters come
    // back.
    EXPECT_EQ(screen.Text(8, 2, 5), ".Z") << "cut at the edge";
    struct Case {
        const char* label;
        int x, y;
        uint8_t attribute;
    } cases[] = {
        {"frame corner", 0, 1, 0x1F},
        {"letter", 1, 1, 0x70},
        {"untouched", 5, 1, 0x07},
        {"last cell", 9, 2, 0x4E},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(screen.Attribute(c.x, c.y), c.attribute) << c.label;
    }
}

// Keys and mouse events come out in the order they were pushed; PollInput returns false once the
// queue is empty.
TEST(MemoryTerminalTest, InjectedInputComesOutInOrder) {
    MemoryTerminal screen;
    screen.PushKey(KeyF1);
    screen.PushMouse(InputKind::MouseDown, MouseRight, 4, 5);
    screen.PushKey('q');
    TerminalInput input;
    ASSERT_TRUE(screen.PollInput(input));
    EXPECT_EQ(input.kind, InputKind::Key);
    EXPECT_EQ(input.keyCode, KeyF1);
    ASSERT_TRUE(screen.PollInput(input));
    EXPECT_EQ(input.kind, InputKind::MouseDown);
    EXPECT_EQ(input.buttons, MouseRight);
    EXPECT_EQ(input.x, 4);
    EXPECT_EQ(input.y, 5);
    ASSERT_TRUE(screen.PollInput(input));
    EXPECT_EQ(input.keyCode, 'q');
    EXPECT_FALSE(screen.PollInput(input));
}

// PollKey passes over mouse events without taking them, so after both keys are read the press and
// release are still queued in order.
TEST(MemoryTerminalTest, KeyboardReadLeavesMouseEventsWaiting) {
    MemoryTerminal screen;
    screen.PushMouse(InputKind::MouseDown, MouseLeft, 1, 2);
    screen.PushKey('a');
    screen.PushMouse(InputKind::MouseUp, MouseLeft, 1, 2);
    screen.PushKey(KeyEsc);
    struct Case {
        const char* label;
        bool found;
        uint16_t key;
    } keys[] = {
        {"first key, past a press", true, 'a'},
        {"second key, past a release", true, KeyEsc},
        {"no key left", false, 0},
    };
    for (const Case& c : keys) {
        uint16_t key = 0;
        EXPECT_EQ(screen.PollKey(key), c.found) << c.label;
        if (c.found) {
            EXPECT_EQ(key, c.key) << c.label;
        }
    }
    TerminalInput input;
    ASSERT_TRUE(screen.PollInput(input));
    EXPECT_EQ(input.kind, InputKind::MouseDown);
    ASSERT_TRUE(screen.PollInput(input));
    EXPECT_EQ(input.kind, InputKind::MouseUp);
    EXPECT_FALSE(screen.PollInput(input));
}

// Cells and Present write nothing; each PlainLine becomes one UTF-8 line ending in a newline, with
// a trailing carriage return dropped and an empty line kept as a bare newline.
TEST(HeadlessTerminalTest, WritesPlainLinesAndDrawsNothing) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    HeadlessTerminal headless(out);
    EXPECT_FALSE(headless.Draws());
    headless.Start();
    headless.PutCell(0, 0, 'X', 0x07);
    headless.Present();
    headless.PlainLine("Sending message 1 \xaf OK");
    headless.PlainLine("Receiving \xb2\xb2\xb0 50%\r");
    headless.PlainLine("");
    TerminalInput input;
    EXPECT_FALSE(headless.PollInput(input));

    // Rewinding lets the test read back everything the terminal wrote to the temporary file.
    std::rewind(out);
    std::string written;
    char buffer[256];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
        written.append(buffer, count);
    }
    std::fclose(out);
    EXPECT_EQ(written, "Sending message 1 \u00BB OK\n"
                       "Receiving \u2593\u2593\u2591 50%\n"
                       "\n");
}

// Only a line equal to the one just before it is dropped: the final 0% line is written again
// because other lines came between.
TEST(HeadlessTerminalTest, ALineTheSameAsTheOneBeforeIsWrittenOnce) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    HeadlessTerminal headless(out);
    for (const char* line : {"Transfer Status :   0%", "Transfer Status :   0%",
                             "Transfer Status : 100%", "Transfer Status : 100%",
                             "Transfer Status : 100%", "E-Mail delivered!", "Sending E-Mail",
                             "Transfer Status :   0%"}) {
        headless.PlainLine(line);
    }
    std::rewind(out);
    std::string written;
    char buffer[256];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, out)) > 0) {
        written.append(buffer, count);
    }
    std::fclose(out);
    EXPECT_EQ(written, "Transfer Status :   0%\n"
                       "Transfer Status : 100%\n"
                       "E-Mail delivered!\n"
                       "Sending E-Mail\n"
                       "Transfer Status :   0%\n");
}

// Scoped installs nest: leaving the inner scope brings back the outer backend, and leaving both
// brings back the default choice.
TEST(TerminalChoiceTest, InstalledBackendServesUntilUninstalled) {
    MemoryTerminal first(20, 5);
    MemoryTerminal second(30, 6);
    {
        ScopedTerminal useFirst(first);
        EXPECT_EQ(&Terminal(), &first);
        {
            ScopedTerminal useSecond(second);
            EXPECT_EQ(&Terminal(), &second);
        }
        EXPECT_EQ(&Terminal(), &first);
    }
    // Without one installed, the terminal backend serves a terminal, the headless one a pipe.
    if (isatty(STDOUT_FILENO) && isatty(STDIN_FILENO)) {
        EXPECT_NE(dynamic_cast<CursesTerminal*>(&Terminal()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<HeadlessTerminal*>(&Terminal()), nullptr);
    }
}

// PC colour numbers swap blue and red (and cyan and brown) against curses, and the bright bit is
// dropped: 9 (8+1) gives blue 4, 15 (8+7) gives white 7.
TEST(CursesColourTest, PcColoursMapToCursesColours) {
    struct Case {
        const char* label;
        int pc;
        int expected; // curses numbering: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
                      // 6 cyan, 7 white
    } cases[] = {
        {"black", 0, 0},  {"blue", 1, 4},       {"green", 2, 2},
        {"cyan", 3, 6},   {"red", 4, 1},        {"magenta", 5, 5},
        {"brown", 6, 3},  {"light grey", 7, 7}, {"bright blue keeps its hue", 9, 4},
        {"white", 15, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PcColourToCurses(c.pc), c.expected) << c.label;
    }
}

} // namespace
