/*
 * Does the arithmetic behind integer points, sizes and rectangles: adding, negating, normalising,
 * cutting off an edge band and intersecting. Sums and differences are formed in 64 bits and
 * narrowed through Clamp when they are stored or returned. Right and Bottom give the other
 * functions the unclamped edges to compare.
 */
#include "core/geometry.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Orlo::Core {

namespace {

// Sums and differences of coordinates run in 64 bits and are clamped back, so that extreme
// values from outside (skins, hosts) cannot overflow.
int Clamp(std::int64_t value)
{
    return static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Stays unclamped so that comparisons and differences are exact: x = 2147483647 with width 10
// gives 2147483657, where GetRight returns 2147483647.
std::int64_t Right(const C2DRectangle& r)
{
    return std::int64_t{r.x} + r.width;
}

std::int64_t Bottom(const C2DRectangle& r)
{
    return std::int64_t{r.y} + r.height;
}

} // namespace

C2DPoint& C2DPoint::operator+=(const C2DPoint& other)
{
    x = Clamp(std::int64_t{x} + other.x);
    y = Clamp(std::int64_t{y} + other.y);
    return *this;
}

void C2DPoint::Negate()
{
    // Widened before the sign changes, because -2147483648 has no positive int counterpart; it
    // becomes 2147483647.
    x = Clamp(-std::int64_t{x});
    y = Clamp(-std::int64_t{y});
}

C2DSize& C2DSize::operator+=(const C2DSize& other)
{
    width = Clamp(std::int64_t{width} + other.width);
    height = Clamp(std::int64_t{height} + other.height);
    return *this;
}

C2DRectangle::C2DRectangle(const C2DPoint& origin, const C2DSize& size)
    : x(origin.x), y(origin.y), width(size.width), height(size.height)
{
}

// The 1 is added because both corners are covered: columns 2 to 5 give width 4.
C2DRectangle::C2DRectangle(const C2DPoint& firstCorner, const C2DPoint& lastCorner)
    : x(firstCorner.x), y(firstCorner.y), width(Clamp(std::int64_t{lastCorner.x} - firstCorner.x + 1)),
      height(Clamp(std::int64_t{lastCorner.y} - firstCorner.y + 1))
{
}

int C2DRectangle::GetRight() const
{
    return Clamp(Right(*this));
}

int C2DRectangle::GetBottom() const
{
    return Clamp(Bottom(*this));
}

void C2DRectangle::Normalize()
{
    if (width < 0) {
        // The origin moves first, while width is still negative: x = 10, width = -4 becomes x = 6,
        // width = 4.
        x = Clamp(std::int64_t{x} + width);
        width = Clamp(-std::int64_t{width});
    }
    if (height < 0) {
        y = Clamp(std::int64_t{y} + height);
        height = Clamp(-std::int64_t{height});
    }
}

void C2DRectangle::Subtract(const C2DRectangle& o)
{
    std::int64_t newX = x, newY = y, newWidth = width, newHeight = height;
    const std::int64_t right = Right(*this), bottom = Bottom(*this);
    const std::int64_t oRight = Right(o), oBottom = Bottom(o);

    if (o.x <= x && oRight >= right) {
        if (o.y <= y) {
            // Rows 0 to 9 against an other that ends before row 3 give d = 3: y becomes 3 and
            // height 7. With d at or below 0 the other ends above the rectangle and nothing is
            // cut.
            const std::int64_t d = oBottom - y;
            if (d > 0) {
                newHeight -= d;
                newY = oBottom;
            }
        } else if (oBottom >= bottom) {
            const std::int64_t d = bottom - o.y;
            if (d > 0)
                newHeight -= d;
        }
    } else if (o.y <= y && oBottom >= bottom) {
        if (o.x <= x) {
            const std::int64_t d = oRight - x;
            if (d > 0) {
                newWidth -= d;
                newX = oRight;
            }
        } else if (oRight >= right) {
            const std::int64_t d = right - o.x;
            if (d > 0)
                newWidth -= d;
        }
    }
    x = Clamp(newX);
    y = Clamp(newY);
    // An other that covers everything cuts more than there is; the negative remainder becomes 0.
    width = Clamp(std::max<std::int64_t>(newWidth, 0));
    height = Clamp(std::max<std::int64_t>(newHeight, 0));
}

C2DRectangle Intersect(const C2DRectangle& a, const C2DRectangle& b)
{
    const int x = std::max(a.x, b.x);
    const int y = std::max(a.y, b.y);
    // Columns 0 to 9 and 6 to 15 give x = 6 and width 10 - 6 = 4.
    const std::int64_t width = std::min(Right(a), Right(b)) - x;
    const std::int64_t height = std::min(Bottom(a), Bottom(b)) - y;
    return C2DRectangle(x, y, Clamp(std::max<std::int64_t>(width, 0)),
                        Clamp(std::max<std::int64_t>(height, 0)));
}

} // namespace Orlo::Core
