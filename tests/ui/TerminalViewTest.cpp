// The terminal view: line ends, the circular buffer dropping its oldest lines, and drawing the
// newest lines with both scroll bars.
#include "UiTestSupport.h"

#include "ui/TerminalView.h"

#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Each input is written whole and then one byte per Write, so a CR ending one write and an LF
// starting the next must give the same lines as CR LF in one write. CR LF counts as one line end,
// while LF CR and CR CR LF each count as two.
TEST(TerminalBufferTest, LineEndsWholeAndByteByByte) {
    struct Case {
        const char* label;
        std::string input;
        Lines expected;
    } cases[] = {
        {"CR LF ends one line", "ab\r\ncd", {"ab", "cd"}},
        {"CR alone ends a line", "ab\rcd", {"ab", "cd"}},
        {"LF alone ends a line", "ab\ncd", {"ab", "cd"}},
        {"LF CR is two line ends", "ab\n\rcd", {"ab", "", "cd"}},
        {"CR CR LF is two line ends", "ab\r\r\ncd", {"ab", "", "cd"}},
        {"a final line end leaves an empty current line", "ab\r\n", {"ab", ""}},
        {"other bytes are kept", "a\x1b[1mb\xb2", {"a\x1b[1mb\xb2"}},
    };
    for (const Case& c : cases) {
        TerminalView whole(Rect(0, 0, 20, 5), nullptr, nullptr, 1024);
        whole.Write(c.input);
        EXPECT_EQ(whole.Lines(), c.expected) << c.label << " (whole)";

        TerminalView split(Rect(0, 0, 20, 5), nullptr, nullptr, 1024);
        for (char byte : c.input) {
            split.Write(std::string(1, byte));
        }
        EXPECT_EQ(split.Lines(), c.expected) << c.label << " (byte by byte)";
    }
}

// Used counts bytes, and each line end takes one byte. "0123456\n" plus "abcdefg\n" is 16, filling
// 16 exactly. One more byte drops the oldest 8-byte line, leaving 8 + 1 = 9. In the last case, 8
// bytes of short lines plus 9 new bytes need room, so "a", "b" and "c" go, leaving 2 + 9 = 11.
TEST(TerminalBufferTest, FullBufferDropsItsOldestLine) {
    struct Case {
        const char* label;
        int size;
        std::vector<std::string> writes;
        Lines expected;
        int used;
    } cases[] = {
        {"exactly full keeps everything",
         16,
         {"0123456\n", "abcdefg\n"},
         {"0123456", "abcdefg", ""},
         16},
        {"one more byte drops the oldest line",
         16,
         {"0123456\n", "abcdefg\n", "X"},
         {"abcdefg", "X"},
         9},
        {"an endless line loses its first bytes", 8, {"abcdefghijkl"}, {"efghijkl"}, 8},
        {"several short lines go for a long new one",
         12,
         {"a\nb\nc\nd\n", "123456789"},
         {"d", "123456789"},
         11},
    };
    for (const Case& c : cases) {
        TerminalView view(Rect(0, 0, 20, 5), nullptr, nullptr, c.size);
        for (const std::string& text : c.writes) {
            view.Write(text);
        }
        EXPECT_EQ(view.Lines(), c.expected) << c.label;
        EXPECT_EQ(view.Used(), c.used) << c.label;
        EXPECT_LE(view.Used(), view.BufferSize()) << c.label;
    }
}

TEST(TerminalBufferTest, LongSessionWrapsManyTimesAndKeepsTheNewestLinesWhole) {
    TerminalView view(Rect(0, 0, 74, 8), nullptr, nullptr, 1024);
    for (int i = 0; i < 500; ++i) {
        view.Write("line " + std::to_string(i) + "\r\n");
    }
    Lines lines = view.Lines();
    ASSERT_GE(lines.size(), 10u);
    EXPECT_LE(view.Used(), 1024);
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[lines.size() - 2], "line 499");
    // The oldest kept line is whole, and lines follow one another without a gap.
    int first = std::stoi(lines.front().substr(5));
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i], "line " + std::to_string(first + static_cast<int>(i)));
    }
}

// A terminal view 10 x 3 at (2,2) of a dialog with both scroll bars; screen row = row + 1.
class TerminalViewTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        dialog = app->GetDesktop()->Add(std::make_unique<Dialog>(Rect(0, 0, 20, 8), "T"));
        vertical = dialog->Add(std::make_unique<ScrollBar>(Rect(12, 2, 13, 5)));
        horizontal = dialog->Add(std::make_unique<ScrollBar>(Rect(2, 5, 12, 6)));
        view = dialog->Add(
            std::make_unique<TerminalView>(Rect(2, 2, 12, 5), horizontal, vertical, 1024));
    }
    Lines Shown() {
        Lines rows;
        for (int row = 0; row < 3; ++row) {
            rows.push_back(Text(2, 3 + row, 10));
        }
        return rows;
    }
    Dialog* dialog = nullptr;
    ScrollBar* vertical = nullptr;
    ScrollBar* horizontal = nullptr;
    TerminalView* view = nullptr;
};

TEST_F(TerminalViewTest, ShowsTheNewestLinesAndFollowsBothScrollBars) {
    view->Write("first\r\nsecond\r\nthird\r\nfourth and more\r\nfifth");
    // Five lines fill three rows, so the newest three are shown. The vertical maximum is 5 - 3 = 2
    // and its value sits there; the horizontal maximum is 15 - 10 = 5.
    EXPECT_EQ(Shown(), (Lines{"third     ", "fourth and", "fifth     "}));
    EXPECT_EQ(vertical->Value(), 2);
    EXPECT_EQ(vertical->Maximum(), 2);
    EXPECT_EQ(horizontal->Maximum(), 5) << "the longest line is 15 wide";

    struct Case {
        const char* label;
        int verticalValue;
        int horizontalValue;
        Lines shown;
    } cases[] = {
        {"scrolled to the top", 0, 0, {"first     ", "second    ", "third     "}},
        {"scrolled sideways", 2, 5, {"          ", "h and more", "          "}},
        {"beyond the end is held at the end", 9, 0, {"third     ", "fourth and", "fifth     "}},
    };
    for (const Case& c : cases) {
        vertical->SetValue(c.verticalValue);
        horizontal->SetValue(c.horizontalValue);
        EXPECT_EQ(Shown(), c.shown) << c.label;
    }

    // New text brings the newest line back into view.
    vertical->SetValue(0);
    // The vertical bar was left at 0; writing brings the view back down so that the new line shows
    // on the bottom row.
    view->Write("\r\nsixth");
    EXPECT_EQ(Shown()[2], "sixth     ");
}

TEST_F(TerminalViewTest, DrawsInItsPaletteColours) {
    // Like the session's terminal, whose two colours are the list colours of the dialog.
    struct ListColouredTerminal : TerminalView {
        using TerminalView::TerminalView;
        // The view's two colours map to the dialog's normal and selected list entries; the default
        // view's first colour maps to the dialog's static text entry.
        std::string_view GetPalette() const override {
            static constexpr char colours[] = {DialogListNormal, DialogListSelected};
            return {colours, sizeof colours};
        }
    };
    auto* coloured = dialog->Add(
        std::make_unique<ListColouredTerminal>(Rect(14, 2, 18, 4), nullptr, nullptr, 1024));
    coloured->Write("ab");
    view->Write("cd");
    const AppPaletteBytes& palette = DefaultAppPalette(ScreenMode::Colour);
    // The coloured view's first row is dialog row 2, screen row 3, and it is drawn in its first
    // colour.
    EXPECT_EQ(Attribute(14, 3), palette[32 + DialogListNormal - 2]);
    EXPECT_EQ(coloured->GetColor(2), palette[32 + DialogListSelected - 2]);
    EXPECT_EQ(Attribute(2, 3), palette[32 + DialogStaticText - 2]);
}

} // namespace
