#pragma once
// A terminal that is only a grid in memory: tests draw into it, read rows back as text and
// attributes, and queue key and mouse events for the toolkit to fetch.
#include "platform/terminal/Terminal.h"

#include <deque>
#include <string>
#include <vector>

class MemoryTerminal : public TerminalBackend {
  public:
    explicit MemoryTerminal(int width = 80, int height = 25, ScreenMode mode = ScreenMode::Colour);

    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    ScreenMode Mode() const override { return m_mode; }
    bool Draws() const override { return true; }
    void Start() override { m_started = true; }
    void Stop() override { m_started = false; }
    void PutCell(int x, int y, uint8_t character, uint8_t attribute) override;
    void SetCursor(int x, int y, bool visible) override;
    void Present() override { ++m_presents; }
    void PlainLine(const std::string& text) override { m_plainLines.push_back(text); }

    // Row y as code page 437 bytes, and the same drawn as UTF-8 glyphs.
    std::string Row(int y) const;
    std::string RowUtf8(int y) const;
    // The part of row y from column x, count cells long.
    std::string Text(int x, int y, int count) const;
    uint8_t Character(int x, int y) const;
    uint8_t Attribute(int x, int y) const;

    void PushKey(uint16_t keyCode);
    void PushMouse(InputKind kind, uint8_t button, int x, int y);
    bool InputWaiting() const { return !m_input.empty(); }

    // Fills every cell with a byte and attribute (to see which cells a drawing leaves alone).
    void Fill(uint8_t character, uint8_t attribute);

    bool Started() const { return m_started; }
    int Presents() const { return m_presents; }
    int CursorX() const { return m_cursorX; }
    int CursorY() const { return m_cursorY; }
    bool CursorVisible() const { return m_cursorVisible; }
    const std::vector<std::string>& PlainLines() const { return m_plainLines; }

  protected:
    bool ReadInput(TerminalInput& input) override;

  private:
    struct Cell {
        uint8_t character = ' ';
        uint8_t attribute = 0x07;
    };
    const Cell* At(int x, int y) const;

    int m_width;
    int m_height;
    ScreenMode m_mode;
    std::vector<Cell> m_cells;
    std::deque<TerminalInput> m_input;
    std::vector<std::string> m_plainLines;
    bool m_started = false;
    int m_presents = 0;
    int m_cursorX = 0;
    int m_cursorY = 0;
    bool m_cursorVisible = false;
};
