// Code page 437 bytes and the glyphs that show them.
#include "platform/dos/Cp437.h"

#include <gtest/gtest.h>
#include <set>

namespace {

// Besides box and shade characters, bytes from the control range (1, 17, 30) show as pictures, 127
// as a house, and byte 0 as a plain space.
TEST(Cp437Test, BytesShowAsTheirGlyphs) {
    struct Case {
        const char* label;
        uint8_t byte;
        char32_t glyph;
    } cases[] = {
        {"dark shade (progress bars)", 178, U'\u2593'},
        {"black square (close box)", 254, U'\u25A0'},
        {"right guillemet", 175, U'\u00BB'},
        {"left guillemet", 174, U'\u00AB'},
        {"double top-left corner", 201, U'\u2554'},
        {"double vertical", 186, U'\u2551'},
        {"single horizontal", 196, U'\u2500'},
        {"single vertical", 179, U'\u2502'},
        {"upper half block (button shadow)", 223, U'\u2580'},
        {"lower half block (button shadow)", 220, U'\u2584'},
        {"medium shade (scroll bar)", 177, U'\u2592'},
        {"up triangle (scroll arrow)", 30, U'\u25B2'},
        {"left pointer (scroll arrow)", 17, U'\u25C4'},
        {"smiley", 1, U'\u263A'},
        {"plain letter", 'A', U'A'},
        {"house", 127, U'\u2302'},
        {"sharp s", 225, U'\u00DF'},
        {"no-break space", 255, U'\u00A0'},
        {"byte 0 shows blank", 0, U' '},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437ToUnicode(c.byte), c.glyph) << c.label;
    }
}

TEST(Cp437Test, EveryByteHasItsOwnGlyphAndComesBack) {
    std::set<char32_t> glyphs;
    // Starts at 1 because byte 0 shows as a space, the same glyph as byte 32, so it could neither
    // be unique nor map back to itself.
    for (int byte = 1; byte < 256; ++byte) {
        char32_t glyph = Cp437ToUnicode(static_cast<uint8_t>(byte));
        // insert returns false in .second when the glyph is already in the set.
        EXPECT_TRUE(glyphs.insert(glyph).second) << "byte " << byte << " shares its glyph";
        EXPECT_EQ(UnicodeToCp437(glyph), byte) << "byte " << byte;
    }
    // A code point with no byte in the page comes back as '?'.
    EXPECT_EQ(UnicodeToCp437(U'\u20AC'), '?') << "the euro sign is not in the code page";
    EXPECT_EQ(UnicodeToCp437(U' '), ' ');
}

// The screen form keeps control bytes as glyphs (0x07 bullet, 0x0D note, 0x0A inverse circle),
// while the plain form drops them. Literals are split where a letter follows a hex escape, because
// a hex escape would swallow the following b or e.
TEST(Cp437Test, TextsBecomeUtf8) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string screen;
        std::string plain;
    } cases[] = {
        {"ascii unchanged", "Sent 3 of 4", "Sent 3 of 4", "Sent 3 of 4"},
        {"progress bar", "\xb2\xb2\xb0", "\u2593\u2593\u2591", "\u2593\u2593\u2591"},
        {"control bytes: glyphs on screen, dropped in plain lines",
         "a\x07"
         "b\r\n",
         "a\u2022b\u266A\u25D9", "ab"},
        {"accents",
         "Gr\x81\xe1"
         "e",
         "Gr\u00FC\u00DFe", "Gr\u00FC\u00DFe"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp437ToUtf8(c.bytes), c.screen) << c.label;
        EXPECT_EQ(Cp437ToPlainUtf8(c.bytes), c.plain) << c.label;
    }
}

} // namespace
