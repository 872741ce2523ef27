/*
 * Chooses, from the help context, the first StatusDef whose range holds it, and shows that
 * definition's items in a row, two cells apart. A matching key, or a click on an item's text,
 * rewrites the event into that item's command and returns it unhandled, leaving the command for
 * another view to act on. The menu bar only fills its row with its first colour.
 */
#include "ui/StatusLine.h"

namespace {
// Normal, disabled, shortcut, selected, selected disabled, selected shortcut.
constexpr char MenuColors[] = {2, 3, 4, 5, 6, 7};
constexpr int ItemGap = 2;
} // namespace

StatusLine::StatusLine(const Rect& bounds, std::vector<StatusDef> defs)
    : View(bounds), m_defs(std::move(defs)) {
    Update(0);
}

std::string_view StatusLine::GetPalette() const {
    return {MenuColors, sizeof MenuColors};
}

void StatusLine::Update(uint16_t helpContext) {
    const StatusDef* found = nullptr;
    // When ranges overlap, the first matching definition wins; with no match, the line is drawn
    // blank and ignores events.
    for (const StatusDef& def : m_defs) {
        if (helpContext >= def.minContext && helpContext <= def.maxContext) {
            found = &def;
            break;
        }
    }
    // Redraws only when the choice changes; the constructor's Update(0) picks the definition for
    // context 0.
    if (found != m_current) {
        m_current = found;
        DrawView();
    }
}

void StatusLine::Draw(Canvas& canvas) {
    uint8_t normal = GetColor(1);
    uint8_t shortcut = GetColor(3);
    canvas.Fill(' ', normal);
    if (m_current == nullptr) {
        return;
    }
    int x = 1;
    for (const StatusItem& item : m_current->items) {
        x += canvas.MarkedText(x, 0, item.text, normal, shortcut) + ItemGap;
    }
}

const StatusItem* StatusLine::ItemAt(int x) const {
    if (m_current == nullptr) {
        return nullptr;
    }
    // Must follow the layout of Draw: an item of marked length 7 covers x 1..7, and the next item
    // starts at x 10.
    int start = 1;
    for (const StatusItem& item : m_current->items) {
        int end = start + MarkedLength(item.text);
        if (x >= start && x < end) {
            return &item;
        }
        start = end + ItemGap;
    }
    return nullptr;
}

bool StatusLine::HandleEvent(Event& event) {
    if (m_current == nullptr) {
        return false;
    }
    if (event.what == EventKind::KeyDown) {
        for (const StatusItem& item : m_current->items) {
            // A keyCode of 0 means the item has no key, so it is never matched.
            if (item.keyCode != 0 && item.keyCode == event.keyCode) {
                event = Event::Message(EventKind::Command, item.command);
                return false; // now a command for whoever handles it
            }
        }
    } else if (event.what == EventKind::MouseDown && Visible() && ContainsMouse(event)) {
        if (const StatusItem* item = ItemAt(MakeLocal(event.where).x)) {
            event = Event::Message(EventKind::Command, item->command);
            return false;
        }
    }
    return false;
}

MenuBar::MenuBar(const Rect& bounds) : View(bounds) {}

void MenuBar::Draw(Canvas& canvas) {
    canvas.Fill(' ', GetColor(1));
}

std::string_view MenuBar::GetPalette() const {
    return {MenuColors, sizeof MenuColors};
}
