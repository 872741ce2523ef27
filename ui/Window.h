#pragma once
// Windows and dialogs: a group with a frame that shows the title and, when the window may be
// closed, a close box. A dialog ends its modal run on OK, Cancel, Yes and No; Esc is Cancel and
// Enter presses the default button.
#include "ui/Group.h"

#include <string>

// What the user may do with a window (its frame shows what applies).
enum class WindowFlag : uint8_t {
    Move = 0x01,
    Grow = 0x02,
    Close = 0x04,
    Zoom = 0x08,
};

constexpr uint8_t operator|(WindowFlag a, WindowFlag b) {
    return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr uint8_t operator|(uint8_t a, WindowFlag b) {
    return static_cast<uint8_t>(a | static_cast<uint8_t>(b));
}

enum class WindowColors : uint8_t { Blue, Cyan, Grey };

class Frame : public View {
  public:
    explicit Frame(const Rect& bounds);
    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    // Column range of the close box on the top row.
    static constexpr int CloseBoxLeft = 2;
    static constexpr int CloseBoxRight = 5;
};

class Window : public Group {
  public:
    Window(const Rect& bounds, std::string title, WindowColors colors = WindowColors::Blue);

    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    const std::string& Title() const { return m_title; }
    void SetTitle(std::string title);
    uint8_t Flags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }
    bool HasFlag(WindowFlag flag) const { return (m_flags & static_cast<uint8_t>(flag)) != 0; }
    // Closes the window: a modal one ends its run with cmCancel, another one hides.
    virtual void Close();

    // The area inside the frame.
    Rect Interior() const { return Extent().Grown(-1, -1); }

  private:
    std::string m_title;
    uint8_t m_flags;
    WindowColors m_colors;
};

class Dialog : public Window {
  public:
    Dialog(const Rect& bounds, std::string title);

    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;
    bool Valid(uint16_t command) override;
};
