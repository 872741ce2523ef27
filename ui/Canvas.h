#pragma once
// Cells and drawing: a grid of code page 437 bytes with attributes, and a canvas that draws into
// part of it with coordinates relative to a view and clipping to the view's bounds.
#include "ui/Geometry.h"

#include <cstdint>
#include <string_view>
#include <vector>

struct Cell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

class CellGrid {
  public:
    CellGrid() = default;
    CellGrid(int width, int height) { Resize(width, height); }

    void Resize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    Cell* At(int x, int y);
    const Cell* At(int x, int y) const;

  private:
    int m_width = 0;
    int m_height = 0;
    std::vector<Cell> m_cells;
};

class Canvas {
  public:
    // A canvas over the whole grid.
    explicit Canvas(CellGrid& grid);

    // A canvas for a part: bounds relative to this canvas, clipped to it.
    Canvas Sub(const Rect& bounds) const;

    int Width() const { return m_size.x; }
    int Height() const { return m_size.y; }

    void Put(int x, int y, uint8_t character, uint8_t attribute);
    // Text from (x, y) to the right; cut at the canvas edge.
    void Text(int x, int y, std::string_view text, uint8_t attribute);
    // Text where '~' switches between the normal and the highlight attribute; returns the number
    // of cells written.
    int MarkedText(int x, int y, std::string_view text, uint8_t normal, uint8_t highlight);
    void Fill(const Rect& area, uint8_t character, uint8_t attribute);
    void Fill(uint8_t character, uint8_t attribute) {
        Fill({0, 0, m_size.x, m_size.y}, character, attribute);
    }

  private:
    Canvas(CellGrid& grid, Point origin, Point size, Rect clip)
        : m_grid(&grid), m_origin(origin), m_size(size), m_clip(clip) {}

    CellGrid* m_grid;
    Point m_origin; // absolute position of (0, 0)
    Point m_size;
    Rect m_clip; // absolute
};

// Length of a text without its '~' marks.
int MarkedLength(std::string_view text);
