/*
 * Cells are kept row by row in one vector of width times height entries, each starting as a blank
 * with attribute 07h. Drawing calls and the test readers share one bounds check, so anything off
 * the grid is dropped on write and reads back as 0 or ends a row early. Keys and mouse events
 * pushed by a test wait in a queue until ReadInput hands them out oldest first, one per call.
 */
#include "platform/terminal/TerminalMemory.h"

#include "platform/dos/Cp437.h"

MemoryTerminal::MemoryTerminal(int width, int height, ScreenMode mode)
    : m_width(width), m_height(height), m_mode(mode), m_cells(static_cast<size_t>(width * height)) {
}

const MemoryTerminal::Cell* MemoryTerminal::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return nullptr;
    }
    // Row-major index: on an 80-wide grid, cell (3, 2) is entry 2 * 80 + 3 = 163.
    return &m_cells[static_cast<size_t>(y * m_width + x)];
}

void MemoryTerminal::PutCell(int x, int y, uint8_t character, uint8_t attribute) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return;
    }
    Cell& cell = m_cells[static_cast<size_t>(y * m_width + x)];
    cell.character = character;
    cell.attribute = attribute;
}

void MemoryTerminal::SetCursor(int x, int y, bool visible) {
    m_cursorX = x;
    m_cursorY = y;
    m_cursorVisible = visible;
}

// False only once every pushed event has been handed out.
bool MemoryTerminal::ReadInput(TerminalInput& input) {
    if (m_input.empty()) {
        return false;
    }
    input = m_input.front();
    m_input.pop_front();
    return true;
}

std::string MemoryTerminal::Text(int x, int y, int count) const {
    std::string text;
    // Stops at the first cell past the edge, so on an 80-wide grid Text(78, 0, 5) returns 2 bytes,
    // not 5.
    for (int i = 0; i < count; ++i) {
        const Cell* cell = At(x + i, y);
        if (cell == nullptr) {
            break;
        }
        text.push_back(static_cast<char>(cell->character));
    }
    return text;
}

std::string MemoryTerminal::Row(int y) const {
    return Text(0, y, m_width);
}

// Row holds raw code page 437 bytes; this converts them so box and block glyphs compare as UTF-8
// text.
std::string MemoryTerminal::RowUtf8(int y) const {
    return Cp437ToUtf8(Row(y));
}

uint8_t MemoryTerminal::Character(int x, int y) const {
    const Cell* cell = At(x, y);
    // Off the grid this gives 0, which a cell holding byte 0 also gives.
    return cell != nullptr ? cell->character : 0;
}

uint8_t MemoryTerminal::Attribute(int x, int y) const {
    const Cell* cell = At(x, y);
    return cell != nullptr ? cell->attribute : 0;
}

void MemoryTerminal::PushKey(uint16_t keyCode) {
    TerminalInput input;
    input.kind = InputKind::Key;
    input.keyCode = keyCode;
    m_input.push_back(input);
}

void MemoryTerminal::PushMouse(InputKind kind, uint8_t button, int x, int y) {
    TerminalInput input;
    input.kind = kind;
    input.buttons = button;
    input.x = x;
    input.y = y;
    m_input.push_back(input);
}

// Touches only cells and attributes; the cursor, input queue and plain lines stay as they were.
void MemoryTerminal::Fill(uint8_t character, uint8_t attribute) {
    for (Cell& cell : m_cells) {
        cell.character = character;
        cell.attribute = attribute;
    }
}
