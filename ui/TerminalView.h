#pragma once
// A scrolling view over text that arrives a character at a time. The text is kept in a circular
// buffer of a fixed size; when it is full the oldest line makes room. The view shows the newest
// lines and follows both scroll bars.
#include "ui/ScrollBar.h"
#include "ui/View.h"

#include <string>
#include <string_view>
#include <vector>

// A view whose content is larger than the view, moved by two scroll bars.
class Scroller : public View {
  public:
    // Either scroll bar may be nullptr; they belong to the same owner.
    Scroller(const Rect& bounds, ScrollBar* horizontalBar, ScrollBar* verticalBar);

    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    Point Delta() const { return m_delta; }
    Point Limit() const { return m_limit; }
    // Size of the content; the scroll bars' ranges follow it.
    void SetLimit(int x, int y);
    void ScrollTo(int x, int y);

  private:
    ScrollBar* m_horizontalBar;
    ScrollBar* m_verticalBar;
    Point m_delta;
    Point m_limit;
};

class TerminalView : public Scroller {
  public:
    TerminalView(const Rect& bounds, ScrollBar* horizontalBar, ScrollBar* verticalBar,
                 int bufferSize);

    void Draw(Canvas& canvas) override;

    // Appends text: CR, LF and CR LF end a line; every other byte is kept.
    void Write(std::string_view text);

    int BufferSize() const { return static_cast<int>(m_buffer.size()); }
    // Bytes held (line ends count one each).
    int Used() const { return m_count; }
    // The lines held, oldest first; the last one is the line being written (maybe empty).
    std::vector<std::string> Lines() const;

  private:
    void Append(uint8_t byte);
    // Number of lines held and the length of the longest, without building them.
    void Measure(int& lineCount, int& longest) const;
    void DropOldestLine();
    uint8_t ByteAt(int index) const;

    std::vector<uint8_t> m_buffer;
    int m_start = 0; // oldest byte
    int m_count = 0;
    bool m_afterCarriageReturn = false;
};
