/*
 * Checks rectangle, point and size arithmetic, mostly through tables whose rows hold the inputs
 * and the exact result. One loop runs over each table, and SCOPED_TRACE names the row in a failure
 * message, since EXPECT_EQ lets the loop go on after a mismatch. PrintTo stands in the rectangle's
 * own namespace because gtest finds it there by argument-dependent lookup.
 */
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

namespace Orlo::Core {

// Readable failures for the tables below.
void PrintTo(const C2DRectangle& r, std::ostream* os)
{
    *os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

} // namespace Orlo::Core

namespace {

using Orlo::Core::C2DPoint;
using Orlo::Core::C2DRectangle;
using Orlo::Core::C2DSize;

struct BinaryRectCase
{
    const char* name;
    C2DRectangle a;
    C2DRectangle b;
    C2DRectangle expected;
};

// The result starts at the larger origin on each axis, and a size below 0 becomes 0: for the
// rectangles apart, x is 10 and the nearer right edge is 4, so the width is 0 and not -6.
const BinaryRectCase kIntersectCases[] = {
    {"overlap", {0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}},
    {"apart: origin moves to the larger coordinates", {0, 0, 4, 4}, {10, 10, 2, 2}, {10, 10, 0, 0}},
    {"touching edges", {0, 0, 5, 5}, {5, 0, 5, 5}, {5, 0, 0, 5}},
    {"inside", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}},
    {"far edges do not overflow", {INT_MAX - 1, 0, INT_MAX, 1}, {0, 0, INT_MAX, 1}, {INT_MAX - 1, 0, 1, 1}},
};

TEST(Rectangle, IntersectKeepsTheOverlap)
{
    for (const auto& c : kIntersectCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Intersect(c.a, c.b), c.expected);
        EXPECT_EQ(Intersect(c.b, c.a), c.expected);
    }
}

// A band is cut off only where b spans the whole other axis and reaches an edge: the band at the
// left ends at -5 + 8 = 3, so x moves to 3 and the width falls from 10 to 7.
const BinaryRectCase kSubtractCases[] = {
    {"band at the top", {0, 0, 10, 10}, {0, 0, 10, 3}, {0, 3, 10, 7}},
    {"band at the bottom", {0, 0, 10, 10}, {0, 8, 10, 5}, {0, 0, 10, 8}},
    {"band at the left", {0, 0, 10, 10}, {-5, 0, 8, 10}, {3, 0, 7, 10}},
    {"band at the right", {0, 0, 10, 10}, {6, -1, 10, 12}, {0, 0, 6, 10}},
    {"strictly inside: unchanged", {0, 0, 10, 10}, {2, 2, 3, 3}, {0, 0, 10, 10}},
    {"corner only: unchanged", {0, 0, 10, 10}, {5, 5, 10, 10}, {0, 0, 10, 10}},
    {"whole width but inside the rows: unchanged", {0, 0, 10, 10}, {0, 2, 10, 3}, {0, 0, 10, 10}},
    {"above without touching: unchanged", {0, 10, 10, 10}, {0, 0, 10, 5}, {0, 10, 10, 10}},
    {"covers all: empty at its bottom", {0, 0, 10, 10}, {-1, -1, 20, 20}, {0, 19, 10, 0}},
    {"negative size becomes 0", {0, 0, -3, 10}, {5, 5, 1, 1}, {0, 0, 0, 10}},
};

TEST(Rectangle, SubtractRemovesTheBandAtOneEdge)
{
    for (const auto& c : kSubtractCases) {
        SCOPED_TRACE(c.name);
        C2DRectangle r = c.a;
        r.Subtract(c.b);
        EXPECT_EQ(r, c.expected);
    }
}

struct NormalizeCase
{
    C2DRectangle in;
    C2DRectangle expected;
};

// A negative size moves the origin by that size and then changes sign: 10 + -4 gives x 6 with
// width 4.
const NormalizeCase kNormalizeCases[] = {
    {{10, 10, -4, -2}, {6, 8, 4, 2}},
    {{10, 10, 4, -2}, {10, 8, 4, 2}},
    {{1, 2, 3, 4}, {1, 2, 3, 4}},
    {{0, 0, INT_MIN, 0}, {INT_MIN, 0, INT_MAX, 0}}, // the int range has no room for -INT_MIN
};

TEST(Rectangle, NormalizeMakesTheSizeNonNegative)
{
    for (const auto& c : kNormalizeCases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        C2DRectangle r = c.in;
        r.Normalize();
        EXPECT_EQ(r, c.expected);
    }
}

TEST(Rectangle, ConstructsFromCornersOrOriginAndSize)
{
    // Both corners belong to the rectangle: x from 2 to 4 is 4 - 2 + 1 = 3 wide, and equal y
    // values give height 1.
    EXPECT_EQ(C2DRectangle(C2DPoint(2, 3), C2DPoint(4, 3)), C2DRectangle(2, 3, 3, 1));
    const C2DRectangle r(C2DPoint(-2, 5), C2DSize(4, 6));
    EXPECT_EQ(r, C2DRectangle(-2, 5, 4, 6));
    // The right edge is one past the last column: -2 + 4 = 2.
    EXPECT_EQ(r.GetRight(), 2);
    EXPECT_EQ(r.GetBottom(), 11);
}

TEST(Point, ComparesAddsAndNegatesMemberByMember)
{
    EXPECT_NE(C2DPoint(1, 2), C2DPoint(1, 3));
    EXPECT_NE(C2DSize(1, 2), C2DSize(0, 2));
    C2DPoint p(1, 2);
    p += C2DPoint(3, -4);
    EXPECT_EQ(p, C2DPoint(4, -2));
    p.Negate();
    EXPECT_EQ(p, C2DPoint(-4, 2));
    C2DSize s(5, 6);
    s += C2DSize(1, 1);
    s.SetSecond(9);
    EXPECT_EQ(s, C2DSize(6, 9));
}

} // namespace
