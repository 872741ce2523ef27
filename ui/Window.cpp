/*
 * Draws and drives text-mode windows: each Window inserts a Frame child over its whole extent, and
 * the Frame paints the border, background, title and close box from the owning window's state,
 * with colours taken from its palette. A click on the close box posts a cmClose command carrying
 * the window. Window::HandleEvent picks that up after its Group has had the event, and closes only
 * when the Close flag is set. Dialog narrows the flags to Move and Close and uses its own palette.
 * It turns Esc, Enter and the OK, Cancel, Yes and No commands into the end of its modal run.
 */
#include "ui/Window.h"

#include "platform/terminal/Terminal.h"

namespace {

// Frame colours: passive frame, passive title, active frame, active title, icons.
constexpr char FrameColors[] = {1, 1, 2, 2, 3};
constexpr char BlueWindowColors[] = {8, 9, 10, 11, 12, 13, 14, 15};
constexpr char CyanWindowColors[] = {16, 17, 18, 19, 20, 21, 22, 23};
constexpr char GreyWindowColors[] = {24, 25, 26, 27, 28, 29, 30, 31};
constexpr char DialogColors[] = {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};

// Box-drawing bytes: single and double lines.
struct FrameGlyphs {
    uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};
constexpr FrameGlyphs SingleFrame = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameGlyphs DoubleFrame = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr uint8_t CloseMark = 0xFE;

} // namespace

Frame::Frame(const Rect& bounds) : View(bounds) {}

std::string_view Frame::GetPalette() const {
    return {FrameColors, sizeof FrameColors};
}

void Frame::Draw(Canvas& canvas) {
    auto* window = dynamic_cast<Window*>(Owner());
    // A window counts as active while it runs modally or holds the focus. A frame without a Window
    // owner is drawn passive, with no title or close box.
    bool active = window != nullptr && (window->GetState(ViewState::Modal) || window->Focused());
    // Palette indices follow FrameColors' order: 1 and 2 are the passive frame and title, 3 and 4
    // the active ones.
    uint8_t frame = GetColor(active ? 3 : 1);
    uint8_t title = GetColor(active ? 4 : 2);
    const FrameGlyphs& glyphs = active ? DoubleFrame : SingleFrame;
    int width = canvas.Width();
    int height = canvas.Height();

    // The frame also lays the window's background.
    canvas.Fill({1, 1, width - 1, height - 1}, ' ', frame);
    // Rectangles read as left, top, right, bottom, with the right and bottom edges excluded, so
    // each side stops one cell short of the corners, which are put separately below.
    canvas.Fill({1, 0, width - 1, 1}, glyphs.horizontal, frame);
    canvas.Fill({1, height - 1, width - 1, height}, glyphs.horizontal, frame);
    canvas.Fill({0, 1, 1, height - 1}, glyphs.vertical, frame);
    canvas.Fill({width - 1, 1, width, height - 1}, glyphs.vertical, frame);
    canvas.Put(0, 0, glyphs.topLeft, frame);
    canvas.Put(width - 1, 0, glyphs.topRight, frame);
    canvas.Put(0, height - 1, glyphs.bottomLeft, frame);
    canvas.Put(width - 1, height - 1, glyphs.bottomRight, frame);

    if (window == nullptr) {
        return;
    }
    const std::string& text = window->Title();
    if (!text.empty()) {
        // Centred, with a blank either side, never over the corners or the close box.
        int room = width - 2 * (CloseBoxRight + 1);
        // For a width of 40, room is 40 - 12 = 28, so at most 26 characters show, and the 28-cell
        // padded title starts at column 6, clear of the close box's columns 2 to 4. At width 14 or
        // less only the two blanks are drawn.
        std::string shown = text.substr(0, static_cast<size_t>(room > 2 ? room - 2 : 0));
        int length = static_cast<int>(shown.size()) + 2;
        int left = (width - length) / 2;
        canvas.Text(left, 0, " " + shown + " ", title);
    }
    // The brackets use the frame colour and the mark uses the icon colour (palette index 5).
    if (active && window->HasFlag(WindowFlag::Close)) {
        uint8_t icons = GetColor(5);
        canvas.Put(CloseBoxLeft, 0, '[', frame);
        canvas.Put(CloseBoxLeft + 1, 0, CloseMark, icons);
        canvas.Put(CloseBoxLeft + 2, 0, ']', frame);
    }
}

bool Frame::HandleEvent(Event& event) {
    if (event.what != EventKind::MouseDown || (event.buttons & MouseLeft) == 0) {
        return false;
    }
    auto* window = dynamic_cast<Window*>(Owner());
    Point local = MakeLocal(event.where);
    // The hit test is in frame-local coordinates: the top row, from CloseBoxLeft up to but not
    // including CloseBoxRight, so columns 2, 3 and 4.
    if (window != nullptr && window->HasFlag(WindowFlag::Close) && local.y == 0 &&
        local.x >= CloseBoxLeft && local.x < CloseBoxRight) {
        // Instead of closing here, the frame posts a cmClose naming the window, so
        // Window::HandleEvent treats it like any other close request addressed to it.
        PutEvent(Event::Message(EventKind::Command, cmClose, window));
        return Handled(event, this);
    }
    return false;
}

Window::Window(const Rect& bounds, std::string title, WindowColors colors)
    : Group(bounds), m_title(std::move(title)),
      m_flags(WindowFlag::Move | WindowFlag::Grow | WindowFlag::Close | WindowFlag::Zoom),
      m_colors(colors) {
    SetOption(ViewOption::Selectable, true);
    // The frame is inserted first and spans the whole extent. Interior is the area inside it.
    Insert(std::make_unique<Frame>(Extent()));
}

std::string_view Window::GetPalette() const {
    // Grey, and any value the switch does not name, falls through to the grey palette.
    switch (m_colors) {
    case WindowColors::Blue:
        return {BlueWindowColors, sizeof BlueWindowColors};
    case WindowColors::Cyan:
        return {CyanWindowColors, sizeof CyanWindowColors};
    case WindowColors::Grey:
        break;
    }
    return {GreyWindowColors, sizeof GreyWindowColors};
}

void Window::SetTitle(std::string title) {
    m_title = std::move(title);
    DrawView();
}

void Window::Close() {
    if (GetState(ViewState::Modal)) {
        EndModal(cmCancel);
    } else {
        Hide();
    }
}

bool Window::HandleEvent(Event& event) {
    // The group's views see the event first. Only what they leave unhandled reaches the window's
    // own commands and keys.
    if (Group::HandleEvent(event)) {
        return true;
    }
    // A cmClose with no target, or aimed at this window, is consumed even when the Close flag is
    // off. One aimed at another window is left for that window.
    if (event.what == EventKind::Command && event.command == cmClose &&
        (event.info == nullptr || event.info == this)) {
        if (HasFlag(WindowFlag::Close)) {
            Close();
        }
        return Handled(event, this);
    }
    if (event.what == EventKind::KeyDown && event.keyCode == KeyTab) {
        SelectNext(SelectDirection::Forward);
        return Handled(event, this);
    }
    if (event.what == EventKind::KeyDown && event.keyCode == KeyShiftTab) {
        SelectNext(SelectDirection::Backward);
        return Handled(event, this);
    }
    return false;
}

Dialog::Dialog(const Rect& bounds, std::string title)
    : Window(bounds, std::move(title), WindowColors::Grey) {
    SetFlags(WindowFlag::Move | WindowFlag::Close);
}

std::string_view Dialog::GetPalette() const {
    return {DialogColors, sizeof DialogColors};
}

bool Dialog::HandleEvent(Event& event) {
    if (Window::HandleEvent(event)) {
        return true;
    }
    if (event.what == EventKind::KeyDown) {
        if (event.keyCode == KeyEsc) {
            // Esc posts cmCancel instead of ending directly. The command comes back through the
            // Command branch below, which ends a modal run.
            PutEvent(Event::Message(EventKind::Command, cmCancel));
            return Handled(event, this);
        }
        if (event.keyCode == KeyEnter) {
            // Enter broadcasts cmDefault to the dialog's views, for the default button to act on.
            Message(this, EventKind::Broadcast, cmDefault);
            return Handled(event, this);
        }
    } else if (event.what == EventKind::Command) {
        switch (event.command) {
        case cmOK:
        case cmCancel:
        case cmYes:
        case cmNo:
            // Outside a modal run these commands are not consumed and pass on.
            if (GetState(ViewState::Modal)) {
                EndModal(event.command);
                return Handled(event, this);
            }
            break;
        default:
            break;
        }
    }
    return false;
}

bool Dialog::Valid(uint16_t command) {
    // Leaving by cancel never needs the controls' consent.
    return command == cmCancel || Window::Valid(command);
}
