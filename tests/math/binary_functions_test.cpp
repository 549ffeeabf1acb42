/*
 * Checks the two-operand functions, mostly through the shared objects the getters return, with
 * inputs where operand order, NaN, signed zero or overflow decides the result. Further tests
 * evaluate function classes made directly from FunctionsLibrary members, and follow a clone
 * through writing and reading to see that its class survives.
 */
#include "math/binary_functions.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "tests/math/function_test_support.h"

namespace {

using namespace Orlo::Math;
using Orlo::Math::Testing::SameValue;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct BinaryCase
{
    const char* name;
    const IBinaryFunction& (*getter)();
    double x;
    double y;
    double expected;
};

// Through the shared objects, so argument order and the class a formula clones are both checked.
TEST(BinaryFunctions, SharedInstancesTakeXFirst)
{
    // Operands are chosen so that a swap shows: 2 - 5 is -3, not 3. Modulo takes the sign of x.
    // Max gives y whenever x > y is false, so a NaN in x yields 1 but a NaN in y is returned.
    // Average adds before halving, so 1e308 twice overflows to infinity.
    const BinaryCase cases[] = {
        {"Difference", GetDifferenceFunction, 2, 5, -3},
        {"Division", GetDivisionFunction, 1, 4, 0.25},
        {"Division by zero", GetDivisionFunction, -1, 0, -kInf},
        {"Modulo", GetModuloFunction, -7, 3, -1},
        {"Modulo", GetModuloFunction, 7, -3, 1},
        {"Power", GetPowerFunction, 2, 10, 1024},
        {"Power", GetPowerFunction, kNaN, 0, 1},
        {"Average", GetAverageFunction, 1e308, 1e308, kInf},
        {"Max of NaN", GetMaxFunction, kNaN, 1, 1},
        {"Max of NaN", GetMaxFunction, 1, kNaN, kNaN},
        {"Equality of NaN", GetEqualityFunction, kNaN, kNaN, 1},
        {"Equality", GetEqualityFunction, 0.1 + 0.2, 0.3, 0},
        {"NotEqual of NaN", GetNotEqualFunction, kNaN, 1, 0},
        {"LowerThan", GetLowerThanFunction, 1, 2, 1},
        {"GreaterThanEqual", GetGreaterThanEqualFunction, kNaN, kNaN, 0},
        {"And", GetAndFunction, 0.5, -2, 1},
        {"Or of -0", GetOrFunction, 0, -0.0, 0},
        {"Or", GetOrFunction, 0, 1e-300, 1},
        {"BitValue", GetBitValueFunction, 6, 1, 1},
        {"BitValue", GetBitValueFunction, 8, 3, 0},
        {"BitValue wraps", GetBitValueFunction, std::ldexp(1.0, 40), std::ldexp(1.0, 30), 1},
        {"X", GetXFunction, 3, 7, 3},
        {"Y", GetYFunction, 3, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_EQ cannot be used here, as an expected NaN compares unequal even to itself.
        EXPECT_TRUE(SameValue(c.getter().Evaluate(c.x, c.y), c.expected));
    }
}

TEST(BinaryFunctions, UnsharedClassesEvaluateToo)
{
    EXPECT_EQ(TBinaryFunction<&FunctionsLibrary::Module>().Evaluate(3, 4), 5.0);
    // The squares overflow before the root is taken; std::hypot would give a finite result of
    // about 1.41e200.
    EXPECT_EQ(TBinaryFunction<&FunctionsLibrary::Module>().Evaluate(1e200, 1e200), kInf);
    EXPECT_EQ(TBinaryFunction<&FunctionsLibrary::Distance>().Evaluate(2, 5), 3.0);
}

TEST(BinaryFunctions, EqualOperandsGiveTheSecondToMaxAndMin)
{
    // 0.0 == -0.0 holds, so the sign bit is what tells which operand came back.
    EXPECT_TRUE(std::signbit(GetMaxFunction().Evaluate(0.0, -0.0)));
    EXPECT_FALSE(std::signbit(GetMinFunction().Evaluate(-0.0, 0.0)));
}

TEST(BinaryFunctions, ClonesAreNewObjectsOfTheSameClass)
{
    const IBinaryFunction& sum = GetSumFunction();
    EXPECT_EQ(&sum, &GetSumFunction());
    {
        std::unique_ptr<IBinaryFunction> clone(sum.Clone());
        EXPECT_NE(clone.get(), &sum);
        EXPECT_STREQ(clone->GetTypeId(), sum.GetTypeId());
        auto read = Orlo::Math::Testing::RoundTrip(*clone);
        ASSERT_NE(read, nullptr);
        // Compared with a literal, so that a changed type id fails here even when the clone and
        // its source still agree.
        EXPECT_STREQ(read->GetTypeId(), "{A5E6BA89-DBC5-4659-BCAB-6CAD11C0FDB3}");
    }
    // The clone is deleted by now, and the shared object must still work.
    EXPECT_EQ(sum.Evaluate(1, 2), 3.0);
}

} // namespace
