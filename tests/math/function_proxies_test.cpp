/*
 * Checks how the proxies for one-argument and two-argument functions hold their target: owned,
 * borrowed, or the shared default that stands in when none is set. The tests tell these states
 * apart through OwnsTarget, the address of the target and the values it computes. Reading is tried
 * from complete streams and, through CIncrementalView, as an incremental update; the two differ in
 * what happens to the old target when the stream brings no usable new one.
 */
#include "math/function_proxies.h"

#include <memory>

#include <gtest/gtest.h>

#include "core/memory_data_object.h"
#include "math/binary_functions.h"
#include "math/library_functions.h"
#include "tests/math/function_test_support.h"

namespace {

using namespace Orlo::Math;
using Orlo::Math::Testing::CIncrementalView;
using Orlo::Math::Testing::CUnknownTypedValue;
using Orlo::Math::Testing::CWriter;
using Orlo::Math::Testing::WriteContent;
using Orlo::Math::Testing::WriteTyped;
using Orlo::Serialization::CMemDataObject;
using Orlo::Serialization::IWriteDataStream;

TEST(FunctionProxy, WithoutTargetForwardsToTheSharedDefault)
{
    {
        CFunctionProxy proxy;
        EXPECT_EQ(&proxy.GetTarget(), &GetIdentityFunction());
        EXPECT_FALSE(proxy.OwnsTarget());
        EXPECT_EQ(proxy.Evaluate(-2), -2.0);
        // Null with the ownership flag set still selects the shared average, (1 + 2) / 2 = 1.5.
        // The flag must not make the proxy delete that shared object.
        CBinaryFunctionProxy binary(nullptr, 1);
        EXPECT_EQ(binary.Evaluate(1, 2), 1.5);
    }
    // The block has destroyed both proxies by now, so these calls show that the shared defaults
    // outlived them.
    EXPECT_EQ(GetIdentityFunction().Evaluate(5), 5.0);
    EXPECT_EQ(GetAverageFunction().Evaluate(1, 3), 2.0);
}

// How the parametrized formulas use them: one owned clone for the first proxy of a name, the
// same clone lent to the others.
TEST(FunctionProxy, RetargetingDeletesOnlyOwnedTargets)
{
    CBinaryFunctionProxy first;
    CBinaryFunctionProxy second;
    IBinaryFunction* sum = GetSumFunction().Clone();
    // The flag 1 hands sum over to first, and the 0 below merely lends it to second. Setting 1 on
    // both would delete the same object twice.
    first.SetTarget(sum, 1);
    second.SetTarget(sum, 0);
    EXPECT_EQ(first.Evaluate(2, 3), 5.0);
    EXPECT_EQ(second.Evaluate(2, 3), 5.0);

    IBinaryFunction* product = GetProductFunction().Clone();
    first.SetTarget(product, 1); // deletes sum
    // Until this call second still points at the deleted sum, so SetTarget must not touch an old
    // target that it does not own.
    second.SetTarget(product, 0);
    EXPECT_EQ(second.Evaluate(2, 3), 6.0);
    // Dropping the borrowed product leaves it alive, since first still owns it and deletes it at
    // the end of the test.
    second.SetTarget(nullptr, 1);
    EXPECT_EQ(&second.GetTarget(), &GetAverageFunction());
}

TEST(FunctionProxy, CloneOwnsACopyOfTheTarget)
{
    CFunctionProxy proxy;
    std::unique_ptr<IFunction> clone(proxy.Clone());
    // The cast to a reference throws if Clone returned anything but a proxy, for instance a bare
    // copy of the target.
    auto& copied = dynamic_cast<CFunctionProxy&>(*clone);
    EXPECT_TRUE(copied.OwnsTarget());
    EXPECT_NE(&copied.GetTarget(), &GetIdentityFunction());
}

TEST(FunctionProxy, ReadingMatrix)
{
    // The written proxy is a temporary that owns its clone; just the stream outlives this
    // statement.
    auto full = WriteContent(CFunctionProxy(GetSquareFunction().Clone(), 1));
    CMemDataObject unknown;
    unknown.WriteObject("value", CUnknownTypedValue());
    CMemDataObject null;
    WriteTyped(null, "value", nullptr);
    // Has no "value" entry at all, unlike the stream above, which holds an explicit null.
    CMemDataObject empty;

    struct Row
    {
        const char* name;
        CMemDataObject* stream;
        bool incremental;
        bool result;
        double value; // at x = 3, read into a proxy of Negate
    };
    // Squaring 3 gives 9 in both modes. Without a usable value, a complete read fails and falls
    // back to Identity, giving 3, while an incremental read succeeds and keeps Negate, giving -3.
    const Row rows[] = {
        {"complete, full", full.get(), false, true, 9},   {"complete, unknown", &unknown, false, false, 3},
        {"complete, null", &null, false, false, 3},       {"complete, empty", &empty, false, false, 3},
        {"incremental, full", full.get(), true, true, 9}, {"incremental, unknown", &unknown, true, true, -3},
        {"incremental, null", &null, true, true, -3},     {"incremental, empty", &empty, true, true, -3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new proxy for each row, because a read may replace the target.
        CFunctionProxy proxy(GetNegateFunction().Clone(), 1);
        CIncrementalView incremental(*row.stream);
        const bool result =
            row.incremental ? proxy.DeSerializeFrom(incremental) : proxy.DeSerializeFrom(*row.stream);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(proxy.Evaluate(3), row.value);
    }
}

// An incremental value without a class updates a copy of a borrowed target, never the target.
TEST(FunctionProxy, IncrementalContentUpdatesACopyOfABorrowedTarget)
{
    CMemDataObject stream;
    // The outer object carries "content" but names no class, so there is nothing to create and the
    // 4.0 can only go into a function that already exists.
    stream.WriteObject("value", CWriter([](IWriteDataStream& item) {
                           return item.WriteObject("content", CWriter([](IWriteDataStream& content) {
                                                       return content.WriteDouble("value", 4.0);
                                                   }));
                       }));
    CIncrementalView incremental(stream);
    // Declared before the proxy that borrows it, so it is destroyed after that proxy.
    CConstantFunction borrowed(1.0);
    CFunctionProxy proxy(&borrowed, 0);
    EXPECT_TRUE(proxy.DeSerializeFrom(incremental));
    EXPECT_TRUE(proxy.OwnsTarget());
    EXPECT_EQ(proxy.Evaluate(0), 4.0);
    // The old value 1.0 shows that the update went into the proxy's own copy.
    EXPECT_EQ(borrowed.Evaluate(0), 1.0);

    // The same for the shared Identity of a registry-made proxy.
    CFunctionProxy made;
    EXPECT_TRUE(made.DeSerializeFrom(incremental));
    EXPECT_TRUE(made.OwnsTarget());
    EXPECT_NE(&made.GetTarget(), &GetIdentityFunction());
    // Identity takes nothing from the stored 4.0, so its copy still maps 2 to 2.
    EXPECT_EQ(made.Evaluate(2), 2.0);
}

TEST(BinaryFunctionProxy, RoundTripIntoARegistryMadeObject)
{
    auto stream = WriteContent(CBinaryFunctionProxy(GetPowerFunction().Clone(), 1));
    CBinaryFunctionProxy read;
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    EXPECT_TRUE(read.OwnsTarget());
    // 2^5 = 32 also fixes the argument order, since 5^2 would give 25.
    EXPECT_EQ(read.Evaluate(2, 5), 32.0);

    CMemDataObject unknown;
    unknown.WriteObject("value", CUnknownTypedValue());
    // A failed complete read does not keep the Power function read before: the proxy goes back to
    // the shared Average.
    EXPECT_FALSE(read.DeSerializeFrom(unknown));
    EXPECT_EQ(&read.GetTarget(), &GetAverageFunction());
}

} // namespace
