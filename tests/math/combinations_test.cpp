/*
 * Checks the combinations, which evaluate two members and feed the results to a combining binary
 * function. The tests cover evaluation, the defaults of a registry-made object, and reading from
 * streams. A complete stream resets what it lacks to a default and reports failure, while an
 * incremental one keeps the present member and succeeds. Ownership runs through it all: the last
 * constructor argument is 1 when the members are handed over and 0 when they are borrowed, and
 * reading turns a borrowing object into an owning one by copying.
 */
#include "math/combinations.h"

#include <cmath>
#include <limits>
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

// Makes an object the caller owns from a shared const one, so that it can be handed to an owning
// combination, which would otherwise delete the shared object.
IFunction* Clone(const IFunction& function)
{
    return function.Clone();
}
IBinaryFunction* Clone(const IBinaryFunction& function)
{
    return function.Clone();
}

// The two constants are new and the combining function is cloned, so the 1 can hand over all
// three, and the caller's function is left alone.
CConstantsCombination MakeConstants(double first, double second, const IBinaryFunction& combining)
{
    return CConstantsCombination(new CConstant(first), new CConstant(second), Clone(combining), 1);
}

TEST(FunctionsCombination, GivesTheFirstOperandAsX)
{
    // Subtraction and division show the order: swapped operands would give -2 here and 4 in the
    // next line.
    EXPECT_EQ(MakeConstants(5, 3, GetDifferenceFunction()).GetValue(), 2.0);
    EXPECT_EQ(MakeConstants(1, 4, GetDivisionFunction()).GetValue(), 0.25);
    EXPECT_EQ(MakeConstants(1, 0, GetDivisionFunction()).GetValue(), std::numeric_limits<double>::infinity());

    const CFunctionsCombination minus(Clone(GetIdentityFunction()), new CConstantFunction(1),
                                      Clone(GetDifferenceFunction()), 1);
    EXPECT_EQ(minus.Evaluate(5), 4.0);
    const CBinaryFunctionsCombination power(Clone(GetXFunction()), Clone(GetYFunction()),
                                            Clone(GetPowerFunction()), 1);
    EXPECT_EQ(power.Evaluate(2, 3), 8.0);
    // 3 to the power 2 is 9, against 8 above, so x and y each have to reach their own member.
    EXPECT_EQ(power.Evaluate(3, 2), 9.0);
}

TEST(FunctionsCombination, RegistryMadeOnesAverage)
{
    EXPECT_EQ(CConstantsCombination().GetValue(), 0.0);
    EXPECT_EQ(CFunctionsCombination().Evaluate(-3), -3.0);
    EXPECT_EQ(CBinaryFunctionsCombination().Evaluate(1, 4), 2.5);
    // The default constants belong to their combination, while the default functions are shared
    // objects that it only borrows.
    EXPECT_TRUE(CConstantsCombination().IsOwning());
    EXPECT_FALSE(CFunctionsCombination().IsOwning());
}

// Complete and incremental streams against missing, unknown and null members.
TEST(FunctionsCombination, ReadingMatrix)
{
    // Product(6, 2) differs from the target Sum(1, 3) in each member, so the value at x = 10 tells
    // which members were read, kept or reset. For example, 6 * 10 = 60 means that the second
    // became Identity, and 6 * 3 = 18 that it was kept.
    auto full = WriteContent(CFunctionsCombination(new CConstantFunction(6), new CConstantFunction(2),
                                                   Clone(GetProductFunction()), 1));
    CMemDataObject noCombining(*full);
    noCombining.Remove("combineFunction");
    CMemDataObject unknownSecond(*full);
    unknownSecond.WriteObject("func2", CUnknownTypedValue());
    CMemDataObject nullSecond(*full);
    WriteTyped(nullSecond, "func2", nullptr);
    CMemDataObject empty;

    struct Row
    {
        const char* name;
        CMemDataObject* stream;
        bool incremental;
        bool result;
        double value; // at x = 10, read into Sum(constant 1, constant 3)
    };
    const Row rows[] = {
        {"complete, full", full.get(), false, true, 12},
        {"complete, no combining function", &noCombining, false, false, 4}, // Average(6, 2)
        {"complete, unknown second", &unknownSecond, false, false, 60},     // second defaults to Identity
        {"complete, null second", &nullSecond, false, false, 60},
        {"complete, empty", &empty, false, false, 10}, // Average(x, x)
        {"incremental, full", full.get(), true, true, 12},
        {"incremental, no combining function", &noCombining, true, true, 8}, // Sum kept
        {"incremental, unknown second", &unknownSecond, true, true, 18},     // 6 * 3 kept
        {"incremental, null second", &nullSecond, true, true, 18},
        {"incremental, empty", &empty, true, true, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, since a read changes the members.
        CFunctionsCombination combination(new CConstantFunction(1), new CConstantFunction(3),
                                          Clone(GetSumFunction()), 1);
        // Offers the same data as an incremental stream, so both kinds of reading share one set of
        // streams.
        CIncrementalView incremental(*row.stream);
        const bool result = row.incremental ? combination.DeSerializeFrom(incremental)
                                            : combination.DeSerializeFrom(*row.stream);
        // The result and the value are checked separately, because a failed complete read still
        // leaves a combination that can be evaluated and owns its members.
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(combination.Evaluate(10), row.value);
        EXPECT_TRUE(combination.IsOwning());
    }
}

// Registry-made combinations borrow the shared Identity and Average; no read, copy or
// destruction may delete or change them (AddressSanitizer reports a delete of the statics).
TEST(FunctionsCombination, NeverDeletesOrChangesBorrowedMembers)
{
    CMemDataObject nulls;
    WriteTyped(nulls, "func1", nullptr);
    WriteTyped(nulls, "func2", nullptr);
    WriteTyped(nulls, "combineFunction", nullptr);
    CMemDataObject empty;
    for (CMemDataObject* stream : {&nulls, &empty}) {
        // Starts out borrowing Identity and Average. The failed read has to replace them with
        // objects of its own before it may call itself owning.
        CFunctionsCombination complete;
        EXPECT_FALSE(complete.DeSerializeFrom(*stream));
        EXPECT_TRUE(complete.IsOwning());
        EXPECT_NE(&complete.GetFirst(), &GetIdentityFunction());

        CBinaryFunctionsCombination partial;
        CIncrementalView incremental(*stream);
        EXPECT_TRUE(partial.DeSerializeFrom(incremental));
        // Nothing was read for this member, yet it has to be a copy: one ownership flag covers all
        // members, so a shared one left in place would be deleted with the rest.
        EXPECT_NE(&partial.GetCombiningFunction(), &GetAverageFunction());
        std::unique_ptr<IBinaryFunction> clone(partial.Clone());
    }
    {
        CFunctionsCombination made;
        std::unique_ptr<IFunction> clone(made.Clone());
        EXPECT_EQ(clone->Evaluate(2), 2.0);
    }
    // The combinations and clones above are destroyed by now, so a deleted or altered shared
    // object would show here.
    EXPECT_EQ(GetIdentityFunction().Evaluate(3), 3.0);
    EXPECT_EQ(GetAverageFunction().Evaluate(1, 2), 1.5);
}

// An incremental value for a member of the same class updates it in place; a borrowed member
// is copied first and the copy is updated.
TEST(FunctionsCombination, IncrementalContentUpdatesOwnedMembersInPlace)
{
    // The item holds content but no type, so it can be applied just to a function that is already
    // there.
    CMemDataObject stream;
    stream.WriteObject("func1", CWriter([](IWriteDataStream& item) {
                           return item.WriteObject("content", CWriter([](IWriteDataStream& content) {
                                                       return content.WriteDouble("value", 9.0);
                                                   }));
                       }));
    CIncrementalView incremental(stream);

    CFunctionsCombination owning(new CConstantFunction(1), new CConstantFunction(3), Clone(GetSumFunction()),
                                 1);
    // The address is kept to tell an update in place from a replacement, as both would evaluate to
    // 9 + 3 = 12.
    const IFunction* first = &owning.GetFirst();
    EXPECT_TRUE(owning.DeSerializeFrom(incremental));
    EXPECT_EQ(&owning.GetFirst(), first);
    EXPECT_EQ(owning.Evaluate(0), 12.0);

    // These live on the stack, so a combination that deleted or changed them would do damage
    // outside itself.
    CConstantFunction borrowedFirst(1);
    CConstantFunction borrowedSecond(3);
    TBinaryFunction<&FunctionsLibrary::Sum> borrowedSum;
    {
        CFunctionsCombination borrowing(&borrowedFirst, &borrowedSecond, &borrowedSum, 0);
        EXPECT_TRUE(borrowing.DeSerializeFrom(incremental));
        // The 9 went into a copy, which is why the originals still give 1 and 3 after the block.
        EXPECT_NE(&borrowing.GetFirst(), &borrowedFirst);
        EXPECT_EQ(borrowing.Evaluate(0), 12.0);
    }
    EXPECT_EQ(borrowedFirst.Evaluate(0), 1.0);
    EXPECT_EQ(borrowedSecond.Evaluate(0), 3.0);
}

TEST(FunctionsCombination, RoundTripIntoARegistryMadeObject)
{
    const CConstantsCombination written = MakeConstants(2, 5, GetPowerFunction());
    auto stream = WriteContent(written);
    CConstantsCombination read;
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    // 2 to the power 5. Swapped constants would give 25, and a combining function left at the
    // default Average would give 3.5.
    EXPECT_EQ(read.GetValue(), 32.0);

    CBinaryFunctionsCombination made;
    std::unique_ptr<IBinaryFunction> clone(made.Clone());
    // A clone owns its members even when its source borrows them. The cast to a reference throws
    // if the clone is of another class.
    EXPECT_TRUE(dynamic_cast<CBinaryFunctionsCombination&>(*clone).IsOwning());
}

} // namespace
