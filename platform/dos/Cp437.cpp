/*
 * Translates between code-page-437 bytes and Unicode code points, and encodes the results as
 * UTF-8. A forward look-up splits bytes into control bytes, the printable ASCII range passed
 * through unchanged, 7Fh, and the upper half, each with its own table. The reverse look-up passes
 * printable ASCII straight through and otherwise binary-searches a glyph-to-byte table built once
 * from the forward mapping.
 */
#include "platform/dos/Cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Screen glyphs of the 32 control bytes, then 0x7F, then the upper half 0x80..0xFF.
constexpr std::array<char32_t, 32> LowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// The single glyph for 7Fh, which sits between the two tables.
constexpr char32_t DeleteGlyph = 0x2302;

// Indexed by byte minus 80h, so entry 0 is byte 80h and entry 127 is FFh.
constexpr std::array<char32_t, 128> HighGlyphs = {
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588,
    0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0};

// Glyph -> byte pairs sorted by glyph, built once for the reverse look-up.
struct ReverseTable {
    // One pair per byte; as pairs sort by glyph then byte, lower_bound finds the smallest byte for
    // a glyph.
    std::array<std::pair<char32_t, uint8_t>, 256> entries{};
    ReverseTable() {
        for (int byte = 0; byte < 256; ++byte) {
            entries[static_cast<size_t>(byte)] = {Cp437ToUnicode(static_cast<uint8_t>(byte)),
                                                  static_cast<uint8_t>(byte)};
        }
        // Byte 0 also shows as a blank; a blank must map back to 0x20.
        entries[0].first = 0;
        // Must follow the change to entry 0, whose pair (0, 0) then moves to the front, so glyph 0
        // maps back to byte 0.
        std::sort(entries.begin(), entries.end());
    }
};

} // namespace

char32_t Cp437ToUnicode(uint8_t byte) {
    if (byte < 0x20) {
        return LowGlyphs[byte];
    }
    // Bytes 20h..7Eh are their own code points, e.g. 41h gives U+0041.
    if (byte < 0x7F) {
        return byte;
    }
    if (byte == 0x7F) {
        return DeleteGlyph;
    }
    return HighGlyphs[static_cast<size_t>(byte - 0x80)];
}

uint8_t UnicodeToCp437(char32_t glyph) {
    // Printable ASCII skips the table, so plain text never builds it.
    if (glyph >= 0x20 && glyph < 0x7F) {
        return static_cast<uint8_t>(glyph);
    }
    // A function-local static, built once on the first non-ASCII look-up; C++11 makes that
    // construction thread-safe.
    static const ReverseTable table;
    // Searching with byte 0 lands on the first pair carrying this glyph, if there is one.
    auto it = std::lower_bound(table.entries.begin(), table.entries.end(),
                               std::pair<char32_t, uint8_t>{glyph, 0});
    if (it != table.entries.end() && it->first == glyph) {
        return it->second;
    }
    return '?';
}

void AppendUtf8(std::string& out, char32_t glyph) {
    // The byte count follows the code point's size; e.g. U+00E9 is below 800h, so it gives C3h
    // (C0h | E9h >> 6), then A9h (80h | E9h & 3Fh).
    if (glyph < 0x80) {
        out.push_back(static_cast<char>(glyph));
    } else if (glyph < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (glyph >> 6)));
        out.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
    } else if (glyph < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (glyph >> 12)));
        out.push_back(static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
    } else {
        // From 10000h up, four bytes, with the top three bits of the code point in the lead byte.
        out.push_back(static_cast<char>(0xF0 | (glyph >> 18)));
        out.push_back(static_cast<char>(0x80 | ((glyph >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (glyph & 0x3F)));
    }
}

std::string Cp437ToUtf8(std::string_view text) {
    std::string out;
    // One byte per input character is the least the output can need; glyphs above 7Fh take two or
    // three.
    out.reserve(text.size());
    for (char c : text) {
        AppendUtf8(out, Cp437ToUnicode(static_cast<uint8_t>(c)));
    }
    return out;
}

std::string Cp437ToPlainUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<uint8_t>(c);
        // Drops 00h..1Fh and 7Fh rather than drawing their screen symbols, so tabs and line ends
        // vanish too.
        if (byte < 0x20 || byte == 0x7F) {
            continue;
        }
        AppendUtf8(out, Cp437ToUnicode(byte));
    }
    return out;
}
