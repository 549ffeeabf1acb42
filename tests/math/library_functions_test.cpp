/*
 * Tests the function objects that wrap the numeric library: shared instances reached through
 * getters, and the TFunction template behind a named library function. They carry no stored
 * values, so the class id alone identifies one in a stream. The checks run from identity, id and
 * evaluation through cloning to reading a typed value, either into an existing object or into a
 * new one.
 */
#include "math/library_functions.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "core/memory_data_object.h"
#include "core/object_registry.h"
#include "tests/math/function_test_support.h"

namespace {

using namespace Orlo::Math;
using Orlo::Serialization::CMemDataObject;

struct SharedCase
{
    // Kept as a getter rather than a reference, so that the test can call it twice and compare the
    // addresses.
    const IFunction& (*getter)();
    const char* classId;
    double x;
    double expected;
};

TEST(LibraryFunctions, SharedInstancesEvaluateTheirLibraryFunction)
{
    const SharedCase cases[] = {
        {GetIdentityFunction, "{83A9F6B1-2360-44f2-9EA2-C0A75A47A554}", -3.5, -3.5},
        {GetLogFunction, "{7367BBAB-A156-48b9-A512-4F1912C56839}", std::exp(2.0), 2.0},
        {GetSquareFunction, "{F31A0DDB-1670-420a-AA0B-4AED41271DBC}", -3.0, 9.0},
        {GetSquareRootFunction, "{9BA5267D-D300-4315-8C25-BDF46423F139}", -4.0, 0.0},
        {GetNegateFunction, "{69196412-EAD8-45aa-B0F6-BD128B2E5E8E}", 2.0, -2.0},
        {GetRoundFunction, "{D5FB4F0A-614D-422e-877F-87FB9894ADCB}", -2.5, -3.0},
        {GetNotFunction, "{F6D3F1CB-9FC7-414e-A0EF-A5D60928AC52}", -0.0, 1.0},
        {GetTodBFunction, "{9C5BC273-DBD2-4900-B2C7-BAA8A4284487}", 10.0, 20.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classId);
        const IFunction& shared = c.getter();
        EXPECT_EQ(&shared, &c.getter());
        EXPECT_STREQ(shared.GetTypeId(), c.classId);
        // Allows a few units in the last place, because the Log and TodB rows go through rounding
        // functions.
        EXPECT_DOUBLE_EQ(shared.Evaluate(c.x), c.expected);
        // Clone hands over a new object that the caller must delete; the shared instance is not
        // the caller's to delete.
        std::unique_ptr<IFunction> clone(shared.Clone());
        EXPECT_NE(clone.get(), &shared);
        EXPECT_STREQ(clone->GetTypeId(), c.classId);
    }
}

TEST(LibraryFunctions, NegateKeepsTheSignOfZero)
{
    // EXPECT_EQ would treat both zeros as equal, so the sign bit is read directly. Computing 0 - x
    // would fail here, as 0.0 - 0.0 is +0.0.
    EXPECT_TRUE(std::signbit(GetNegateFunction().Evaluate(0.0)));
    EXPECT_FALSE(std::signbit(GetAbsFunction().Evaluate(-0.0)));
}

TEST(LibraryFunctions, ReadAnyStreamWithoutChange)
{
    CMemDataObject empty;
    Orlo::Math::Testing::CIncrementalView incremental(empty);
    TFunction<&FunctionsLibrary::Exp> exp;
    // Unlike a constant, which reports false for a missing value, this object expects none, so an
    // empty complete stream is a successful read.
    EXPECT_TRUE(exp.DeSerializeFrom(empty));
    EXPECT_TRUE(exp.DeSerializeFrom(incremental));
    EXPECT_DOUBLE_EQ(exp.Evaluate(1.0), std::exp(1.0));
    CMemDataObject written;
    EXPECT_TRUE(exp.SerializeTo(written));
    EXPECT_EQ(written.GetCount(), 0);
}

// A stored Square read into a slot that already holds a Square updates that very object.
TEST(LibraryFunctions, AStoredFunctionOfTheSameClassIsReadInPlace)
{
    CMemDataObject stream;
    std::unique_ptr<IFunction> stored(GetSquareFunction().Clone());
    Orlo::Math::Testing::WriteTyped(stream, "curve", stored.get());

    std::unique_ptr<IFunction> existing(GetSquareFunction().Clone());
    // slot is a second, non-owning pointer to the object that existing owns. The reader gets its
    // address and could store another object there, which the address comparison below would
    // reveal.
    IFunction* slot = existing.get();
    Orlo::Serialization::TRuntimeDeSerializer<IFunction> reader(&slot);
    EXPECT_TRUE(stream.ReadObject("curve", reader));
    EXPECT_EQ(slot, existing.get());

    // ReadTyped starts from a null slot, so here the object has to be created from the stored
    // class id.
    auto fresh = Orlo::Math::Testing::ReadTyped<IFunction>(stream, "curve");
    ASSERT_NE(fresh, nullptr);
    EXPECT_STREQ(fresh->GetTypeId(), "{F31A0DDB-1670-420a-AA0B-4AED41271DBC}");
}

} // namespace
