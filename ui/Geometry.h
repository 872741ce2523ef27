/*
 * Plain value types for positions and half-open rectangles, used for view bounds, hit tests and
 * clipping.
 */
#pragma once
// Screen positions and rectangles; a rectangle runs from a (inclusive) to b (exclusive).
#include <algorithm>

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
    Point a;
    Point b;

    Rect() = default;
    Rect(int left, int top, int right, int bottom) : a{left, top}, b{right, bottom} {}

    int Width() const { return b.x - a.x; }
    int Height() const { return b.y - a.y; }
    // A rectangle whose corners cross counts as empty, as Intersect can produce.
    bool Empty() const { return a.x >= b.x || a.y >= b.y; }
    bool Contains(Point p) const { return p.x >= a.x && p.x < b.x && p.y >= a.y && p.y < b.y; }

    Rect Moved(int dx, int dy) const { return {a.x + dx, a.y + dy, b.x + dx, b.y + dy}; }
    // Grows on every side: (2,2,4,4).Grown(1,1) gives (1,1,5,5).
    Rect Grown(int dx, int dy) const { return {a.x - dx, a.y - dy, b.x + dx, b.y + dy}; }
    // No overlap gives a crossed result: (0,0,2,2) with (5,5,6,6) gives (5,5,2,2), which Empty
    // reports.
    Rect Intersect(const Rect& other) const {
        return {std::max(a.x, other.a.x), std::max(a.y, other.a.y), std::min(b.x, other.b.x),
                std::min(b.y, other.b.y)};
    }
    friend bool operator==(const Rect&, const Rect&) = default;
};
