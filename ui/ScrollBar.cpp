/*
 * Draws a one-row or one-column bar with an arrow cell at each end, a page area between them, and
 * a thumb whose cell follows the value's place in the range. A mouse press moves the value by the
 * arrow step on an end cell, or by the page step on either side of the thumb. Every change goes
 * through SetParams, which clamps the value and redraws when the value or range changes. It
 * broadcasts cmScrollBarChanged to the owner only when the value moved.
 */
#include "ui/ScrollBar.h"

#include "ui/Group.h"

#include <algorithm>

namespace {
// Page area, arrows, thumb.
constexpr char ScrollBarColors[] = {4, 5, 5};
constexpr uint8_t UpArrow = 0x1E;
constexpr uint8_t DownArrow = 0x1F;
constexpr uint8_t LeftArrow = 0x11;
constexpr uint8_t RightArrow = 0x10;
constexpr uint8_t PageArea = 0xB1;
constexpr uint8_t Thumb = 0xFE;
} // namespace

ScrollBar::ScrollBar(const Rect& bounds) : View(bounds) {}

std::string_view ScrollBar::GetPalette() const {
    return {ScrollBarColors, sizeof ScrollBarColors};
}

int ScrollBar::Length() const {
    return Vertical() ? Bounds().Height() : Bounds().Width();
}

int ScrollBar::ThumbPosition() const {
    // The two arrow cells are not part of the track. Worked example: length 10, range 0..100 and
    // value 50 give offset 50 * 7 = 350 and (350 + 50) / 100 = 4, so the thumb sits at cell 5;
    // value 100 puts it at cell 8, the last cell before the far arrow.
    int track = Length() - 2;
    if (track <= 1 || m_maximum <= m_minimum) {
        return 1;
    }
    // long long keeps the product from overflowing int for wide ranges, and adding half the range
    // rounds to the nearest cell.
    long long offset = static_cast<long long>(m_value - m_minimum) * (track - 1);
    return 1 + static_cast<int>((offset + (m_maximum - m_minimum) / 2) / (m_maximum - m_minimum));
}

void ScrollBar::Draw(Canvas& canvas) {
    uint8_t page = GetColor(1);
    uint8_t arrows = GetColor(2);
    uint8_t thumb = GetColor(3);
    int length = Length();
    int thumbAt = ThumbPosition();
    for (int i = 0; i < length; ++i) {
        uint8_t glyph = PageArea;
        uint8_t attribute = page;
        // End cells take precedence, so a bar two cells long or shorter shows no thumb.
        if (i == 0) {
            glyph = Vertical() ? UpArrow : LeftArrow;
            attribute = arrows;
        } else if (i == length - 1) {
            glyph = Vertical() ? DownArrow : RightArrow;
            attribute = arrows;
        } else if (i == thumbAt) {
            glyph = Thumb;
            attribute = thumb;
        }
        if (Vertical()) {
            canvas.Put(0, i, glyph, attribute);
        } else {
            canvas.Put(i, 0, glyph, attribute);
        }
    }
}

bool ScrollBar::HandleEvent(Event& event) {
    if (event.what != EventKind::MouseDown || !ContainsMouse(event)) {
        return false;
    }
    Point local = MakeLocal(event.where);
    int at = Vertical() ? local.y : local.x;
    int thumbAt = ThumbPosition();
    // Positions are measured along the bar, so the same tests serve both orientations.
    if (at == 0) {
        SetValue(m_value - m_arrowStep);
    } else if (at == Length() - 1) {
        SetValue(m_value + m_arrowStep);
    } else if (at < thumbAt) {
        SetValue(m_value - m_pageStep);
    } else if (at > thumbAt) {
        SetValue(m_value + m_pageStep);
    }
    return Handled(event, this);
}

void ScrollBar::SetParams(int value, int minimum, int maximum, int pageStep, int arrowStep) {
    // A maximum below the minimum is raised to it, so the range is never inverted.
    maximum = std::max(maximum, minimum);
    value = std::clamp(value, minimum, maximum);
    bool changed = value != m_value;
    bool redraw = changed || minimum != m_minimum || maximum != m_maximum;
    m_value = value;
    m_minimum = minimum;
    m_maximum = maximum;
    m_pageStep = pageStep;
    m_arrowStep = arrowStep;
    // A change of steps alone neither redraws nor broadcasts.
    if (redraw) {
        DrawView();
    }
    if (changed) {
        Message(Owner(), EventKind::Broadcast, cmScrollBarChanged, this);
    }
}

void ScrollBar::SetValue(int value) {
    SetParams(value, m_minimum, m_maximum, m_pageStep, m_arrowStep);
}

void ScrollBar::SetRange(int minimum, int maximum) {
    SetParams(m_value, minimum, maximum, m_pageStep, m_arrowStep);
}

void ScrollBar::SetStep(int pageStep, int arrowStep) {
    SetParams(m_value, m_minimum, m_maximum, pageStep, arrowStep);
}
