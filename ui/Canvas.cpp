/*
 * Stores cells row by row in one vector; At maps (x, y) to y*width+x and gives nullptr outside the
 * grid. A Canvas holds an absolute origin, a size and an absolute clip. Sub adds origins and
 * intersects clips, so a nested view never writes outside its parents. All writing goes through
 * Put, which checks the local size, then the clip, then the grid.
 */
#include "ui/Canvas.h"

void CellGrid::Resize(int width, int height) {
    // Negative sizes become 0; resizing discards the contents and resets every cell to a blank
    // with attribute 0x07.
    m_width = width > 0 ? width : 0;
    m_height = height > 0 ? height : 0;
    m_cells.assign(static_cast<size_t>(m_width * m_height), Cell{});
}

Cell* CellGrid::At(int x, int y) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
        return nullptr;
    }
    // With width 80, (3, 2) maps to index 163.
    return &m_cells[static_cast<size_t>(y * m_width + x)];
}

const Cell* CellGrid::At(int x, int y) const {
    return const_cast<CellGrid*>(this)->At(x, y);
}

Canvas::Canvas(CellGrid& grid)
    : m_grid(&grid), m_origin{0, 0}, m_size{grid.Width(), grid.Height()},
      m_clip(0, 0, grid.Width(), grid.Height()) {}

Canvas Canvas::Sub(const Rect& bounds) const {
    // Example: an origin of (10,5) and bounds (2,1)-(12,3) give absolute (12,6)-(22,8) and size
    // 10x2, clipped to this canvas's clip.
    Rect absolute = bounds.Moved(m_origin.x, m_origin.y);
    return Canvas(*m_grid, absolute.a, {bounds.Width(), bounds.Height()},
                  absolute.Intersect(m_clip));
}

void Canvas::Put(int x, int y, uint8_t character, uint8_t attribute) {
    if (x < 0 || y < 0 || x >= m_size.x || y >= m_size.y) {
        return;
    }
    Point absolute{m_origin.x + x, m_origin.y + y};
    if (!m_clip.Contains(absolute)) {
        return;
    }
    if (Cell* cell = m_grid->At(absolute.x, absolute.y)) {
        cell->character = character;
        cell->attribute = attribute;
    }
}

void Canvas::Text(int x, int y, std::string_view text, uint8_t attribute) {
    for (char c : text) {
        // One cell per byte; whatever falls past the edge is dropped by Put.
        Put(x++, y, static_cast<uint8_t>(c), attribute);
    }
}

int Canvas::MarkedText(int x, int y, std::string_view text, uint8_t normal, uint8_t highlight) {
    bool high = false;
    int written = 0;
    for (char c : text) {
        // A '~' takes no cell: "~F~ile" writes a highlighted F, then "ile" in normal, and returns
        // 4.
        if (c == '~') {
            high = !high;
            continue;
        }
        // written counts cells even when Put drops them, so the result always equals MarkedLength
        // of the text.
        Put(x + written, y, static_cast<uint8_t>(c), high ? highlight : normal);
        ++written;
    }
    return written;
}

void Canvas::Fill(const Rect& area, uint8_t character, uint8_t attribute) {
    for (int y = area.a.y; y < area.b.y; ++y) {
        // The area is in local coordinates; cells outside the canvas or its clip are dropped by
        // Put.
        for (int x = area.a.x; x < area.b.x; ++x) {
            Put(x, y, character, attribute);
        }
    }
}

int MarkedLength(std::string_view text) {
    int length = 0;
    for (char c : text) {
        if (c != '~') {
            ++length;
        }
    }
    return length;
}
