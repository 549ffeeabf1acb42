#pragma once

namespace Orlo::Core {

// Integer position of a window, widget or cell. Plain value.
struct C2DPoint
{
    int x = 0;
    int y = 0;

    C2DPoint() = default;
    C2DPoint(int px, int py) : x(px), y(py) {}

    bool operator==(const C2DPoint&) const = default;
    C2DPoint& operator+=(const C2DPoint& other);
    void Negate();

    // One member at a time, for bindings that drive x or y alone.
    int GetFirst() const { return x; }
    int GetSecond() const { return y; }
    void SetFirst(int value) { x = value; }
    void SetSecond(int value) { y = value; }
};

// Integer extent. May be negative until a rectangle is normalised.
struct C2DSize
{
    int width = 0;
    int height = 0;

    C2DSize() = default;
    C2DSize(int w, int h) : width(w), height(h) {}

    bool operator==(const C2DSize&) const = default;
    C2DSize& operator+=(const C2DSize& other);

    // One member at a time, for bindings that drive the width or height of a cell alone.
    int GetFirst() const { return width; }
    int GetSecond() const { return height; }
    void SetFirst(int value) { width = value; }
    void SetSecond(int value) { height = value; }
};

// Integer displacement, such as the offset of a layout cell from its slot.
struct C2DVector
{
    int x = 0;
    int y = 0;

    C2DVector() = default;
    C2DVector(int px, int py) : x(px), y(py) {}

    bool operator==(const C2DVector&) const = default;
};

// Covers columns x .. x + width - 1 and rows y .. y + height - 1; right and bottom are the first
// column and row outside. Results that would leave the int range are clamped to it.
struct C2DRectangle
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    C2DRectangle() = default;
    C2DRectangle(int px, int py, int w, int h) : x(px), y(py), width(w), height(h) {}
    C2DRectangle(const C2DPoint& origin, const C2DSize& size);
    // Both corners lie inside the rectangle.
    C2DRectangle(const C2DPoint& firstCorner, const C2DPoint& lastCorner);

    bool operator==(const C2DRectangle&) const = default;

    int GetRight() const;
    int GetBottom() const;
    C2DPoint GetOrigin() const { return {x, y}; }
    C2DSize GetSize() const { return {width, height}; }

    // Makes width and height non-negative by moving the origin to the other corner.
    void Normalize();
    // Removes the band that other covers at one edge (top, bottom, left or right, in that order
    // of preference); an other that covers no whole edge band leaves the rectangle unchanged.
    void Subtract(const C2DRectangle& other);
};

// The overlap of a and b; rectangles that do not overlap give width or height 0 at the larger
// origin coordinates.
C2DRectangle Intersect(const C2DRectangle& a, const C2DRectangle& b);

} // namespace Orlo::Core

namespace Orlo::Graphics {

// Fractional position for layout computations.
struct C2DDoublePoint
{
    double x = 0.0;
    double y = 0.0;

    C2DDoublePoint() = default;
    C2DDoublePoint(double px, double py) : x(px), y(py) {}

    bool operator==(const C2DDoublePoint&) const = default;
};

} // namespace Orlo::Graphics
