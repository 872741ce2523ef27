/*
 * Tests the console output layer by capturing everything written into a string. Each row of the
 * first test runs once for the plain kind and once for the terminal kind: plain output keeps only
 * the text, while terminal output also carries the escape sequences. The second test checks that
 * the text attribute is remembered, and that ConsoleInit resets it while leaving an active capture
 * and its kind in place.
 */
#include "platform/terminal/Console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

TEST(Console, WritesPlainTextOnlyWhenOutputIsNoTerminal) {
    struct Row {
        const char* label;
        std::function<void()> act;
        std::string plain;
        std::string terminal;
    };
    // Where plain is empty, the call writes nothing at all when the output is not a terminal.
    const Row rows[] = {
        {"a line ends with a line feed", [] { WriteLine("Unknown host ."); }, "Unknown host .\n",
         "Unknown host .\n"},
        {"text without a line end", [] { WriteText("ab"); }, "ab", "ab"},
        {"code page 437 shown as its glyphs, escape defused", [] { WriteLine("\x8E\x1B[2J"); },
         "\xC3\x84[2J\n", "\xC3\x84\xE2\x86\x90[2J\n"},
        {"clear screen", [] { ClearScreen(); }, "", "\x1b[2J\x1b[H"},
        {"normal attribute is the terminal's normal", [] { SetTextAttribute(0x07); }, "",
         "\x1b[0m"},
        {"light grey on blue", [] { SetTextAttribute(0x17); }, "", "\x1b[0;37;44m"},
        {"bright white on red", [] { SetTextAttribute(0x4F); }, "", "\x1b[0;97;41m"},
        {"blue on cyan, blinking", [] { SetTextAttribute(0xB1); }, "", "\x1b[0;34;46;5m"},
        {"cursor to the bottom row", [] { GotoXY(1, 25); }, "", "\x1b[25;1H"},
        {"cursor shape back to normal", [] { NormalCursor(); }, "", "\x1b[?25h\x1b[0 q"},
        {"shadow buffer detection does nothing", [] { DetectShadowBuffer(); }, "", ""},
    };
    for (const Row& row : rows) {
        for (ConsoleKind kind : {ConsoleKind::Plain, ConsoleKind::Terminal}) {
            std::string sink;
            {
                // The capture sits in its own block so that it ends before sink is compared.
                ScopedConsoleCapture capture(sink, kind);
                row.act();
            }
            EXPECT_EQ(sink, kind == ConsoleKind::Plain ? row.plain : row.terminal)
                << row.label << (kind == ConsoleKind::Plain ? " (plain)" : " (terminal)");
        }
    }
}

TEST(Console, AttributeIsRememberedAndReinitialisingResetsIt) {
    std::string sink;
    // No kind is given here, and the test expects this capture to report Plain.
    ScopedConsoleCapture capture(sink);
    SetTextAttribute(0x4F);
    EXPECT_EQ(TextAttribute(), 0x4F);
    ConsoleInit();
    EXPECT_EQ(TextAttribute(), NormalAttribute);
    EXPECT_EQ(CurrentConsoleKind(), ConsoleKind::Plain) << "a capture keeps the kind it chose";
    WriteLine("still captured");
    EXPECT_EQ(sink, "still captured\n");
}

} // namespace
