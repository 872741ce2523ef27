// The help file read from a stream, and the help window showing a context's topic modally.
#include "UiTestSupport.h"

#include "ui/HelpWindow.h"

#include <fstream>
#include <sstream>

namespace {

// Lines before the first ".topic" line are ignored. A ".topic" line with two numbers gives both
// contexts the same text. CR LF and LF line ends are both accepted. Reading stops at Ctrl-Z
// (0x1A), so topic 99 is never stored. A context without a topic yields the single line
// NoHelpText.
TEST(HelpFileTest, TopicsAreFoundByContext) {
    const std::string text = "Written by hand.\r\n"
                             ".topic 0\r\n"
                             "Status window\r\n"
                             "\r\n"
                             "Press Cancel to stop.\r\n"
                             "\r\n"
                             ".topic 7, 12\n"
                             "Shared topic\n"
                             "\x1a"
                             ".topic 99\n"
                             "after the end of the file\n";
    std::istringstream stream(text);
    HelpFile file(stream);
    ASSERT_TRUE(file.Ok());
    struct Case {
        const char* label;
        uint16_t context;
        std::vector<std::string> expected;
    } cases[] = {
        {"context 0, CR LF lines, trailing blank line dropped",
         0,
         {"Status window", "", "Press Cancel to stop."}},
        {"first of two contexts on one line", 7, {"Shared topic"}},
        {"second of two contexts", 12, {"Shared topic"}},
        {"nothing after Ctrl-Z is read", 99, {NoHelpText}},
        {"unknown context", 5, {NoHelpText}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(file.Topic(c.context), c.expected) << c.label;
    }
}

TEST(HelpFileTest, UnreadableOrEmptyStreamIsNotOk) {
    struct Case {
        const char* label;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"text without a topic line", "just words\nmore words\n"},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.text);
        EXPECT_FALSE(HelpFile(stream).Ok()) << c.label;
    }
    // The path does not exist, so the stream fails to open and the help file must report not Ok.
    std::ifstream missing("/nonexistent/CORVID.HLP");
    EXPECT_FALSE(HelpFile(missing).Ok()) << "a file that could not be opened";
}

class HelpWindowTest : public UiTest {};

TEST_F(HelpWindowTest, ShowsTheTopicModallyUntilEscOrTheCloseBox) {
    std::istringstream stream(".topic 0\nThe status window shows\nthe session.\n");
    HelpFile file(stream);
    struct Case {
        const char* label;
        std::function<void(MemoryTerminal&)> close;
    } cases[] = {
        {"Esc", [](MemoryTerminal& t) { t.PushKey(KeyEsc); }},
        {"close box",
         [](MemoryTerminal& t) {
             // A 60 x 18 window centred on the 25-row screen: top left at (10,3).
             t.PushMouse(InputKind::MouseDown, MouseLeft, 13, 3);
         }},
    };
    for (const Case& c : cases) {
        // The window is held as a View pointer that ExecView takes and hands back, which the check
        // below confirms.
        std::unique_ptr<View> window = std::make_unique<HelpWindow>(file, 0);
        std::vector<std::string> rows;
        // The counter is reset for every case so that the screen is captured on the first idle
        // call of each run.
        app->idleCount = 0;
        app->onIdle = [&] {
            if (app->idleCount == 1) {
                // Row 3 is the window's top frame. Text from column 10 on row 4 is the frame plus
                // the first text row. Row 5 is the second text row.
                rows = {Row(3), Text(10, 4, 25), Row(5)};
                // The closing input is queued only after the screen has been captured, so the
                // capture sees the open window.
                c.close(terminal);
            }
        };
        uint16_t command = app->ExecView(window);
        // Closing with Esc and closing with the close box both end the run with cmCancel.
        EXPECT_EQ(command, cmCancel) << c.label;
        EXPECT_TRUE(window) << c.label << ": handed back to the caller";
        ASSERT_EQ(rows.size(), 3u) << c.label;
        EXPECT_NE(rows[0].find(" Help "), std::string::npos) << c.label;
        EXPECT_NE(rows[0].find("[■]"), std::string::npos) << c.label;
        EXPECT_EQ(rows[1], "║ The status window shows") << c.label;
        EXPECT_NE(rows[2].find(" the session."), std::string::npos) << c.label;
    }
}

} // namespace
