/*
 * Tests the conditionals over constants, functions of x and functions of x and y: how they choose
 * a branch, what a default-made one holds, and how they are written, read and cloned. Parts are
 * checked through the values they produce, so the expected numbers are picked to show which part
 * answered. Streams are read either directly or through CIncrementalView, and the two treat an
 * unreadable part differently: a direct read puts a default in its place and returns false, an
 * incremental one keeps the old part and returns true.
 */
#include "math/conditional_functions.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "math/binary_functions.h"
#include "math/combinations.h"
#include "math/library_functions.h"
#include "tests/math/function_test_support.h"

namespace {

using namespace Orlo::Math;
using Orlo::Math::Testing::CIncrementalView;
using Orlo::Math::Testing::CUnknownTypedValue;
using Orlo::Math::Testing::WriteContent;
using Orlo::Math::Testing::WriteTyped;
using Orlo::Serialization::CMemDataObject;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

CConstantsIf MakeIf(double condition, double thenValue, double elseValue)
{
    return CConstantsIf(new CConstant(condition), new CConstant(thenValue), new CConstant(elseValue), 1);
}

TEST(ConstantsIf, OnlyValuesBelowOrAboveZeroAreTrue)
{
    // NaN is neither below nor above zero and -0.0 compares equal to it, so both take the else
    // value. denorm_min, the smallest positive double, already counts as true: there is no
    // tolerance around zero.
    const struct
    {
        double condition;
        double expected;
    } cases[] = {
        {1.0, 10},
        {0.0, 20},
        {-0.5, 10},
        {kNaN, 20},
        {-0.0, 20},
        {1e-300, 10},
        {std::numeric_limits<double>::denorm_min(), 10},
        {-std::numeric_limits<double>::infinity(), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(MakeIf(c.condition, 10, 20).GetValue(), c.expected);
    }
}

// The branch not taken is not evaluated: a NaN there cannot leak through.
TEST(FunctionsIf, GivesMaxOfXAndZeroThroughAComparison)
{
    // Yields 1 for x > 0 and 0 otherwise. At 2.5 the condition is 1 and Identity returns 2.5; at
    // -3 and at NaN the comparison gives 0, so the constant 0 answers instead of x.
    auto* positive = new CFunctionsCombination(GetIdentityFunction().Clone(), new CConstantFunction(0),
                                               GetGreaterThanFunction().Clone(), 1);
    const CFunctionsIf rectifier(positive, GetIdentityFunction().Clone(), new CConstantFunction(0), 1);
    EXPECT_EQ(rectifier.Evaluate(2.5), 2.5);
    EXPECT_EQ(rectifier.Evaluate(-3), 0.0);
    EXPECT_EQ(rectifier.Evaluate(kNaN), 0.0);
}

TEST(BinaryFunctionsIf, ChoosesByTheFirstVariableWhateverTheSecond)
{
    // The condition is x itself. With x = 2 the sum gives 2 + 5 = 7; with x = -0.0 the product is
    // chosen, where the sum would have given 5.
    const CBinaryFunctionsIf choice(GetXFunction().Clone(), GetSumFunction().Clone(),
                                    GetProductFunction().Clone(), 1);
    EXPECT_EQ(choice.Evaluate(2, 5), 7.0);
    EXPECT_EQ(choice.Evaluate(-0.0, 5), -0.0);
    EXPECT_TRUE(std::isnan(choice.Evaluate(kNaN, 5)));
}

TEST(ConditionalFunctions, RegistryMadeOnesEvaluateLikeTheirDefaults)
{
    EXPECT_EQ(CConstantsIf().GetValue(), 0.0);
    EXPECT_TRUE(CConstantsIf().IsOwning()); // three constants of its own, none shared
    EXPECT_EQ(CFunctionsIf().Evaluate(-4), -4.0);
    EXPECT_EQ(CBinaryFunctionsIf().Evaluate(1, 4), 2.5);
}

TEST(ConditionalFunctions, WritesTheThreePartsInOrder)
{
    auto stream = WriteContent(MakeIf(1, 2, 3));
    EXPECT_EQ(stream->GetCount(), 3);
    const char* keys[] = {"func1", "func2", "func3"};
    double expected = 1;
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        auto part = Orlo::Math::Testing::ReadTyped<IConstant>(*stream, key);
        ASSERT_NE(part, nullptr);
        // EXPECT_EQ evaluates its arguments once, so the increment steps 1, 2, 3 in line with the
        // keys.
        EXPECT_EQ(part->GetValue(), expected++);
    }
}

// Complete and incremental streams against missing, unknown and null parts.
TEST(ConditionalFunctions, ReadingMatrix)
{
    auto full = WriteContent(MakeIf(1, 5, 6));
    CMemDataObject noElse(*full);
    noElse.Remove("func3");
    CMemDataObject unknownThen(*full);
    unknownThen.WriteObject("func2", CUnknownTypedValue());
    CMemDataObject nullCondition(*full);
    WriteTyped(nullCondition, "func1", nullptr);

    struct Row
    {
        const char* name;
        CMemDataObject* stream;
        bool incremental;
        bool result;
        double value; // read into if(0, 10, 20)
    };
    // A part that fails does not stop the others from being read: with a null condition a direct
    // read falls back to 0 for it, still loads the 6 and returns false.
    const Row rows[] = {
        {"complete, full", full.get(), false, true, 5},
        {"complete, no else", &noElse, false, false, 5},
        {"complete, unknown then", &unknownThen, false, false, 0}, // then defaults to 0.0
        {"complete, null condition", &nullCondition, false, false, 6},
        {"incremental, full", full.get(), true, true, 5},
        {"incremental, no else", &noElse, true, true, 5},
        {"incremental, unknown then", &unknownThen, true, true, 10},    // then kept
        {"incremental, null condition", &nullCondition, true, true, 6}, // condition 0 kept
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs a fresh target, since reading replaces its parts. The values 10 and 20 do
        // not occur in the streams, so the result tells kept parts from read ones: 10 means the
        // stored condition 1 met the old then part.
        CConstantsIf conditional = MakeIf(0, 10, 20);
        CIncrementalView incremental(*row.stream);
        const bool result = row.incremental ? conditional.DeSerializeFrom(incremental)
                                            : conditional.DeSerializeFrom(*row.stream);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(conditional.GetValue(), row.value);
    }
}

TEST(ConditionalFunctions, AMissingElseGetsTheDefaultOfItsInterface)
{
    CMemDataObject noElse;
    // A condition of 0 sends each evaluation to the else part, the one missing from the stream.
    auto condition = std::make_unique<CConstantFunction>(0.0);
    WriteTyped(noElse, "func1", condition.get());
    WriteTyped(noElse, "func2", &GetSquareFunction());

    // Had the old else part been kept, the evaluation below would give 8; the square would give
    // 49.
    CFunctionsIf function(GetSquareFunction().Clone(), GetSquareFunction().Clone(), new CConstantFunction(8),
                          1);
    EXPECT_FALSE(function.DeSerializeFrom(noElse));
    EXPECT_EQ(function.Evaluate(-7), -7.0); // else is Identity now

    CBinaryFunctionsIf surface;
    EXPECT_FALSE(surface.DeSerializeFrom(noElse)); // stored parts of the wrong interface are unknown too
    EXPECT_EQ(surface.Evaluate(1, 2), 1.5);
}

// Registry-made conditionals borrow the shared Identity and Average: destroying, copying or
// reading one, from any stream, must leave them alive and unchanged. Under AddressSanitizer a
// delete of a shared instance fails the test.
TEST(ConditionalFunctions, NeverDeleteOrChangeSharedDefaults)
{
    CMemDataObject nulls;
    WriteTyped(nulls, "func1", nullptr);
    WriteTyped(nulls, "func2", nullptr);
    WriteTyped(nulls, "func3", nullptr);
    CMemDataObject empty;
    // The inner blocks destroy each object before the next one is made, so damage to a shared
    // default can show in the steps that follow.
    for (CMemDataObject* stream : {&nulls, &empty}) {
        {
            std::unique_ptr<IFunction> made(static_cast<IFunction*>(Orlo::Runtime::CreateObject(
                CFunctionsIf::kClassId, Orlo::Runtime::TInterfaceTraits<IFunction>::kInterfaceId)));
            ASSERT_NE(made, nullptr);
            EXPECT_FALSE(made->DeSerializeFrom(*stream));
            EXPECT_TRUE(dynamic_cast<CFunctionsIf&>(*made).IsOwning());
            EXPECT_EQ(made->Evaluate(3), 3.0);
        }
        {
            CBinaryFunctionsIf made;
            CIncrementalView incremental(*stream);
            EXPECT_TRUE(made.DeSerializeFrom(incremental));
            // Even the parts an incremental read keeps are no longer the shared instance
            // afterwards.
            EXPECT_NE(&made.GetCondition(), &GetAverageFunction());
            EXPECT_EQ(made.Evaluate(1, 3), 2.0);
        }
        {
            CFunctionsIf never;
            std::unique_ptr<IFunction> clone(never.Clone());
        }
    }
    CFunctionsIf second;
    EXPECT_EQ(second.Evaluate(6), 6.0);
    EXPECT_EQ(&second.GetThen(), &GetIdentityFunction());
    EXPECT_EQ(GetAverageFunction().Evaluate(2, 4), 3.0);
}

TEST(ConditionalFunctions, ReadBackIntoARegistryMadeObjectOwnsNewParts)
{
    const CBinaryFunctionsIf written(GetXFunction().Clone(), GetSumFunction().Clone(),
                                     GetProductFunction().Clone(), 1);
    auto stream = WriteContent(written);
    CBinaryFunctionsIf read;
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    EXPECT_TRUE(read.IsOwning());
    EXPECT_NE(&read.GetThen(), &GetAverageFunction());
    // Zero selects the product and the other two the sum: 2, 0 and 5 for y = 3. Leftover Average
    // parts would give 1, 1.5 and 2.5.
    for (double x : {-1.0, 0.0, 2.0})
        EXPECT_EQ(read.Evaluate(x, 3), written.Evaluate(x, 3));
}

TEST(ConditionalFunctions, ACloneIsIndependent)
{
    CConstantsIf original = MakeIf(1, 2, 3);
    std::unique_ptr<IConstant> clone(original.Clone());
    auto stream = WriteContent(MakeIf(0, 7, 8));
    // The read turns original into if(0, 7, 8), which gives 8; the clone must go on as if(1, 2, 3)
    // and give 2.
    EXPECT_TRUE(original.DeSerializeFrom(*stream));
    EXPECT_EQ(original.GetValue(), 8.0);
    EXPECT_EQ(clone->GetValue(), 2.0);
}

} // namespace
