/*
 * Scroller keeps a scroll offset (delta) and a content size (limit), and clamps the offset so the
 * view never scrolls past the content. It keeps two optional scroll bars in step in both
 * directions. TerminalView stores written bytes in a fixed ring buffer, turning every line end
 * into one LF byte and dropping the oldest whole line when the buffer is full. After each Write it
 * measures the lines, resets the limit and scrolls to the newest line. Draw splits the buffer into
 * lines again and shows the ones the offset selects.
 */
#include "ui/TerminalView.h"

#include "ui/Group.h"

#include <algorithm>

namespace {
// Normal text, selected text.
constexpr char ScrollerColors[] = {6, 7};
constexpr uint8_t LineEnd = '\n';
} // namespace

// ---- Scroller

Scroller::Scroller(const Rect& bounds, ScrollBar* horizontalBar, ScrollBar* verticalBar)
    : View(bounds), m_horizontalBar(horizontalBar), m_verticalBar(verticalBar) {
    SetOption(ViewOption::Selectable, true);
}

std::string_view Scroller::GetPalette() const {
    return {ScrollerColors, sizeof ScrollerColors};
}

void Scroller::SetLimit(int x, int y) {
    m_limit = {std::max(0, x), std::max(0, y)};
    Point size = Size();
    // Shrinking content pulls the offset back; for example, a limit of 30 rows in a 10-row view
    // allows offsets 0..20.
    m_delta.x = std::clamp(m_delta.x, 0, std::max(0, m_limit.x - size.x));
    m_delta.y = std::clamp(m_delta.y, 0, std::max(0, m_limit.y - size.y));
    if (m_horizontalBar != nullptr) {
        // The page step is one less than the visible size and never below 1, so paging keeps one
        // row or column of the old view in sight.
        m_horizontalBar->SetParams(m_delta.x, 0, std::max(0, m_limit.x - size.x),
                                   std::max(1, size.x - 1), 1);
    }
    if (m_verticalBar != nullptr) {
        m_verticalBar->SetParams(m_delta.y, 0, std::max(0, m_limit.y - size.y),
                                 std::max(1, size.y - 1), 1);
    }
    DrawView();
}

void Scroller::ScrollTo(int x, int y) {
    Point size = Size();
    x = std::clamp(x, 0, std::max(0, m_limit.x - size.x));
    y = std::clamp(y, 0, std::max(0, m_limit.y - size.y));
    if (Point{x, y} == m_delta) {
        return;
    }
    // The offset is stored before the bars change, so a cmScrollBarChanged that comes back from
    // them finds nothing to move and returns at the check above.
    m_delta = {x, y};
    if (m_horizontalBar != nullptr) {
        m_horizontalBar->SetValue(x);
    }
    if (m_verticalBar != nullptr) {
        m_verticalBar->SetValue(y);
    }
    DrawView();
}

bool Scroller::HandleEvent(Event& event) {
    if (event.what == EventKind::Broadcast && event.command == cmScrollBarChanged &&
        event.info != nullptr && (event.info == m_horizontalBar || event.info == m_verticalBar)) {
        Point wanted = m_delta;
        if (event.info == m_horizontalBar) {
            wanted.x = m_horizontalBar->Value();
        } else {
            wanted.y = m_verticalBar->Value();
        }
        ScrollTo(wanted.x, wanted.y);
    }
    // The broadcast is never reported as handled.
    return false;
}

// ---- TerminalView

TerminalView::TerminalView(const Rect& bounds, ScrollBar* horizontalBar, ScrollBar* verticalBar,
                           int bufferSize)
    : Scroller(bounds, horizontalBar, verticalBar),
      m_buffer(static_cast<size_t>(std::max(1, bufferSize))) {
    // The buffer holds at least one byte, and the limit of one row stands for the empty line being
    // written.
    SetLimit(0, 1);
}

uint8_t TerminalView::ByteAt(int index) const {
    return m_buffer[static_cast<size_t>((m_start + index) % BufferSize())];
}

void TerminalView::DropOldestLine() {
    // A whole line goes, so the view never shows a line that lost its beginning; a buffer that
    // holds one endless line gives up a byte at a time.
    int dropped = 0;
    // Counts bytes up to and including the first line end; a full 5-byte buffer holding a, b, LF,
    // c, d drops 3 bytes and keeps cd.
    while (dropped < m_count) {
        uint8_t byte = ByteAt(dropped++);
        if (byte == LineEnd) {
            break;
        }
    }
    // Only when the scan reached the end without finding a line end does a single byte go instead;
    // the buffer is full here, so m_count - 1 is at least 0.
    if (dropped == m_count && ByteAt(m_count - 1) != LineEnd) {
        dropped = 1;
    }
    m_start = (m_start + dropped) % BufferSize();
    m_count -= dropped;
}

void TerminalView::Append(uint8_t byte) {
    // A full buffer makes room first, so the write position never lands on a byte still held.
    if (m_count == BufferSize()) {
        DropOldestLine();
    }
    m_buffer[static_cast<size_t>((m_start + m_count) % BufferSize())] = byte;
    ++m_count;
}

void TerminalView::Write(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<uint8_t>(c);
        // m_afterCarriageReturn persists between calls, so a CR that ends one Write and an LF that
        // starts the next still make a single line end.
        if (byte == '\n' && m_afterCarriageReturn) {
            m_afterCarriageReturn = false;
            continue;
        }
        m_afterCarriageReturn = byte == '\r';
        Append(byte == '\r' ? LineEnd : byte);
    }
    int lineCount = 0;
    int longest = 0;
    Measure(lineCount, longest);
    // The limit is never narrower than the view. The scroll target below may be negative and
    // ScrollTo clamps it to 0; 30 lines in a 10-row view give offset 20.
    SetLimit(std::max(longest, Size().x), lineCount);
    // The newest line is always in view, unless the user scrolled sideways.
    ScrollTo(Delta().x, lineCount - Size().y);
}

void TerminalView::Measure(int& lineCount, int& longest) const {
    // Starts at one line because the text after the last line end is a line too, even when empty;
    // longest counts bytes, not screen cells.
    lineCount = 1;
    longest = 0;
    int length = 0;
    for (int i = 0; i < m_count; ++i) {
        if (ByteAt(i) == LineEnd) {
            ++lineCount;
            length = 0;
        } else {
            longest = std::max(longest, ++length);
        }
    }
}

std::vector<std::string> TerminalView::Lines() const {
    // Starts with one empty line for the same reason as Measure, so the result is never empty.
    std::vector<std::string> lines(1);
    for (int i = 0; i < m_count; ++i) {
        uint8_t byte = ByteAt(i);
        if (byte == LineEnd) {
            lines.emplace_back();
        } else {
            lines.back().push_back(static_cast<char>(byte));
        }
    }
    return lines;
}

void TerminalView::Draw(Canvas& canvas) {
    uint8_t attribute = GetColor(1);
    canvas.Fill(' ', attribute);
    std::vector<std::string> lines = Lines();
    Point delta = Delta();
    for (int row = 0; row < canvas.Height(); ++row) {
        auto index = static_cast<size_t>(delta.y + row);
        if (index >= lines.size()) {
            break;
        }
        const std::string& line = lines[index];
        // Lines no longer than the horizontal offset stay blank.
        if (static_cast<int>(line.size()) > delta.x) {
            canvas.Text(0, row, std::string_view(line).substr(static_cast<size_t>(delta.x)),
                        attribute);
        }
    }
}
