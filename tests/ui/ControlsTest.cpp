// Input line editing and scrolling, text wrapping, and the palette chain's edge cases.
#include "UiTestSupport.h"

#include "ui/Controls.h"

#include <vector>

namespace {

// Each test starts from a 30 x 5 dialog on the desktop holding one input line that accepts at most
// 12 characters and has the focus, so typed keys reach it through the dialog.
class InputLineTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        dialog = app->GetDesktop()->Add(std::make_unique<Dialog>(Rect(0, 0, 30, 5), "In"));
        // Eight columns: six characters in view between the two arrow columns.
        field = dialog->Add(std::make_unique<InputLine>(Rect(2, 2, 10, 3), 12));
        // The dialog is selected before the field; the cursor test depends on the field holding
        // the focus once both calls have run.
        dialog->Select();
        field->Select();
    }
    // Keys go to the dialog, not straight to the field, so they pass through the dialog's own key
    // handling before the focused input line sees them.
    void Type(const std::vector<uint16_t>& keys) {
        for (uint16_t key : keys) {
            Event event = Event::Key(key);
            dialog->HandleEvent(event);
        }
    }
    Dialog* dialog = nullptr;
    InputLine* field = nullptr;
};

// The same field is reused by every case; SetText replaces its text each round, so no case depends
// on the one before it.
TEST_F(InputLineTest, EditsAtTheCursorAndScrollsWithMoreArrows) {
    struct Case {
        const char* label;
        std::string start;
        std::vector<uint16_t> keys;
        std::string text;
        int cursor;
        std::string shown; // the field's eight columns (screen row 3)
    } cases[] = {
        {"typing appends", "", {'a', 'b', 'c'}, "abc", 3, " abc    "},
        {"Home then type inserts in front", "abc", {KeyHome, 'x'}, "xabc", 1, " xabc   "},
        {"Left, Backspace removes before the cursor",
         "abcd",
         {KeyLeft, KeyBackspace},
         "abd",
         2,
         " abd    "},
        {"Home, Delete removes under the cursor",
         "abcd",
         {KeyHome, KeyDelete},
         "bcd",
         0,
         " bcd    "},
        {"Backspace at the start does nothing", "ab", {KeyHome, KeyBackspace}, "ab", 0, " ab     "},
        {"a full field takes no more", "abcdefghijkl", {'z'}, "abcdefghijkl", 12, "◄ghijkl "},
        {"long text scrolls: arrow on the left", "abcdefghi", {}, "abcdefghi", 9, "◄defghi "},
        {"back at the start: arrow on the right",
         "abcdefghi",
         {KeyHome},
         "abcdefghi",
         0,
         " abcdef►"},
        {"End after Home", "abcdefghi", {KeyHome, KeyEnd}, "abcdefghi", 9, "◄defghi "},
        {"Right at the end stays", "ab", {KeyRight, KeyRight}, "ab", 2, " ab     "},
    };
    // SetText leaves the cursor after the last character, as the case with no keys shows:
    // "abcdefghi" gives cursor 9. With six visible columns, the first shown character is then 'd'
    // (index 3), so 'a'..'c' are hidden and the left arrow appears.
    for (const Case& c : cases) {
        field->SetText(c.start);
        Type(c.keys);
        EXPECT_EQ(field->Text(), c.text) << c.label;
        EXPECT_EQ(field->CursorPosition(), c.cursor) << c.label;
        // Columns 2..9 of screen row 3 are the field's eight columns, because the field is on
        // dialog row 2 and the dialog starts one row down.
        EXPECT_EQ(Text(2, 3, 8), c.shown) << c.label;
    }
}

TEST_F(InputLineTest, CursorShowsOnlyWhileTheFieldHasTheFocus) {
    field->SetText("abc");
    app->Render();
    EXPECT_TRUE(terminal.CursorVisible());
    // The field's left edge (2), plus one column for the arrow, plus the cursor offset 3 behind
    // "abc".
    EXPECT_EQ(terminal.CursorX(), 2 + 1 + 3);
    EXPECT_EQ(terminal.CursorY(), 3);
    // With no current view the field loses the focus, so the next render must hide the terminal
    // cursor.
    dialog->SetCurrent(nullptr);
    app->Render();
    EXPECT_FALSE(terminal.CursorVisible());
}

// Worked example for width 10: "Help File not Open" has its last blank within ten columns after
// "File", so the first row is "Help File" and "not Open" follows. For width 4, "abcdefghij" is cut
// into "abcd", "efgh" and "ij", and "klm" does not fit beside "ij", so it starts a new row.
TEST(WrapTextTest, BreaksBetweenWordsAndAtLineFeeds) {
    struct Case {
        const char* label;
        std::string text;
        int width;
        std::vector<std::string> rows;
    } cases[] = {
        {"fits", "Help File not Open", 20, {"Help File not Open"}},
        {"breaks at the last blank that fits", "Help File not Open", 10, {"Help File", "not Open"}},
        {"a word longer than the width is cut", "abcdefghij klm", 4, {"abcd", "efgh", "ij", "klm"}},
        {"line feed starts a row", "one\ntwo", 10, {"one", "two"}},
        {"empty line kept", "one\n\ntwo", 10, {"one", "", "two"}},
        {"no width, no rows", "text", 0, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrapText(c.text, c.width), c.rows) << c.label;
    }
}

// Each palette byte is a 1-based index into the owner's palette, and the root's bytes are the
// attributes themselves. Trace for leaf index 2: leaf byte 2 is 1, middle byte 1 is 4, and root
// byte 4 is 0x44. For index 3: leaf byte 3 is 3, middle byte 3 is 9, which is past the root's four
// entries, so the result is ErrorAttribute.
TEST(PaletteChainTest, IndicesMapThroughEveryOwnerToTheApplicationPalette) {
    // Three levels: a root palette of attributes, a middle palette, a leaf palette.
    struct Root : Group {
        Root() : Group(Rect(0, 0, 10, 10)) {}
        // An explicit length fixes how many bytes each palette has, which decides where "beyond
        // the end" begins.
        std::string_view GetPalette() const override { return {"\x11\x22\x33\x44", 4}; }
    };
    struct Middle : Group {
        Middle() : Group(Rect(0, 0, 5, 5)) {}
        std::string_view GetPalette() const override { return {"\x04\x02\x09", 3}; }
    };
    struct Leaf : View {
        Leaf() : View(Rect(0, 0, 1, 1)) {}
        std::string_view GetPalette() const override { return {"\x02\x01\x03\x05", 4}; }
    };
    // Root is a plain group on the stack with no owner, so the lookup chain stops at its palette.
    Root root;
    auto* middle = root.Add(std::make_unique<Middle>());
    auto* leaf = middle->Add(std::make_unique<Leaf>());
    // This view's index goes unchanged to the middle palette: 2 gives middle byte 2, which is 2,
    // and root byte 2 is 0x22.
    auto* plain = middle->Add(std::make_unique<View>(Rect(0, 0, 1, 1)));
    struct Case {
        const char* label;
        const View* view;
        uint8_t index;
        uint8_t expected;
    } cases[] = {
        {"leaf 1 -> middle 2 -> root 2", leaf, 1, 0x22},
        {"leaf 2 -> middle 1 -> root 4", leaf, 2, 0x44},
        {"leaf 3 -> middle 3 -> root 9: beyond the root", leaf, 3, ErrorAttribute},
        {"leaf 4 -> beyond the middle", leaf, 4, ErrorAttribute},
        {"leaf 5 -> beyond the leaf", leaf, 5, ErrorAttribute},
        {"index 0 is never a colour", leaf, 0, ErrorAttribute},
        {"a view without palette passes its index on", plain, 2, 0x22},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.view->GetColor(c.index), c.expected) << c.label;
    }
}

TEST(PaletteTest, EveryModeHasAFullPaletteAndOnlyColourUsesColours) {
    for (ScreenMode mode : {ScreenMode::Colour, ScreenMode::BlackWhite, ScreenMode::Monochrome}) {
        const AppPaletteBytes& palette = DefaultAppPalette(mode);
        EXPECT_EQ(palette.size(), AppPaletteSize);
        int coloured = 0;
        for (uint8_t attribute : palette) {
            // The low three bits are the foreground colour and bits 4..6 the background; the
            // bright bit 3 and bit 7 are ignored. For example, 0x70 (foreground 0, background 7)
            // counts as grey, while 0x1F (foreground 7, background 1) counts as coloured.
            int foreground = attribute & 0x07;
            int background = (attribute >> 4) & 0x07;
            bool grey =
                (foreground == 0 || foreground == 7) && (background == 0 || background == 7);
            coloured += grey ? 0 : 1;
        }
        if (mode == ScreenMode::Colour) {
            EXPECT_GT(coloured, 0);
        } else {
            EXPECT_EQ(coloured, 0) << "mode " << static_cast<int>(mode);
        }
    }
    // A stored palette shorter than 75 bytes replaces only its own entries.
    ResetAppPalettes();
    // Only the Colour palette is given bytes; the checks below show that entry 2 onward and the
    // Monochrome palette keep their defaults.
    InstallAppPalette(ScreenMode::Colour, std::string("\x4F\x4E", 2));
    EXPECT_EQ(AppPalette(ScreenMode::Colour)[0], 0x4F);
    EXPECT_EQ(AppPalette(ScreenMode::Colour)[1], 0x4E);
    EXPECT_EQ(AppPalette(ScreenMode::Colour)[2], DefaultAppPalette(ScreenMode::Colour)[2]);
    EXPECT_EQ(AppPalette(ScreenMode::Monochrome), DefaultAppPalette(ScreenMode::Monochrome));
    // Resetting again restores the defaults and leaves the shared palettes clean for later tests.
    ResetAppPalettes();
    EXPECT_EQ(AppPalette(ScreenMode::Colour), DefaultAppPalette(ScreenMode::Colour));
}

} // namespace
