/*
 * Builds the desktop group and its optional pattern background, and lets the desktop cycle focus
 * between its children on the next and previous commands; all other events go through the group
 * handling first.
 */
#include "ui/Desktop.h"

#include "platform/terminal/Terminal.h"

namespace {
constexpr char BackgroundColors[] = {1};
constexpr uint8_t LightShade = 0xB0;
} // namespace

Background::Background(const Rect& bounds, uint8_t pattern) : View(bounds), m_pattern(pattern) {}

void Background::Draw(Canvas& canvas) {
    // The one palette entry maps to the desktop colour; the whole area is filled with the pattern
    // character.
    canvas.Fill(m_pattern, GetColor(1));
}

std::string_view Background::GetPalette() const {
    return {BackgroundColors, sizeof BackgroundColors};
}

Desktop::Desktop(const Rect& bounds, DesktopBackground background) : Group(bounds) {
    SetOption(ViewOption::Selectable, true);
    if (background == DesktopBackground::Pattern) {
        // Inserted first, so it is drawn beneath every later child and is hit last by mouse
        // events.
        Insert(std::make_unique<Background>(Extent(), LightShade));
    }
}

bool Desktop::HandleEvent(Event& event) {
    if (Group::HandleEvent(event)) {
        return true;
    }
    // Reached only when no child cleared the command.
    if (event.what == EventKind::Command && event.command == cmNext) {
        SelectNext(SelectDirection::Forward);
        return Handled(event, this);
    }
    if (event.what == EventKind::Command && event.command == cmPrev) {
        SelectNext(SelectDirection::Backward);
        return Handled(event, this);
    }
    return false;
}
