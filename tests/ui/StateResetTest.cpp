/*
 * Builds one case per screen mode, each pairing a change that installs a three-byte palette with a
 * check against that mode's default, and hands them to ExpectResetPutsBack.
 */
#include <gtest/gtest.h>

#include "tests/support/StateResetCheck.h"
#include "ui/Palette.h"

namespace {

TEST(UiStateReset, PutsEveryScreenModesPaletteBack) {
    std::vector<StateCase> cases;
    for (ScreenMode mode : {ScreenMode::Colour, ScreenMode::BlackWhite, ScreenMode::Monochrome}) {
        cases.push_back({"palette " + std::to_string(static_cast<int>(mode)),
                         [mode] { InstallAppPalette(mode, "\x4F\x4F\x4F"); },
                         [mode] { return AppPalette(mode) == DefaultAppPalette(mode); }});
    }
    ExpectResetPutsBack(cases);
}

} // namespace
