#pragma once
// The status line (bottom row): keys shown with their text that turn into commands. It sees
// every key the application fetches, even while hidden. And the menu bar (top row).
#include "ui/View.h"

#include <string>
#include <vector>

struct StatusItem {
    std::string text; // '~' marks the highlighted part
    uint16_t keyCode = 0;
    uint16_t command = 0;
};

// The items shown while the help context is within [minContext, maxContext].
struct StatusDef {
    uint16_t minContext = 0;
    uint16_t maxContext = 0xFFFF;
    std::vector<StatusItem> items;
};

class StatusLine : public View {
  public:
    StatusLine(const Rect& bounds, std::vector<StatusDef> defs);

    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    // Chooses the definition for a help context.
    void Update(uint16_t helpContext);
    const StatusDef* CurrentDef() const { return m_current; }

  private:
    const StatusItem* ItemAt(int x) const;

    std::vector<StatusDef> m_defs;
    const StatusDef* m_current = nullptr;
};

// A menu bar with no menus: one row in the menu colour.
class MenuBar : public View {
  public:
    explicit MenuBar(const Rect& bounds);
    void Draw(Canvas& canvas) override;
    std::string_view GetPalette() const override;
};
