/*
 * Pins down the library's numeric results where a rewrite could easily change them: signed zeros,
 * NaN, infinities, ties, integer limits and overflow. Two constexpr tables pair a function pointer
 * with its arguments and the expected result, and a loop passes each row through Same, which is
 * stricter about zeros than == and accepts a matching NaN. Normalize, the exp/log curve pairs and
 * the decibel conversions have tests of their own, with a tolerance where exp, log or pow may
 * round.
 */
#include "math/functions_library.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace Lib = Orlo::Math::FunctionsLibrary;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Both powers are exact as doubles. 2^30 fits a signed 32-bit integer but twice that does not,
// while 2^40 has its only set bit above the low 32 bits; the BitValue rows rely on both facts.
constexpr double kTwoPow30 = 1073741824.0;
constexpr double kTwoPow40 = 1099511627776.0;

// Same value, same sign of zero, NaN matching NaN.
testing::AssertionResult Same(double actual, double expected)
{
    // NaN compares unequal even to itself, so the == below would reject a correct NaN result.
    if (std::isnan(expected) && std::isnan(actual))
        return testing::AssertionSuccess();
    // 0.0 == -0.0 is true, so the sign bits are compared as well: Negate(0.0) has to give -0.0,
    // and a plain 0.0 fails here.
    if (actual == expected && std::signbit(actual) == std::signbit(expected))
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "got " << actual << (std::signbit(actual) ? " (sign set)" : "") << ", expected " << expected;
}

// The function is a plain pointer, which lets the whole table be constexpr; the name serves only
// to label a failure.
struct UnaryCase
{
    const char* name;
    double (*function)(double);
    double x;
    double expected;
};

// Expected zeros carry a sign that counts: Ceil(-0.5) gives +0.0, but Ceil(-0.0) keeps -0.0. For
// Round(2^52 + 1), adding 0.5 and flooring would fail, because doubles are 1 apart there and the
// sum ties to the even neighbour 4503599627370498. SquareRoot turns negative input and NaN into 0,
// while Log(-1) stays NaN. The NormSymSquare values fit 0.5 - 2 * (0.5 - x)^2 up to the midpoint:
// x = 0.25 gives 0.5 - 2 * 0.0625 = 0.375, and NormSymSquareRoot takes 0.375 back to 0.25.
constexpr UnaryCase kExactUnaryCases[] = {
    {"Round", Lib::Round, 0.5, 1.0},
    {"Round", Lib::Round, -0.5, -1.0},
    {"Round", Lib::Round, 2.5, 3.0},
    {"Round", Lib::Round, -2.5, -3.0},
    {"Round", Lib::Round, 0.4, 0.0},
    {"Round", Lib::Round, -0.4, 0.0}, // through an integer: +0.0, not -0.0
    {"Round", Lib::Round, 0.0, 0.0},
    {"Round", Lib::Round, -0.0, 0.0},
    {"Round", Lib::Round, 2147483646.5, 2147483647.0}, // the last value inside 32 bits
    {"Round", Lib::Round, -2147483647.5, -2147483648.0},
    // Beyond 32 bits: half away from zero in full precision, never a wrapped integer.
    {"Round", Lib::Round, 2147483647.5, 2147483648.0},
    {"Round", Lib::Round, 3e9 + 0.5, 3000000001.0},
    {"Round", Lib::Round, -3e9 - 0.5, -3000000001.0},
    {"Round", Lib::Round, 4503599627370497.0, 4503599627370497.0}, // 2^52 + 1 stays odd
    {"Round", Lib::Round, 1e300, 1e300},
    {"Round", Lib::Round, kInf, kInf},
    {"Round", Lib::Round, -kInf, -kInf},
    {"Round", Lib::Round, kNaN, kNaN},
    {"Ceil", Lib::Ceil, 2.0, 2.0},
    {"Ceil", Lib::Ceil, 2.1, 3.0},
    {"Ceil", Lib::Ceil, -2.1, -2.0},
    {"Ceil", Lib::Ceil, -0.5, 0.0}, // +0.0
    {"Ceil", Lib::Ceil, -0.0, -0.0},
    {"Ceil", Lib::Ceil, 1e30, 1e30},
    {"Ceil", Lib::Ceil, -kInf, -kInf},
    {"Ceil", Lib::Ceil, kNaN, kNaN},
    {"Ceil", Lib::Ceil, -9223372036854775808.0, -9223372036854775808.0},
    {"Floor", Lib::Floor, -2.1, -3.0},
    {"Floor", Lib::Floor, 2.9, 2.0},
    {"Floor", Lib::Floor, 0.5, 0.0},
    {"Floor", Lib::Floor, -0.5, -1.0},
    {"Floor", Lib::Floor, -0.0, -0.0},
    {"Floor", Lib::Floor, kInf, kInf},
    {"Negate", Lib::Negate, 0.0, -0.0},
    {"Negate", Lib::Negate, -0.0, 0.0},
    {"Abs", Lib::Abs, -0.0, 0.0},
    {"Abs", Lib::Abs, -3.5, 3.5},
    {"SquareRoot", Lib::SquareRoot, -4.0, 0.0},
    {"SquareRoot", Lib::SquareRoot, kNaN, 0.0},
    {"SquareRoot", Lib::SquareRoot, 9.0, 3.0},
    {"SignedSquareRoot", Lib::SignedSquareRoot, -4.0, -2.0},
    {"SignedSquare", Lib::SignedSquare, -3.0, -9.0},
    {"Square", Lib::Square, -3.0, 9.0},
    {"TodB", Lib::TodB, 0.0, -kInf},
    {"Log", Lib::Log, 0.0, -kInf},
    {"Log", Lib::Log, -1.0, kNaN},
    {"NormSymSquare", Lib::NormSymSquare, 0.0, 0.0},
    {"NormSymSquare", Lib::NormSymSquare, 0.25, 0.375},
    {"NormSymSquare", Lib::NormSymSquare, 0.5, 0.5},
    {"NormSymSquare", Lib::NormSymSquare, 1.0, 1.0},
    {"NormSymSquareRoot", Lib::NormSymSquareRoot, 0.375, 0.25},
    {"NormSymSquareRoot", Lib::NormSymSquareRoot, 0.5, 0.5},
    {"NormSymSquareRoot", Lib::NormSymSquareRoot, 1.0, 1.0},
    {"NormSymSquareRoot", Lib::NormSymSquareRoot, 0.0, 0.0},
    {"Not", Lib::Not, 0.0, 1.0},
    {"Not", Lib::Not, -0.0, 1.0},
    {"Not", Lib::Not, 1e-300, 0.0},
    {"Not", Lib::Not, -2.0, 0.0},
    {"Not", Lib::Not, kNaN, 1.0}, // NaN is false, as in And and Or
};

TEST(FunctionsLibrary, UnaryEdgeCasesAreExact)
{
    for (const auto& c : kExactUnaryCases) {
        // The trace names the failing row, and as EXPECT_TRUE does not stop the test, one run
        // reports each bad row.
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.x << ")");
        EXPECT_TRUE(Same(c.function(c.x), c.expected));
    }
}

struct BinaryCase
{
    const char* name;
    double (*function)(double, double);
    double x;
    double y;
    double expected;
};

// Operand order matters for Max and Min: Max(NaN, 1) is 1 but Max(1, NaN) is NaN, as with x > y ?
// x : y. BitValue truncates both operands and tests x against the mask 2 * y: for (6, 1) the mask
// is 2 and 110b has that bit, for (5, 1) 101b has not, and for (8, 3) the mask 6 misses 1000b. A y
// of 0.5 truncates to 0, leaving an empty mask. A negative mask is sign-extended to 64 bits, so
// 2^40 meets the wrapped mask -2^31 and gives 1.
constexpr BinaryCase kExactBinaryCases[] = {
    // Equal or unordered operands give the second one.
    {"Max", Lib::Max, 1.0, 1.0, 1.0},
    {"Max", Lib::Max, 0.0, -0.0, -0.0},
    {"Min", Lib::Min, -0.0, 0.0, 0.0},
    {"Max", Lib::Max, kNaN, 1.0, 1.0},
    {"Max", Lib::Max, 1.0, kNaN, kNaN},
    {"Min", Lib::Min, kNaN, 1.0, 1.0},
    {"Min", Lib::Min, 1.0, kNaN, kNaN},
    {"Max", Lib::Max, 2.0, 3.0, 3.0},
    {"Min", Lib::Min, 2.0, 3.0, 2.0},
    // Comparisons are exact; a NaN counts as equal to everything.
    {"Equality", Lib::Equality, 0.1 + 0.2, 0.3, 0.0},
    {"Equality", Lib::Equality, 0.0, -0.0, 1.0},
    {"Equality", Lib::Equality, kNaN, 1.0, 1.0},
    {"Equality", Lib::Equality, kNaN, kNaN, 1.0},
    {"NotEqual", Lib::NotEqual, kNaN, 1.0, 0.0},
    {"NotEqual", Lib::NotEqual, 1.0, 2.0, 1.0},
    {"LowerThan", Lib::LowerThan, kNaN, 1.0, 0.0},
    {"LowerThanEqual", Lib::LowerThanEqual, 1.0, kNaN, 0.0},
    {"LowerThanEqual", Lib::LowerThanEqual, 1.0, 1.0, 1.0},
    {"GreaterThan", Lib::GreaterThan, kNaN, kNaN, 0.0},
    {"GreaterThanEqual", Lib::GreaterThanEqual, kNaN, 1.0, 0.0},
    {"GreaterThanEqual", Lib::GreaterThanEqual, 2.0, 1.0, 1.0},
    {"And", Lib::And, 0.5, -2.0, 1.0},
    {"And", Lib::And, 0.0, 5.0, 0.0},
    {"And", Lib::And, kNaN, 1.0, 0.0},
    {"Or", Lib::Or, 0.0, -0.0, 0.0},
    {"Or", Lib::Or, 0.0, 1e-300, 1.0},
    {"Or", Lib::Or, kNaN, 0.0, 0.0},
    // Modulo is the remainder with the sign of x; Module is the length of a vector.
    {"Modulo", Lib::Modulo, 7.0, 3.0, 1.0},
    {"Modulo", Lib::Modulo, -7.0, 3.0, -1.0},
    {"Modulo", Lib::Modulo, 7.0, -3.0, 1.0},
    {"Modulo", Lib::Modulo, 5.5, 2.0, 1.5},
    {"Modulo", Lib::Modulo, 7.0, 0.0, kNaN},
    {"Module", Lib::Module, 3.0, 4.0, 5.0},
    {"Module", Lib::Module, 1e200, 1e200, kInf}, // no rescaling
    {"Distance", Lib::Distance, 2.0, 5.0, 3.0},
    {"Distance", Lib::Distance, 5.0, 2.0, 3.0},
    {"Difference", Lib::Difference, 2.0, 5.0, -3.0},
    {"Average", Lib::Average, 1e308, 1e308, kInf}, // the sum overflows before halving
    {"Average", Lib::Average, 1.0, 2.0, 1.5},
    {"Division", Lib::Division, 1.0, 0.0, kInf},
    {"Division", Lib::Division, -1.0, 0.0, -kInf},
    {"Division", Lib::Division, 0.0, 0.0, kNaN},
    {"Power", Lib::Power, 2.0, 10.0, 1024.0},
    {"Power", Lib::Power, -8.0, 1.0 / 3.0, kNaN},
    {"Power", Lib::Power, 0.0, -1.0, kInf},
    {"Power", Lib::Power, kNaN, 0.0, 1.0},
    {"Sum", Lib::Sum, 2.0, 3.0, 5.0},
    {"Product", Lib::Product, 2.0, 3.0, 6.0},
    {"X", Lib::X, 3.0, 7.0, 3.0},
    {"Y", Lib::Y, 3.0, 7.0, 7.0},
    // The mask is twice y, not 2^y.
    {"BitValue", Lib::BitValue, 6.0, 1.0, 1.0},
    {"BitValue", Lib::BitValue, 5.0, 1.0, 0.0},
    {"BitValue", Lib::BitValue, 4.0, 2.0, 1.0},
    {"BitValue", Lib::BitValue, 8.0, 3.0, 0.0},
    {"BitValue", Lib::BitValue, 6.0, 3.0, 1.0},
    {"BitValue", Lib::BitValue, 8.0, 4.0, 1.0},
    {"BitValue", Lib::BitValue, 1.0, 0.0, 0.0},
    {"BitValue", Lib::BitValue, 1.0, 0.5, 0.0},
    {"BitValue", Lib::BitValue, 3.9, 1.0, 1.0},
    {"BitValue", Lib::BitValue, -2.0, 1.0, 1.0},
    {"BitValue", Lib::BitValue, 5.0, -1.0, 1.0},
    {"BitValue", Lib::BitValue, kTwoPow40, kTwoPow30, 1.0},       // 2 * 2^30 wraps to -2^31
    {"BitValue", Lib::BitValue, 4294967296.0, 2147483647.0, 1.0}, // wraps to -2: bit 32 is in
    {"BitValue", Lib::BitValue, -9223372036854775808.0, -1.0, 1.0},
    // Operands without an integer value have no bits.
    {"BitValue", Lib::BitValue, 1e19, 1.0, 0.0},
    {"BitValue", Lib::BitValue, -1e19, 1.0, 0.0},
    {"BitValue", Lib::BitValue, kNaN, 1.0, 0.0},
    {"BitValue", Lib::BitValue, kInf, 1.0, 0.0},
    {"BitValue", Lib::BitValue, 6.0, 2147483648.0, 0.0},
    {"BitValue", Lib::BitValue, 6.0, -2147483649.0, 0.0},
    {"BitValue", Lib::BitValue, 6.0, kNaN, 0.0},
};

TEST(FunctionsLibrary, BinaryEdgeCasesAreExact)
{
    for (const auto& c : kExactBinaryCases) {
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.x << ", " << c.y << ")");
        // Same is needed here too: Max(0.0, -0.0) must return the second operand, which == could
        // not tell from the first.
        EXPECT_TRUE(Same(c.function(c.x, c.y), c.expected));
    }
}

TEST(FunctionsLibrary, NormalizeMapsTheRangeAndShiftsAnEmptyOne)
{
    // (1.5 - 1) / (3 - 1) = 0.25.
    EXPECT_EQ(Lib::Normalize(1.5, 1.0, 3.0), 0.25);
    // With equal bounds a division would be by zero; the result is the plain offset 5 - 2 = 3
    // instead.
    EXPECT_EQ(Lib::Normalize(5.0, 2.0, 2.0), 3.0);
    // The bounds are reversed, and x on the first bound still maps to zero; EXPECT_EQ accepts a
    // zero of either sign.
    EXPECT_EQ(Lib::Normalize(3.0, 3.0, 1.0), 0.0);
}

struct NormPair
{
    const char* name;
    double (*exp)(double);
    double (*log)(double);
};

// Each row couples a curve with its inverse; a mismatched pair would fail the round trips below.
constexpr NormPair kNormPairs[] = {
    {"NormExp/NormLog", Lib::NormExp, Lib::NormLog},
    {"NormExp1/NormLog1", Lib::NormExp1, Lib::NormLog1},
    {"NormExp2/NormLog2", Lib::NormExp2, Lib::NormLog2},
    {"NormExp3/NormLog3", Lib::NormExp3, Lib::NormLog3},
};

TEST(FunctionsLibrary, NormCurvesMapTheUnitRangeOntoItselfAndInvertEachOther)
{
    // A few ulps: the curves go through exp and log.
    constexpr double kTolerance = 1e-12;
    for (const auto& p : kNormPairs) {
        SCOPED_TRACE(p.name);
        // Zero must come back exactly and with a positive sign, whereas the upper end, 1, is only
        // held to the tolerance.
        EXPECT_TRUE(Same(p.exp(0.0), 0.0));
        EXPECT_TRUE(Same(p.log(0.0), 0.0));
        EXPECT_NEAR(p.exp(1.0), 1.0, kTolerance);
        EXPECT_NEAR(p.log(1.0), 1.0, kTolerance);
        // Only interior points are used: the curves meet the diagonal at 0 and 1, where the strict
        // comparisons with x could not hold.
        for (double x : {0.1, 0.3, 0.5, 0.9}) {
            // Both orders are tried, since each function has to undo the other over the unit
            // range.
            EXPECT_NEAR(p.log(p.exp(x)), x, kTolerance);
            EXPECT_NEAR(p.exp(p.log(x)), x, kTolerance);
            EXPECT_LT(p.exp(x), x); // exp bends down, log up, more with a higher number
            EXPECT_GT(p.log(x), x);
        }
    }
    // Compares the curves with one another at the midpoint, which the loop cannot do because it
    // sees one pair at a time.
    EXPECT_LT(Lib::NormExp3(0.5), Lib::NormExp2(0.5));
    EXPECT_LT(Lib::NormExp2(0.5), Lib::NormExp1(0.5));
}

TEST(FunctionsLibrary, DecibelsAndElementaryFunctions)
{
    constexpr double kTolerance = 1e-12; // pow and log10 round in the last place
    EXPECT_NEAR(Lib::FromdB(20.0), 10.0, kTolerance);
    // Decibels here are amplitude decibels, 10^(dB / 20): -6 gives 10^-0.3, about 0.501, and 20
    // gives exactly ten times.
    EXPECT_NEAR(Lib::FromdB(-6.0), 0.5011872336272722, kTolerance);
    EXPECT_NEAR(Lib::TodB(10.0), 20.0, kTolerance);
    EXPECT_NEAR(Lib::TodB(Lib::FromdB(-12.5)), -12.5, kTolerance);
    EXPECT_EQ(Lib::Identity(-0.25), -0.25);
    // Exact comparison is fine for the arguments 0 and 1, where these functions have the exact
    // results 0 or 1.
    EXPECT_EQ(Lib::Exp(0.0), 1.0);
    EXPECT_EQ(Lib::Log(1.0), 0.0);
    EXPECT_EQ(Lib::Cos(0.0), 1.0);
    EXPECT_EQ(Lib::Sin(0.0), 0.0);
    EXPECT_EQ(Lib::Tan(0.0), 0.0);
    EXPECT_EQ(Lib::Cosh(0.0), 1.0);
    EXPECT_EQ(Lib::Sinh(0.0), 0.0);
    EXPECT_EQ(Lib::Tanh(0.0), 0.0);
    EXPECT_NEAR(Lib::Tanh(1.0), 0.7615941559557649, kTolerance);
}

} // namespace
