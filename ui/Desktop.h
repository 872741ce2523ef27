#pragma once
// The desktop: the group that windows and dialogs are run on, with an optional background.
#include "ui/Group.h"

// Fills its area with a pattern in the desktop colour.
class Background : public View {
  public:
    Background(const Rect& bounds, uint8_t pattern);
    void Draw(Canvas& canvas) override;
    std::string_view GetPalette() const override;

  private:
    uint8_t m_pattern;
};

enum class DesktopBackground : uint8_t { Pattern, None };

class Desktop : public Group {
  public:
    // With DesktopBackground::None nothing is drawn behind the windows: what the screen held
    // there stays.
    Desktop(const Rect& bounds, DesktopBackground background = DesktopBackground::Pattern);
    bool HandleEvent(Event& event) override;
};
