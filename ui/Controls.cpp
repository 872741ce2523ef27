/*
 * Provides four dialog controls. Each gives a small palette through GetPalette and picks
 * attributes from it with GetColor by position starting at 1. InputLine keeps its text, cursor and
 * first shown character, and ShowCursorAt keeps the cursor inside the visible window. Label
 * relights on focus broadcasts, and StaticText wraps its text with WrapText on every draw. Button
 * shows a shadow, acts on a release inside it, answers cmDefault when it is the default button,
 * and follows the command set on cmCommandSetChanged.
 */
#include "ui/Controls.h"

#include "platform/terminal/Terminal.h"
#include "ui/Application.h"
#include "ui/Group.h"

#include <algorithm>

namespace {
// Input line: passive, active, selected, arrows.
constexpr char InputLineColors[] = {19, 19, 20, 21};
// Label: normal, lit, shortcut normal, shortcut lit.
constexpr char LabelColors[] = {7, 8, 9, 9};
constexpr char StaticTextColors[] = {6};
// Button: normal, default, selected, disabled, shortcut normal, shortcut default, shortcut
// selected, shadow.
constexpr char ButtonColors[] = {10, 11, 12, 13, 14, 14, 14, 15};

constexpr uint8_t LeftMore = 0x11;
constexpr uint8_t RightMore = 0x10;
constexpr uint8_t ShadowBottom = 0xDF;
constexpr uint8_t ShadowRight = 0xDC;
} // namespace

// ---- InputLine

InputLine::InputLine(const Rect& bounds, int maxLength) : View(bounds), m_maxLength(maxLength) {
    // Selectable lets the field take the focus.
    SetOption(ViewOption::Selectable, true);
}

std::string_view InputLine::GetPalette() const {
    return {InputLineColors, sizeof InputLineColors};
}

void InputLine::SetText(const std::string& text) {
    // Text longer than maxLength is cut, and a negative maxLength gives empty text; the cursor
    // then goes to the end.
    m_text = text.substr(0, static_cast<size_t>(std::max(0, m_maxLength)));
    m_firstPos = 0;
    ShowCursorAt(static_cast<int>(m_text.size()));
    DrawView();
}

void InputLine::ShowCursorAt(int position) {
    m_cursorPos = std::clamp(position, 0, static_cast<int>(m_text.size()));
    // One column at each end is kept for the "more" arrows; the cursor may stand on the right
    // one, so a full field still shows all of its text.
    int room = std::max(1, Size().x - 2);
    // Width 12 gives room 10; with 15 characters and the cursor at 15, firstPos becomes 5 and the
    // cursor column 15-5+1 = 11, the right arrow column.
    if (m_cursorPos < m_firstPos) {
        m_firstPos = m_cursorPos;
    } else if (m_cursorPos > m_firstPos + room) {
        m_firstPos = m_cursorPos - room;
    }
    // The +1 skips the left arrow column.
    SetCursor({m_cursorPos - m_firstPos + 1, 0});
}

void InputLine::SetState(ViewState state, bool on) {
    View::SetState(state, on);
    if (state == ViewState::Selected) {
        // The cursor is shown exactly while the field is selected.
        View::SetState(ViewState::CursorVisible, on);
    }
}

void InputLine::Draw(Canvas& canvas) {
    uint8_t attribute = GetColor(Focused() ? 2 : 1);
    canvas.Fill(' ', attribute);
    int room = std::max(0, canvas.Width() - 2);
    // Shows at most room characters from m_firstPos, starting after the arrow column.
    if (m_firstPos < static_cast<int>(m_text.size())) {
        canvas.Text(1, 0,
                    std::string_view(m_text).substr(static_cast<size_t>(m_firstPos),
                                                    static_cast<size_t>(room)),
                    attribute);
    }
    uint8_t arrows = GetColor(4);
    if (m_firstPos > 0) {
        canvas.Put(0, 0, LeftMore, arrows);
    }
    // The right arrow appears only when more text lies beyond the room.
    if (static_cast<int>(m_text.size()) - m_firstPos > room) {
        canvas.Put(canvas.Width() - 1, 0, RightMore, arrows);
    }
}

bool InputLine::HandleEvent(Event& event) {
    if (event.what == EventKind::MouseDown && ContainsMouse(event)) {
        // The click column minus the arrow column plus the first shown character; ShowCursorAt
        // clamps it, so a click past the end puts the cursor at the end. Clicks count even without
        // the focus.
        ShowCursorAt(m_firstPos + MakeLocal(event.where).x - 1);
        DrawView();
        return Handled(event, this);
    }
    if (event.what != EventKind::KeyDown || !Focused()) {
        return false;
    }
    int length = static_cast<int>(m_text.size());
    switch (event.keyCode) {
    case KeyLeft:
        ShowCursorAt(m_cursorPos - 1);
        break;
    case KeyRight:
        ShowCursorAt(m_cursorPos + 1);
        break;
    case KeyHome:
        ShowCursorAt(0);
        break;
    case KeyEnd:
        ShowCursorAt(length);
        break;
    case KeyBackspace:
        if (m_cursorPos > 0) {
            m_text.erase(static_cast<size_t>(m_cursorPos - 1), 1);
            ShowCursorAt(m_cursorPos - 1);
        }
        break;
    case KeyDelete:
        if (m_cursorPos < length) {
            // Delete keeps the cursor where it is, so the shown window does not move.
            m_text.erase(static_cast<size_t>(m_cursorPos), 1);
        }
        break;
    default: {
        // Takes the low byte; bytes below 0x20 and keys whose high byte is 0x0E are passed on
        // unhandled.
        auto character = static_cast<uint8_t>(event.keyCode & 0xFF);
        if (character < 0x20 || (event.keyCode >> 8) == 0x0E) {
            return false;
        }
        // A full field still takes the key, so it does not reach other views.
        if (length >= m_maxLength) {
            return Handled(event, this);
        }
        m_text.insert(m_text.begin() + m_cursorPos, static_cast<char>(character));
        ShowCursorAt(m_cursorPos + 1);
        break;
    }
    }
    DrawView();
    return Handled(event, this);
}

// ---- Label

Label::Label(const Rect& bounds, std::string text, View* link)
    : View(bounds), m_text(std::move(text)), m_link(link) {}

std::string_view Label::GetPalette() const {
    return {LabelColors, sizeof LabelColors};
}

void Label::Draw(Canvas& canvas) {
    // A lit label uses palette entries 2 and 4, an unlit one entries 1 and 3.
    uint8_t normal = GetColor(m_lit ? 2 : 1);
    uint8_t shortcut = GetColor(m_lit ? 4 : 3);
    canvas.Fill(' ', normal);
    canvas.MarkedText(1, 0, m_text, normal, shortcut);
}

bool Label::HandleEvent(Event& event) {
    if (event.what == EventKind::MouseDown && ContainsMouse(event)) {
        // A click is consumed even when the link is missing, unselectable or disabled.
        if (m_link != nullptr && m_link->HasOption(ViewOption::Selectable) && !m_link->Disabled()) {
            m_link->Select();
        }
        return Handled(event, this);
    }
    if (event.what == EventKind::Broadcast &&
        (event.command == cmReceivedFocus || event.command == cmReleasedFocus)) {
        // Recomputed on every focus broadcast but redrawn only on a change; false is returned so
        // other views still see the broadcast.
        bool lit = m_link != nullptr && m_link->Selected();
        if (lit != m_lit) {
            m_lit = lit;
            DrawView();
        }
    }
    return false;
}

// ---- StaticText

std::vector<std::string> WrapText(const std::string& text, int width) {
    std::vector<std::string> rows;
    // A width of zero or less gives no rows.
    if (width <= 0) {
        return rows;
    }
    size_t start = 0;
    // The <= gives a text ending in a line feed a final empty row, and an empty text one empty
    // row.
    while (start <= text.size()) {
        size_t lineEnd = text.find('\n', start);
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        std::string_view line(text.data() + start, lineEnd - start);
        do {
            if (static_cast<int>(line.size()) <= width) {
                rows.emplace_back(line);
                break;
            }
            // rfind looks at positions up to width, so a space just past the edge still gives a
            // clean cut: width 5 turns "hello world" into "hello" and "world". With no space, or
            // only one at 0, the cut is hard at width.
            size_t cut = line.rfind(' ', static_cast<size_t>(width));
            if (cut == std::string_view::npos || cut == 0) {
                cut = static_cast<size_t>(width);
            }
            rows.emplace_back(line.substr(0, cut));
            line.remove_prefix(cut);
            // Spaces at the start of the next row are dropped.
            while (!line.empty() && line.front() == ' ') {
                line.remove_prefix(1);
            }
        } while (!line.empty());
        if (lineEnd == text.size()) {
            break;
        }
        start = lineEnd + 1;
    }
    return rows;
}

StaticText::StaticText(const Rect& bounds, std::string text)
    : View(bounds), m_text(std::move(text)) {}

std::string_view StaticText::GetPalette() const {
    return {StaticTextColors, sizeof StaticTextColors};
}

void StaticText::Draw(Canvas& canvas) {
    uint8_t attribute = GetColor(1);
    canvas.Fill(' ', attribute);
    std::vector<std::string> rows = WrapText(m_text, canvas.Width());
    // Rows beyond the view's height are dropped by the canvas clip.
    for (size_t row = 0; row < rows.size(); ++row) {
        canvas.Text(0, static_cast<int>(row), rows[row], attribute);
    }
}

// ---- Button

Button::Button(const Rect& bounds, std::string title, uint16_t command, ButtonFlag flag)
    : View(bounds), m_title(std::move(title)), m_command(command), m_flag(flag) {
    SetOption(ViewOption::Selectable, true);
    SetOption(ViewOption::PostProcess, true);
}

std::string_view Button::GetPalette() const {
    return {ButtonColors, sizeof ButtonColors};
}

void Button::Draw(Canvas& canvas) {
    int width = canvas.Width();
    uint8_t body = GetColor(1);
    uint8_t shortcut = GetColor(5);
    // Disabled wins over focused, which wins over default.
    if (Disabled()) {
        body = GetColor(4);
        shortcut = body;
    } else if (Focused()) {
        body = GetColor(3);
        shortcut = GetColor(7);
    } else if (m_flag == ButtonFlag::Default) {
        body = GetColor(2);
        shortcut = GetColor(6);
    }
    uint8_t shadow = GetColor(8);
    // A pressed button sits one column to the right, on its shadow.
    int shift = m_pressedDown ? 1 : 0;
    canvas.Fill({0, 0, width, canvas.Height()}, ' ', shadow);
    // The body is one row, width-1 wide, moved one column right while pressed.
    canvas.Fill({shift, 0, width - 1 + shift, 1}, ' ', body);
    int textLength = MarkedLength(m_title);
    // Centered over width-1: width 10 and "~O~K" (length 2) give (10-1-2)/2 = 3, plus 1 while
    // pressed.
    int left = shift + std::max(0, (width - 1 - textLength) / 2);
    canvas.MarkedText(left, 0, m_title, body, shortcut);
    if (!m_pressedDown) {
        canvas.Put(width - 1, 0, ShadowRight, shadow);
        canvas.Fill({1, 1, width, 2}, ShadowBottom, shadow);
    }
}

void Button::Press() {
    // A broadcast button tells its owner at once; any other button queues a command event through
    // PutEvent.
    if (m_flag == ButtonFlag::Broadcast) {
        Message(Owner(), EventKind::Broadcast, m_command, this);
    } else {
        PutEvent(Event::Message(EventKind::Command, m_command, this));
    }
}

bool Button::HandleEvent(Event& event) {
    switch (event.what) {
    case EventKind::MouseDown:
        // A left press inside only shows the pressed look; the action waits for the release.
        if ((event.buttons & MouseLeft) != 0 && ContainsMouse(event)) {
            m_pressedDown = true;
            DrawView();
            return Handled(event, this);
        }
        break;
    case EventKind::MouseUp:
        // Only the button that took the press handles the release; releasing outside drops the
        // pressed look without pressing.
        if (m_pressedDown) {
            m_pressedDown = false;
            DrawView();
            if (ContainsMouse(event)) {
                Press();
            }
            return Handled(event, this);
        }
        break;
    case EventKind::KeyDown:
        // Comparing the low byte with ' ' matches the Space key.
        if (Focused() && (event.keyCode == KeyEnter || (event.keyCode & 0xFF) == ' ')) {
            Press();
            return Handled(event, this);
        }
        break;
    case EventKind::Broadcast:
        if (event.command == cmDefault && m_flag == ButtonFlag::Default && !Disabled()) {
            Press();
            return Handled(event, this);
        }
        // The enabled state follows the application's command set; the button is disabled while
        // its command is.
        if (event.command == cmCommandSetChanged && TheApplication() != nullptr) {
            SetState(ViewState::Disabled, !TheApplication()->CommandEnabled(m_command));
        }
        break;
    default:
        break;
    }
    return false;
}
