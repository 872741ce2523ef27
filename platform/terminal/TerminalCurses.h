#pragma once
// The backend for a real terminal, drawn with curses. Bytes are shown as their code page 437
// glyphs; attribute bytes become colour pairs. A right mouse press arrives as a mouse event; the
// application turns it into Esc. A terminal curses cannot drive (an unknown TERM) is treated
// like no terminal: nothing is drawn and status lines are written as plain lines.
#include "platform/terminal/Terminal.h"
#include "platform/terminal/TerminalHeadless.h"

#include <vector>

struct screen;

class CursesTerminal : public TerminalBackend {
  public:
    CursesTerminal() = default;
    ~CursesTerminal() override;
    CursesTerminal(const CursesTerminal&) = delete;
    CursesTerminal& operator=(const CursesTerminal&) = delete;

    int Width() const override;
    int Height() const override;
    ScreenMode Mode() const override { return m_mode; }
    bool Draws() const override { return !m_unusable; }
    void Start() override;
    void Stop() override;
    void PutCell(int x, int y, uint8_t character, uint8_t attribute) override;
    void SetCursor(int x, int y, bool visible) override;
    void Present() override;
    void PlainLine(const std::string& text) override;

  protected:
    bool ReadInput(TerminalInput& input) override;

  private:
    bool m_started = false;
    bool m_unusable = false;
    struct screen* m_screen = nullptr;
    ScreenMode m_mode = ScreenMode::Colour;
    bool m_brightByBold = false; // fewer than 16 colours: bright foregrounds drawn bold
    HeadlessTerminal m_plainLines{stdout}; // where status lines go when nothing is drawn
};

// False when the user asked for no colour: NO_COLOR set and not empty (its value is given, or
// null when it is not set). The window is then drawn as on a monochrome screen.
bool ColourAllowed(const char* noColor);

// The curses colour number for a PC colour (0..7: black, blue, green, cyan, red, magenta,
// brown, light grey), shared with the tests.
int PcColourToCurses(int pcColour);
