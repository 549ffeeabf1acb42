/*
 * Checks the constant objects: the one-argument and two-argument constant functions and the plain
 * constant they resemble. Evaluation, cloning, writing and reading are tested apart, with an
 * in-memory data object standing for storage. CIncrementalView wraps that same object to present
 * it as a partial state, so one empty stream serves both reading modes.
 */
#include "math/function.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "core/memory_data_object.h"
#include "tests/math/function_test_support.h"

namespace {

using namespace Orlo::Math;
using Orlo::Math::Testing::CIncrementalView;
using Orlo::Serialization::CMemDataObject;

TEST(ConstantFunction, IgnoresItsArguments)
{
    const CConstantFunction function(2.5);
    // NaN is in the list because arithmetic on x would show up: even 2.5 + 0 * NaN is NaN.
    for (double x : {-1e300, 0.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(function.Evaluate(x), 2.5);
    const CConstantBinaryFunction surface(-4.0);
    EXPECT_EQ(surface.Evaluate(std::nan(""), 1e300), -4.0);
}

TEST(ConstantFunction, CloneIsAnotherObjectWithTheSameValue)
{
    CConstant constant(-2.5);
    std::unique_ptr<IConstant> clone(constant.Clone());
    EXPECT_NE(clone.get(), &constant);
    EXPECT_EQ(clone->GetValue(), -2.5);
    // Changing the original after cloning shows that the clone holds its own value.
    constant.SetValue(1.0);
    EXPECT_EQ(clone->GetValue(), -2.5);
}

TEST(ConstantFunction, WritesExactlyOneValue)
{
    CMemDataObject stream;
    EXPECT_TRUE(CConstant(-1.0).SerializeTo(stream));
    EXPECT_EQ(stream.GetCount(), 1);
    double value = 0.0;
    EXPECT_TRUE(stream.ReadDouble("value", &value));
    EXPECT_EQ(value, -1.0);
}

// A missing value resets the constant from a complete stream and keeps it from an incremental one.
TEST(ConstantFunction, ReadsAMissingValueByTheStreamKind)
{
    CMemDataObject empty;
    CIncrementalView incremental(empty);

    CConstantFunction function(7.0);
    // A missing value is no error here, so the read returns true. This must run before the
    // complete read below, which returns false and also overwrites the 7.0 with 0.0.
    EXPECT_TRUE(function.DeSerializeFrom(incremental));
    EXPECT_EQ(function.Evaluate(0.0), 7.0);
    EXPECT_FALSE(function.DeSerializeFrom(empty));
    EXPECT_EQ(function.Evaluate(0.0), 0.0);

    CConstant constant(7.0);
    EXPECT_TRUE(constant.DeSerializeFrom(incremental));
    EXPECT_EQ(constant.GetValue(), 7.0);
    EXPECT_FALSE(constant.DeSerializeFrom(empty));
    EXPECT_EQ(constant.GetValue(), 0.0);

    CConstantBinaryFunction surface(7.0);
    EXPECT_FALSE(surface.DeSerializeFrom(empty));
    EXPECT_EQ(surface.Evaluate(1.0, 2.0), 0.0);
}

TEST(ConstantFunction, ReadsTheStoredValue)
{
    CMemDataObject stream;
    CConstant(3.25).SerializeTo(stream);
    CConstant constant(7.0);
    EXPECT_TRUE(constant.DeSerializeFrom(stream));
    EXPECT_EQ(constant.GetValue(), 3.25);
}

} // namespace
