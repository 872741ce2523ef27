/*
 * Reads help text into topics indexed by context number, and shows one topic in a scrollable
 * window. HelpFile's constructor splits the stream at ".topic" lines and maps every context named
 * there to the topic index; Topic returns the lines or the notice. HelpWindow builds a vertical
 * scroll bar and a HelpViewer holding a copy of those lines, and the viewer's scroll limit comes
 * from the longest line and the line count.
 */
#include "ui/HelpWindow.h"

#include "platform/terminal/Terminal.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::string_view TopicMark = ".topic";
constexpr char EndOfFile = 0x1A;
// Frame passive, frame active, frame icons, scroll bar page, scroll bar arrows, text, keyword,
// selected keyword.
constexpr char HelpWindowColors[] = {64, 65, 66, 67, 68, 69, 70, 71};

// The contexts named on a ".topic" line; false when the line is not one.
bool ParseTopicLine(std::string_view line, std::vector<uint16_t>& contexts) {
    // Only the prefix is compared; whatever follows it is read as a list of numbers.
    if (line.substr(0, TopicMark.size()) != TopicMark) {
        return false;
    }
    line.remove_prefix(TopicMark.size());
    contexts.clear();
    while (!line.empty()) {
        // Spaces and commas both separate numbers, so ".topic 3, 7" and ".topic 3,7" give the same
        // contexts.
        while (!line.empty() && (line.front() == ' ' || line.front() == ',')) {
            line.remove_prefix(1);
        }
        unsigned value = 0;
        auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
        // Parsing stops at the first thing that is not a number up to 65535; the contexts read so
        // far are kept and the line still starts a topic.
        if (error != std::errc{} || value > 0xFFFF) {
            break;
        }
        contexts.push_back(static_cast<uint16_t>(value));
        line.remove_prefix(static_cast<size_t>(end - line.data()));
    }
    return true;
}

} // namespace

const char* const NoHelpText = "No help is available in this context.";

HelpFile::HelpFile(std::istream& stream) {
    if (!stream.good()) {
        return;
    }
    std::string line;
    std::vector<uint16_t> contexts;
    bool ended = false;
    while (!ended && std::getline(stream, line)) {
        // Text before the Ctrl-Z on the same line is kept, and no later lines are read.
        size_t stop = line.find(EndOfFile);
        if (stop != std::string::npos) {
            line.erase(stop);
            ended = true;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (ParseTopicLine(line, contexts)) {
            m_topics.emplace_back();
            for (uint16_t context : contexts) {
                // emplace does not overwrite, so a context named by two topics keeps the first.
                m_index.emplace(context, m_topics.size() - 1);
            }
            continue;
        }
        // Lines before the first topic are dropped, as is an empty remainder of the line holding
        // the Ctrl-Z.
        if (!m_topics.empty() && !(ended && line.empty())) {
            m_topics.back().push_back(line);
        }
    }
    // A read failure leaves the file not Ok even if topics were read.
    if (stream.bad()) {
        return;
    }
    // Blank lines at the end of a topic are left out.
    for (auto& topic : m_topics) {
        while (!topic.empty() && topic.back().empty()) {
            topic.pop_back();
        }
    }
    m_ok = !m_topics.empty();
}

bool HelpFile::HasTopic(uint16_t context) const {
    return m_index.count(context) != 0;
}

std::vector<std::string> HelpFile::Topic(uint16_t context) const {
    auto it = m_index.find(context);
    if (it == m_index.end()) {
        // An unknown context gives a one-line topic holding the notice.
        return {NoHelpText};
    }
    return m_topics[it->second];
}

HelpViewer::HelpViewer(const Rect& bounds, ScrollBar* horizontalBar, ScrollBar* verticalBar,
                       std::vector<std::string> lines)
    : Scroller(bounds, horizontalBar, verticalBar), m_lines(std::move(lines)) {
    int longest = 0;
    for (const std::string& line : m_lines) {
        longest = std::max(longest, static_cast<int>(line.size()));
    }
    // Horizontal limit is the longest line's length, vertical limit the line count.
    SetLimit(longest, static_cast<int>(m_lines.size()));
}

void HelpViewer::Draw(Canvas& canvas) {
    uint8_t attribute = GetColor(1);
    canvas.Fill(' ', attribute);
    Point delta = Delta();
    for (int row = 0; row < canvas.Height(); ++row) {
        auto index = static_cast<size_t>(delta.y + row);
        if (index >= m_lines.size()) {
            break;
        }
        const std::string& line = m_lines[index];
        if (static_cast<int>(line.size()) > delta.x) {
            // Text starts in column 1, leaving a blank margin, and is shifted left by the
            // horizontal scroll offset.
            canvas.Text(1, row, std::string_view(line).substr(static_cast<size_t>(delta.x)),
                        attribute);
        }
    }
}

bool HelpViewer::HandleEvent(Event& event) {
    if (Scroller::HandleEvent(event)) {
        return true;
    }
    // Only keys to the focused viewer scroll here; events the scroller already handled do not
    // reach this.
    if (event.what != EventKind::KeyDown || !Focused()) {
        return false;
    }
    Point delta = Delta();
    // A page keeps one line of overlap, and is at least 1 on a view one or two rows high.
    int page = std::max(1, Size().y - 1);
    switch (event.keyCode) {
    case KeyUp:
        ScrollTo(delta.x, delta.y - 1);
        break;
    case KeyDown:
        ScrollTo(delta.x, delta.y + 1);
        break;
    case KeyPageUp:
        ScrollTo(delta.x, delta.y - page);
        break;
    case KeyPageDown:
        ScrollTo(delta.x, delta.y + page);
        break;
    case KeyHome:
        ScrollTo(0, 0);
        break;
    case KeyEnd:
        ScrollTo(0, Limit().y);
        break;
    default:
        return false;
    }
    return Handled(event, this);
}

HelpWindow::HelpWindow(const HelpFile& file, uint16_t context, Point size)
    : Window(Rect(0, 0, size.x, size.y), "Help"), m_context(context) {
    SetOption(ViewOption::Centered, true);
    SetFlags(WindowFlag::Move | WindowFlag::Close);
    // The bar sits in the right-hand column between the top and bottom rows; the viewer gets no
    // horizontal bar.
    auto* bar = Add(std::make_unique<ScrollBar>(Rect(size.x - 1, 1, size.x, size.y - 1)));
    m_viewer = Add(std::make_unique<HelpViewer>(Interior(), nullptr, bar, file.Topic(context)));
    SetCurrent(m_viewer);
}

std::string_view HelpWindow::GetPalette() const {
    return {HelpWindowColors, sizeof HelpWindowColors};
}

bool HelpWindow::HandleEvent(Event& event) {
    if (Window::HandleEvent(event)) {
        return true;
    }
    // Escape closes the window when nothing inside handled the key.
    if (event.what == EventKind::KeyDown && event.keyCode == KeyEsc) {
        Close();
        return Handled(event, this);
    }
    return false;
}
