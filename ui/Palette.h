#pragma once
// Colours. Every view names its colours by index into its owner's palette; the application's
// palette (75 attribute bytes, one per screen mode) ends the chain. The application palette's
// order, which a stored palette follows:
//    1       desktop background
//    2-7     menu bar and status line: normal, disabled, shortcut, selected, selected disabled,
//            selected shortcut
//    8-15    blue window, 16-23 cyan window, 24-31 grey window, each: frame passive, frame
//            active, frame icons, scroll bar page, scroll bar arrows, text, selected text, spare
//    32-63   dialog (the 32 entries of DialogPalette below, in order)
//    64-71   help window: frame passive, frame active, frame icons, scroll bar page, scroll bar
//            arrows, text, keyword, selected keyword
//    72-75   spare
#include "platform/terminal/Terminal.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t AppPaletteSize = 75;
using AppPaletteBytes = std::array<uint8_t, AppPaletteSize>;

// Dialog palette entries (index into the dialog palette, 1-based).
enum DialogColor : uint8_t {
    DialogFramePassive = 1,
    DialogFrameActive = 2,
    DialogFrameIcons = 3,
    DialogScrollBarPage = 4,
    DialogScrollBarArrows = 5,
    DialogStaticText = 6,
    DialogLabelNormal = 7,
    DialogLabelSelected = 8,
    DialogLabelShortcut = 9,
    DialogButtonNormal = 10,
    DialogButtonDefault = 11,
    DialogButtonSelected = 12,
    DialogButtonDisabled = 13,
    DialogButtonShortcut = 14,
    DialogButtonShadow = 15,
    DialogClusterNormal = 16,
    DialogClusterSelected = 17,
    DialogClusterShortcut = 18,
    DialogInputNormal = 19,
    DialogInputSelected = 20,
    DialogInputArrows = 21,
    DialogHistoryArrow = 22,
    DialogHistorySides = 23,
    DialogHistoryPage = 24,
    DialogHistoryArrows = 25,
    DialogListNormal = 26,
    DialogListFocused = 27,
    DialogListSelected = 28,
    DialogListDivider = 29,
    DialogInfoPane = 30,
    DialogClusterDisabled = 31,
    DialogSpare = 32,
};
constexpr size_t DialogPaletteSize = 32;

// The built-in application palette of a screen mode.
const AppPaletteBytes& DefaultAppPalette(ScreenMode mode);

// The application palettes in use, one per mode; start-up may overwrite one (a stored palette).
// ResetAppPalettes puts the built-in ones back.
AppPaletteBytes& AppPalette(ScreenMode mode);
void ResetAppPalettes();

// Copies a stored palette (code page bytes, at most 75) over the palette of a mode; entries the
// text does not reach keep their value.
void InstallAppPalette(ScreenMode mode, std::string_view stored);
