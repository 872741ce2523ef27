#pragma once
// Help: a help file read from a stream, and a window that shows the topic of a help context.
//
// A help file is plain text. A line ".topic N" (or ".topic N,M,...") starts the topic of the
// help contexts named; the lines after it, up to the next ".topic" line, are its text. Lines
// before the first topic are ignored; a Ctrl-Z ends the file; CR LF and LF line ends are taken.
#include "ui/TerminalView.h"
#include "ui/Window.h"

#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

class HelpFile {
  public:
    // Reads the whole stream. A stream that is in error, or holds no topic, leaves the file
    // not Ok.
    explicit HelpFile(std::istream& stream);

    bool Ok() const { return m_ok; }
    bool HasTopic(uint16_t context) const;
    // The text of a context's topic; a short notice when there is none.
    std::vector<std::string> Topic(uint16_t context) const;

  private:
    bool m_ok = false;
    std::vector<std::vector<std::string>> m_topics;
    std::map<uint16_t, size_t> m_index; // context -> topic
};

// The text shown when a context has no topic.
extern const char* const NoHelpText;

class HelpViewer : public Scroller {
  public:
    HelpViewer(const Rect& bounds, ScrollBar* horizontalBar, ScrollBar* verticalBar,
               std::vector<std::string> lines);
    void Draw(Canvas& canvas) override;
    bool HandleEvent(Event& event) override;

  private:
    std::vector<std::string> m_lines;
};

class HelpWindow : public Window {
  public:
    // A window of the given size (centred where it is inserted) showing the context's topic.
    HelpWindow(const HelpFile& file, uint16_t context, Point size = {60, 18});
    bool HandleEvent(Event& event) override;
    std::string_view GetPalette() const override;

    uint16_t Context() const { return m_context; }
    HelpViewer* Viewer() const { return m_viewer; }

  private:
    uint16_t m_context;
    HelpViewer* m_viewer = nullptr;
};
