/*
 * Keeps a vertical list's focused item, top row and optional scroll bar in step, and draws the
 * rows visible from the top item. SetRange, FocusItem and FocusItemNum are the paths through which
 * any change of size or focus passes; each focus change redraws, updates the bar and broadcasts
 * cmListItemFocused to the owner. ListBox supplies the text of each row from the collection it
 * owns and resets the range whenever a new collection is given.
 */
#include "ui/ListBox.h"

#include "platform/terminal/Terminal.h"
#include "ui/Group.h"

#include <algorithm>

namespace {
// Normal (active), normal (inactive), focused, selected, divider.
constexpr char ListColors[] = {26, 26, 27, 28, 29};
} // namespace

ListViewer::ListViewer(const Rect& bounds, ScrollBar* verticalBar)
    : View(bounds), m_verticalBar(verticalBar) {
    SetOption(ViewOption::Selectable, true);
    if (m_verticalBar != nullptr) {
        // The bar pages by one row less than the height, at least 1, and steps by 1.
        m_verticalBar->SetStep(std::max(1, bounds.Height() - 1), 1);
    }
}

std::string_view ListViewer::GetPalette() const {
    return {ListColors, sizeof ListColors};
}

void ListViewer::Draw(Canvas& canvas) {
    // The focused row is highlighted only while the list is focused or selected.
    bool active = Focused() || GetState(ViewState::Selected);
    uint8_t normal = GetColor(active ? 1 : 2);
    uint8_t focused = GetColor(3);
    int width = canvas.Width();
    for (int row = 0; row < canvas.Height(); ++row) {
        int item = m_topItem + row;
        uint8_t attribute = normal;
        if (item < m_range && item == m_focused && active && m_range > 0) {
            attribute = focused;
        }
        canvas.Fill({0, row, width, row + 1}, ' ', attribute);
        if (item < m_range) {
            // Text starts in column 1 and is cut to the remaining width.
            canvas.Text(1, row, GetText(item, width - 1), attribute);
        }
    }
}

void ListViewer::SetRange(int range) {
    // A negative range counts as empty, and the focus is pulled back onto the last item.
    m_range = std::max(0, range);
    if (m_focused >= m_range) {
        m_focused = m_range > 0 ? m_range - 1 : 0;
    }
    if (m_verticalBar != nullptr) {
        // Bar value follows the focused item, from 0 to range - 1.
        m_verticalBar->SetParams(m_focused, 0, std::max(0, m_range - 1), std::max(1, Size().y - 1),
                                 1);
    }
    FocusItemNum(m_focused);
}

void ListViewer::FocusItem(int item) {
    if (m_range == 0) {
        return;
    }
    item = std::clamp(item, 0, m_range - 1);
    m_focused = item;
    int height = std::max(1, Size().y);
    // Scrolls only as far as needed: height 5, top 0 and item 7 give top 3, so item 7 is the
    // bottom row.
    if (item < m_topItem) {
        m_topItem = item;
    } else if (item >= m_topItem + height) {
        m_topItem = item - height + 1;
    }
    if (m_verticalBar != nullptr) {
        m_verticalBar->SetValue(item);
    }
    DrawView();
    Message(Owner(), EventKind::Broadcast, cmListItemFocused, this);
}

void ListViewer::FocusItemNum(int item) {
    // An empty list resets focus and top to 0, and sends no focus broadcast.
    if (m_range == 0) {
        m_focused = 0;
        m_topItem = 0;
        DrawView();
        return;
    }
    FocusItem(item);
}

bool ListViewer::HandleEvent(Event& event) {
    if (event.what == EventKind::MouseDown && ContainsMouse(event)) {
        // Row taken from the local coordinates; a click below the last item focuses nothing but is
        // still consumed.
        int item = m_topItem + MakeLocal(event.where).y;
        if (item < m_range) {
            FocusItem(item);
        }
        return Handled(event, this);
    }
    if (event.what == EventKind::KeyDown && Focused()) {
        int height = std::max(1, Size().y);
        int target = m_focused;
        switch (event.keyCode) {
        case KeyUp:
            target = m_focused - 1;
            break;
        case KeyDown:
            target = m_focused + 1;
            break;
        case KeyPageUp:
            // Targets past either end are clamped by FocusItem; End on an empty list gives -1,
            // which the empty-list reset covers.
            target = m_focused - (height - 1);
            break;
        case KeyPageDown:
            target = m_focused + (height - 1);
            break;
        case KeyHome:
            target = 0;
            break;
        case KeyEnd:
            target = m_range - 1;
            break;
        default:
            return false;
        }
        FocusItemNum(target);
        return Handled(event, this);
    }
    if (event.what == EventKind::Broadcast && event.command == cmScrollBarChanged &&
        m_verticalBar != nullptr && event.info == m_verticalBar) {
        // Skipped when the bar already shows the focused item. The broadcast is not cleared, so
        // other children still see it.
        if (m_verticalBar->Value() != m_focused) {
            FocusItemNum(m_verticalBar->Value());
        }
        return false;
    }
    return false;
}

ListBox::ListBox(const Rect& bounds, ScrollBar* verticalBar) : ListViewer(bounds, verticalBar) {}

std::string ListBox::GetText(int item, int maxLength) const {
    // Empty text when there is no collection, the index is out of range or there is no room.
    if (!m_items || !m_items->ValidIndex(item) || maxLength <= 0) {
        return {};
    }
    return m_items->At(item).substr(0, static_cast<size_t>(maxLength));
}

void ListBox::NewList(std::unique_ptr<TextCollection> items) {
    m_items = std::move(items);
    SetRange(m_items ? m_items->Count() : 0);
    // A non-empty new list always starts with its first item focused.
    if (Range() > 0) {
        FocusItem(0);
    }
    DrawView();
}
