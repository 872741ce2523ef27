// A terminal resized while the program runs: the application follows the new size, so a window
// that a small terminal clipped is drawn whole once the terminal is large enough, and the
// desktop, menu bar and status line keep their places against the screen's edges.
#include "UiTestSupport.h"

#include "ui/Window.h"

#include <algorithm>

namespace {

// A screen whose size can change, over an in-memory grid of the largest size.
class ResizableTerminal : public TerminalBackend {
  public:
    ResizableTerminal(int width, int height) : m_width(width), m_height(height) {}
    // Only the reported size changes: the grid stays 80 x 25, and it is blanked so that cells
    // drawn at the former size cannot pass a check meant for the new one.
    void Resize(int width, int height) {
        m_width = width;
        m_height = height;
        m_grid.Fill(' ', 0x07);
    }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    ScreenMode Mode() const override { return ScreenMode::Colour; }
    bool Draws() const override { return true; }
    void Start() override {}
    void Stop() override {}
    // Cells beyond the current width or height are dropped, so at 60 columns the grid keeps
    // columns 60 to 79 blank, as a real terminal would clip them.
    void PutCell(int x, int y, uint8_t character, uint8_t attribute) override {
        if (x < m_width && y < m_height) {
            m_grid.PutCell(x, y, character, attribute);
        }
    }
    void SetCursor(int, int, bool) override {}
    void Present() override {}
    void PlainLine(const std::string&) override {}
    std::string Row(int y) const { return m_grid.RowUtf8(y); }

  protected:
    bool ReadInput(TerminalInput&) override { return false; }

  private:
    // Fixed at 80 x 25, the largest size the test resizes to, so Row always returns a full 80-cell
    // row, of which only the first Width cells are drawn to.
    MemoryTerminal m_grid{80, 25};
    int m_width;
    int m_height;
};

// The gateway's layout: the desktop over all but the last row, under a hidden menu bar.
class WholeScreenApplication : public TestApplication {
  public:
    // The desktop is sized from the application's own size rather than from the given rectangle,
    // and it stops one row above the bottom for the status line. For example, at 60 x 20 it is
    // Rect(0, 0, 60, 19).
    std::unique_ptr<Desktop> InitDesktop(const Rect&) override {
        return std::make_unique<Desktop>(Rect(0, 0, Size().x, Size().y - 1),
                                         DesktopBackground::None);
    }
    std::unique_ptr<MenuBar> InitMenuBar(const Rect& bounds) override {
        auto bar = std::make_unique<MenuBar>(bounds);
        bar->Hide();
        return bar;
    }
};

// Returns count cells starting at cell from, where each cell is one UTF-8 sequence whose length
// comes from its lead byte. Because i jumps by whole sequences, continuation bytes are never read
// as leads. Box-drawing characters take three bytes each, so cell 59 starts well past byte 59. A
// row shorter than from yields an empty string.
std::string Cells(const std::string& row, size_t from, size_t count) {
    std::string text;
    size_t cell = 0;
    for (size_t i = 0; i < row.size() && cell < from + count;) {
        const unsigned char lead = static_cast<unsigned char>(row[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (cell >= from) {
            text += row.substr(i, length);
        }
        i += length;
        ++cell;
    }
    return text;
}

TEST(ScreenResize, TheApplicationFollowsTheTerminalAndShowsAClippedWindowWhole) {
    // The terminal starts narrower and shorter than the 80 x 24 window, so the first draw clips
    // the window.
    ResizableTerminal terminal(60, 20);
    ScopedTerminal scoped(terminal);
    ScopedFakeClock clock;
    struct Layout {
        const char* label;
        bool wholeScreenDesktop;
        int desktopTop;
        int desktopBottomMargin;
    } layouts[] = {
        {"desktop between menu bar and status line", false, 1, 1},
        {"desktop over all but the last row", true, 0, 1},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.label);
        // The resize loop below ends at 80 x 25, so each layout starts again from the small size.
        terminal.Resize(60, 20);
        std::unique_ptr<TestApplication> app = layout.wholeScreenDesktop
                                                   ? std::make_unique<WholeScreenApplication>()
                                                   : std::make_unique<TestApplication>();
        app->Init();
        Desktop* desktop = app->GetDesktop();
        ASSERT_NE(desktop, nullptr);
        // The window's frame spans 80 columns and 24 rows from the desktop's origin, so its right
        // corner sits at column 79, off screen at 60 columns.
        desktop->Add(std::make_unique<Window>(Rect(0, 0, 80, 24), "Status"))->Select();
        app->Render();
        // The window's top frame is on the desktop's first row. That is 1 under a visible menu
        // bar, and 0 when the desktop is laid over row 0.
        const int top = layout.desktopTop;
        EXPECT_EQ(Cells(terminal.Row(top), 0, 1), "╔");
        // Column 59 shows a plain frame cell, not the corner, which proves the window was clipped
        // rather than shrunk.
        EXPECT_EQ(Cells(terminal.Row(top), 59, 1), "═") << "clipped at 60 columns";

        // The terminal grows, shrinks and grows again, so a window clipped after a shrink must
        // also come back whole.
        const struct { int width, height; } sizes[] = {{80, 25}, {70, 22}, {80, 25}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
            terminal.Resize(size.width, size.height);
            app->Render();
            EXPECT_EQ(app->Bounds(), Rect(0, 0, size.width, size.height));
            EXPECT_EQ(desktop->Bounds(),
                      Rect(0, top, size.width, size.height - layout.desktopBottomMargin));
            EXPECT_EQ(app->GetStatusLine()->Bounds(),
                      Rect(0, size.height - 1, size.width, size.height));
            EXPECT_EQ(app->GetMenuBar()->Bounds(), Rect(0, 0, size.width, 1));
            // This is the last visible column of the frame. At 70 columns it is column 69, a plain
            // frame cell; at 80 it is column 79, the corner.
            const int right = std::min(size.width, 80) - 1;
            const std::string corner = size.width >= 80 ? "╗" : "═";
            EXPECT_EQ(Cells(terminal.Row(top), static_cast<size_t>(right), 1), corner)
                << terminal.Row(top);
            // The window is 24 rows high, so its bottom frame is 23 rows below its top. It is
            // checked only above the status line: at 80 x 25 that holds for top 0 (row 23) and not
            // for top 1 (row 24).
            const int bottom = top + 23;
            if (bottom < size.height - 1) {
                EXPECT_EQ(Cells(terminal.Row(bottom), 0, 1), "╚") << terminal.Row(bottom);
            }
        }
    }
}

} // namespace
