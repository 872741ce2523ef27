/*
 * Holds the built-in colour palette and derives the two palettes for screens without colour from
 * it, mapping each entry through WithoutColour. A Palettes object built on first use keeps one
 * editable copy per screen mode. AppPalette hands these copies out and InstallAppPalette
 * overwrites one from stored bytes. ResetAppPalettes, which is also registered with StateReset,
 * copies the built-in palettes back.
 */
#include "ui/Palette.h"

#include <algorithm>

#include "platform/state/StateReset.h"

namespace {

constexpr AppPaletteBytes ColourPalette = {
    // desktop
    0x71,
    // menu bar and status line
    0x70, 0x78, 0x74, 0x20, 0x28, 0x24,
    // blue window
    0x17, 0x1F, 0x1A, 0x31, 0x31, 0x1E, 0x71, 0x1F,
    // cyan window
    0x37, 0x3F, 0x3A, 0x13, 0x13, 0x3E, 0x21, 0x3F,
    // grey window
    0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x7F, 0x7E,
    // dialog: frame, scroll bar, static text, label
    0x70, 0x7F, 0x7A, 0x13, 0x13, 0x70, 0x70, 0x7F, 0x7E,
    // dialog: button
    0x20, 0x2B, 0x2F, 0x78, 0x2E, 0x70,
    // dialog: cluster
    0x30, 0x3F, 0x3E,
    // dialog: input line, history
    0x1F, 0x2F, 0x1A, 0x20, 0x72, 0x31, 0x31,
    // dialog: list viewer, info pane, disabled cluster, spare
    0x30, 0x2F, 0x3E, 0x31, 0x13, 0x38, 0x00,
    // help window
    0x37, 0x3F, 0x3A, 0x13, 0x13, 0x30, 0x3E, 0x1E,
    // spare
    0x00, 0x00, 0x00, 0x00};

// Without colours: dark backgrounds become black, light ones grey; the foreground keeps only
// its brightness against that background.
uint8_t WithoutColour(uint8_t attribute, bool greyAvailable) {
    // Zero entries, the spare slots, stay zero rather than turning into 0x07.
    if (attribute == 0) {
        return 0;
    }
    int background = (attribute >> 4) & 0x07;
    bool bright = (attribute & 0x08) != 0;
    // Worked example: 0x1F has background 1, which is dark, and its bit 0x08 is set, so it becomes
    // 0x0F; 0x30 has background 3 and no bright bit, so it becomes 0x70.
    bool lightBackground = background == 2 || background == 3 || background == 6 || background == 7;
    uint8_t result = lightBackground ? 0x70 : 0x07;
    if (bright) {
        result = lightBackground ? 0x7F : 0x0F;
    } else if (greyAvailable && !lightBackground && (attribute & 0x07) == 0) {
        result = 0x08;
    }
    // Bit 0x80 of the input is carried over unchanged.
    return static_cast<uint8_t>(result | (attribute & 0x80));
}

// Maps every entry of the colour palette; DefaultAppPalette builds the BlackWhite palette with
// grey and the Monochrome one without.
AppPaletteBytes Derived(bool greyAvailable) {
    AppPaletteBytes palette{};
    std::transform(ColourPalette.begin(), ColourPalette.end(), palette.begin(),
                   [greyAvailable](uint8_t a) { return WithoutColour(a, greyAvailable); });
    return palette;
}

// The enum value itself is the slot in Palettes::current.
size_t ModeIndex(ScreenMode mode) {
    return static_cast<size_t>(mode);
}

struct Palettes {
    std::array<AppPaletteBytes, 3> current;
    Palettes() { Reset(); }
    void Reset() {
        for (ScreenMode mode :
             {ScreenMode::Colour, ScreenMode::BlackWhite, ScreenMode::Monochrome}) {
            current[ModeIndex(mode)] = DefaultAppPalette(mode);
        }
    }
};

// Built on first use, so the defaults are copied in before any caller can read or overwrite a
// palette.
Palettes& State() {
    static Palettes palettes;
    return palettes;
}

} // namespace

const AppPaletteBytes& DefaultAppPalette(ScreenMode mode) {
    // Both derived palettes are computed once, on the first call.
    static const AppPaletteBytes blackWhite = Derived(true);
    static const AppPaletteBytes monochrome = Derived(false);
    switch (mode) {
    case ScreenMode::Colour:
        return ColourPalette;
    case ScreenMode::BlackWhite:
        return blackWhite;
    case ScreenMode::Monochrome:
        // Monochrome, and any value outside the three cases, falls through to the monochrome
        // palette below.
        break;
    }
    return monochrome;
}

AppPaletteBytes& AppPalette(ScreenMode mode) {
    return State().current[ModeIndex(mode)];
}

void ResetAppPalettes() {
    State().Reset();
}

namespace {
// Registers ResetAppPalettes with StateReset under the name palettes.
const StateReset g_palettesReset(CORVID_THIS_LIBRARY, "palettes", &ResetAppPalettes);
} // namespace

void InstallAppPalette(ScreenMode mode, std::string_view stored) {
    AppPaletteBytes& palette = AppPalette(mode);
    // Bytes past the 75th are ignored, and an empty text changes nothing.
    size_t count = std::min(stored.size(), palette.size());
    for (size_t i = 0; i < count; ++i) {
        palette[i] = static_cast<uint8_t>(stored[i]);
    }
}
