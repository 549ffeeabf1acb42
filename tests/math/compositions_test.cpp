/*
 * Checks functions built from other functions: chains, folds over a list of slots (sum, product,
 * difference, division), and the compositions of a function with a constant or a binary function.
 * Most tests build an aggregate with Make, then evaluate it, resize it or read a stream into it,
 * and look at the value, the slot count and the ownership. Constants serve as members because the
 * result then shows which slots took part. An aggregate made with 1 deletes its functions and one
 * made with 0 borrows them, until a read makes it the owner of copies.
 */
#include "math/compositions.h"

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
using Orlo::Math::Testing::CReader;
using Orlo::Math::Testing::CUnknownTypedValue;
using Orlo::Math::Testing::CWriter;
using Orlo::Math::Testing::WriteContent;
using Orlo::Math::Testing::WriteTyped;
using Orlo::Serialization::CMemDataObject;
using Orlo::Serialization::IReadDataStream;
using Orlo::Serialization::IWriteDataStream;

// Gives the caller an object of its own, as an owning aggregate must not be handed a shared
// function that it would later delete.
IFunction* Clone(const IFunction& function)
{
    return function.Clone();
}

// An owning aggregate of the given functions (null for an empty slot), taken over.
template <class Aggregate> std::unique_ptr<Aggregate> Make(std::initializer_list<IFunction*> functions)
{
    // The slots exist before they are filled, because SetFunction ignores an index outside the
    // list.
    auto aggregate = std::make_unique<Aggregate>(int(functions.size()), 1);
    int i = 0;
    for (IFunction* function : functions)
        aggregate->SetFunction(i++, function);
    return aggregate;
}

TEST(FunctionsComposition, ChainsInSlotOrder)
{
    auto squareThenExp = Make<CFunctionsComposition>({Clone(GetSquareFunction()), Clone(GetExpFunction())});
    EXPECT_DOUBLE_EQ(squareThenExp->Evaluate(2.0), std::exp(4.0));
    auto expThenSquare = Make<CFunctionsComposition>({Clone(GetExpFunction()), Clone(GetSquareFunction())});
    EXPECT_DOUBLE_EQ(expThenSquare->Evaluate(2.0), std::exp(2.0) * std::exp(2.0));
    // With no functions, or with nothing but empty slots as in the next line, a chain passes its
    // argument through unchanged.
    EXPECT_EQ(CFunctionsComposition().Evaluate(-3.5), -3.5);
    EXPECT_EQ(CFunctionsComposition(3, 1).Evaluate(-3.5), -3.5);
}

// One row of the fold test. The aggregate is made by a function rather than stored, so a row can
// be copied into the array although a unique_ptr cannot.
struct FoldCase
{
    const char* name;
    std::unique_ptr<IFunction> (*make)();
    double x;
    double expected;
};

// Operand order: slot 0 starts the fold, the others follow left to right.
TEST(FunctionsOperation, FoldsFromSlotZero)
{
    const FoldCase cases[] = {
        {"sum",
         [] {
             return std::unique_ptr<IFunction>(
                 Make<CFunctionsSum>({new CConstantFunction(1), Clone(GetIdentityFunction())}));
         },
         3, 4},
        {"product",
         [] {
             return std::unique_ptr<IFunction>(
                 Make<CFunctionsProduct>({new CConstantFunction(1), Clone(GetIdentityFunction())}));
         },
         3, 3},
        {"difference f - g - h",
         [] {
             // 3 - 1 - 10 = -8; grouped from the right it would be 3 - (1 - 10) = 12.
             return std::unique_ptr<IFunction>(Make<CFunctionsDifference>(
                 {Clone(GetIdentityFunction()), new CConstantFunction(1), new CConstantFunction(10)}));
         },
         3, -8},
        {"division f / g / h",
         [] {
             // 8 / 2 / 4 = 1; grouped from the right it would be 8 / (2 / 4) = 16.
             return std::unique_ptr<IFunction>(Make<CFunctionsDivision>(
                 {new CConstantFunction(8), Clone(GetIdentityFunction()), new CConstantFunction(4)}));
         },
         2, 1},
        {"division by zero",
         [] {
             return std::unique_ptr<IFunction>(
                 Make<CFunctionsDivision>({Clone(GetIdentityFunction()), new CConstantFunction(0)}));
         },
         1, std::numeric_limits<double>::infinity()},
        {"empty slot 0",
         [] {
             // An empty slot 0 starts the fold at 0, giving 0 - 5 = -5. Starting from the first
             // function present would give 5. For the same reason an empty product is 0 and not 1.
             return std::unique_ptr<IFunction>(
                 Make<CFunctionsDifference>({nullptr, new CConstantFunction(5)}));
         },
         1, -5},
        {"empty product", [] { return std::unique_ptr<IFunction>(new CFunctionsProduct()); }, 7, 0},
        {"empty division", [] { return std::unique_ptr<IFunction>(new CFunctionsDivision(2, 1)); }, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The aggregate is a temporary that lives until the end of this statement, and it deletes
        // its functions then.
        EXPECT_EQ(c.make()->Evaluate(c.x), c.expected);
    }
}

TEST(FunctionsAggregate, CopiesOwnClonesOfEveryFunction)
{
    CConstantFunction borrowed(2.0);
    // Two slots, of which the second stays empty, so the copy has to reproduce a gap as well.
    CFunctionsSum sum(2, 0);
    sum.SetFunction(0, &borrowed);
    std::unique_ptr<IFunction> copy(sum.Clone());
    auto& copied = dynamic_cast<CFunctionsSum&>(*copy);
    // The copy owns although its source borrows: its functions are clones, so it can outlive the
    // borrowed ones.
    EXPECT_TRUE(copied.IsOwning());
    EXPECT_NE(copied.GetFunction(0), &borrowed);
    EXPECT_EQ(copied.GetFunction(1), nullptr);
    EXPECT_EQ(copy->Evaluate(0), 2.0);
}

TEST(FunctionsAggregate, SetCountAndSetFunctionStayInsideTheList)
{
    // 1, 2 and 4 give a different sum for each subset, so the value names the slots that are left.
    auto sum =
        Make<CFunctionsSum>({new CConstantFunction(1), new CConstantFunction(2), new CConstantFunction(4)});
    sum->SetCount(1); // the owned functions of slots 1 and 2 go
    EXPECT_EQ(sum->GetCount(), 1);
    EXPECT_EQ(sum->Evaluate(0), 1.0);
    // Growing again adds empty slots; the functions dropped before do not come back.
    sum->SetCount(3);
    EXPECT_EQ(sum->GetFunction(2), nullptr);
    // On the stack, while this aggregate deletes what it holds. Had either call below stored it,
    // the aggregate would delete an object that never came from new.
    CConstantFunction outside(9);
    sum->SetFunction(3, &outside); // ignored: the caller keeps it
    sum->SetFunction(-1, &outside);
    EXPECT_EQ(sum->Evaluate(0), 1.0);
    // A negative count is taken as 0.
    sum->SetCount(-5);
    EXPECT_EQ(sum->GetCount(), 0);
}

// The fault: an aggregate that borrows must never delete what it borrowed.
TEST(FunctionsAggregate, NeverDeletesBorrowedFunctions)
{
    CConstantFunction first(1.0);
    CConstantFunction second(2.0);
    {
        CFunctionsSum sum(2, 0);
        sum.SetFunction(0, &first);
        sum.SetFunction(0, &second); // replaces without deleting
        // SetFunction wants a non-const pointer. The cast is acceptable here because a borrowing
        // aggregate neither changes nor deletes the function.
        sum.SetFunction(1, const_cast<IFunction*>(&GetIdentityFunction()));
        // Drops the slot that holds the shared Identity, which must survive, just like the
        // function replaced above.
        sum.SetCount(1);
        // Only the second constant is left: 2, where a remaining Identity would make it 5.
        EXPECT_EQ(sum.Evaluate(3.0), 2.0);
    }
    EXPECT_EQ(first.Evaluate(0), 1.0);
    EXPECT_EQ(second.Evaluate(0), 2.0);
    EXPECT_EQ(GetIdentityFunction().Evaluate(4.0), 4.0);
}

TEST(FunctionsAggregate, WritesEverySlotWithNullsForEmptyOnes)
{
    // The gap is in the middle, so leaving it out when writing would move the square function to
    // another slot.
    auto written = Make<CFunctionsSum>({new CConstantFunction(1), nullptr, Clone(GetSquareFunction())});
    auto stream = WriteContent(*written);
    int32_t count = 0;
    bool item1Null = false;
    // The readers look at the stored form directly, so the layout is checked apart from the
    // class's own reading code.
    CReader item1([&](IReadDataStream& item) { return item.ReadBool("isNull", &item1Null); });
    CReader list(
        [&](IReadDataStream& s) { return s.ReadObject("item1", item1) && s.ReadInt("itemCount", &count); });
    EXPECT_TRUE(stream->ReadObject("functions", list));
    // The empty slot counts too.
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(item1Null);

    CFunctionsSum read;
    EXPECT_TRUE(read.DeSerializeFrom(*stream));
    EXPECT_TRUE(read.IsOwning());
    // Stops the test on a wrong count, before the slots are looked at.
    ASSERT_EQ(read.GetCount(), 3);
    EXPECT_EQ(read.GetFunction(1), nullptr);
    // 1 + 3 * 3, with the empty slot adding nothing.
    EXPECT_EQ(read.Evaluate(3.0), 10.0);
}

TEST(FunctionsAggregate, ReadingResizesAnOwningList)
{
    // The values are powers of two, so a sum of 3 or 15 shows exactly which items were read. The
    // aggregates are temporaries; the streams keep the written data after they are gone.
    auto two = WriteContent(*Make<CFunctionsSum>({new CConstantFunction(1), new CConstantFunction(2)}));
    auto four = WriteContent(*Make<CFunctionsSum>({new CConstantFunction(1), new CConstantFunction(2),
                                                   new CConstantFunction(4), new CConstantFunction(8)}));

    auto sum = Make<CFunctionsSum>({new CConstantFunction(0), new CConstantFunction(0),
                                    new CConstantFunction(0), new CConstantFunction(0)});
    // Remembered to tell a function that was updated from one that was replaced by an equal one.
    const IFunction* kept = sum->GetFunction(0);
    EXPECT_TRUE(sum->DeSerializeFrom(*two));
    EXPECT_EQ(sum->GetCount(), 2);
    EXPECT_EQ(sum->GetFunction(0), kept); // same class: read in place
    EXPECT_EQ(sum->Evaluate(0), 3.0);
    // The list has shrunk to two slots, so this read has to add the other two itself.
    EXPECT_TRUE(sum->DeSerializeFrom(*four));
    EXPECT_EQ(sum->GetCount(), 4);
    EXPECT_EQ(sum->Evaluate(0), 15.0);
}

// The fault: a stored empty slot must not leave the old function behind.
TEST(FunctionsAggregate, AStoredNullEmptiesItsSlot)
{
    auto stream = WriteContent(*Make<CFunctionsSum>({nullptr, new CConstantFunction(2)}));

    // Neither slot holds what the stream stores, so a leftover 5 in slot 0 would make the sum 7.
    auto owning = Make<CFunctionsSum>({new CConstantFunction(5), new CConstantFunction(7)});
    EXPECT_TRUE(owning->DeSerializeFrom(*stream));
    EXPECT_EQ(owning->GetFunction(0), nullptr);
    EXPECT_EQ(owning->Evaluate(0), 2.0);

    // A borrowed function in that slot is dropped, not kept as if it were owned now.
    CConstantFunction borrowed(5);
    {
        CFunctionsSum sum(2, 0);
        sum.SetFunction(0, &borrowed);
        sum.SetFunction(1, const_cast<IFunction*>(&GetIdentityFunction()));
        EXPECT_TRUE(sum.DeSerializeFrom(*stream));
        EXPECT_TRUE(sum.IsOwning());
        EXPECT_EQ(sum.GetFunction(0), nullptr);
        // The aggregate owns its list after the read and will delete it, so the shared Identity
        // must be out of this slot.
        EXPECT_NE(sum.GetFunction(1), &GetIdentityFunction());
    }
    // Checked after the aggregate is destroyed, when a wrong delete would already have happened.
    EXPECT_EQ(borrowed.Evaluate(0), 5.0);
    EXPECT_EQ(GetIdentityFunction().Evaluate(2.0), 2.0);
}

// Complete streams are all or nothing; incremental ones update what they hold.
TEST(FunctionsAggregate, ReadsMissingAndUnknownItemsByTheStreamKind)
{
    // Has no list at all, which is a different case from a list with a count of 0.
    CMemDataObject noList;
    CMemDataObject unknownItem;
    unknownItem.WriteObject(
        "functions", CWriter([](IWriteDataStream& s) {
            // Each later write stands before the "&& ok", so it is carried out even if an earlier
            // one failed; otherwise the stream would lack items for another reason than the one
            // tested.
            bool ok = s.WriteInt("itemCount", 2);
            // The temporary owner lives to the end of the full expression, so the constant exists
            // for the whole write and is deleted afterwards.
            ok = WriteTyped(s, "item0", std::unique_ptr<IFunction>(new CConstantFunction(3)).get()) && ok;
            return s.WriteObject("item1", CUnknownTypedValue()) && ok;
        }));

    {
        auto sum = Make<CFunctionsSum>({new CConstantFunction(1), new CConstantFunction(2)});
        EXPECT_FALSE(sum->DeSerializeFrom(noList));
        // A complete read that fails leaves an empty list, not the old functions.
        EXPECT_EQ(sum->GetCount(), 0);
    }
    {
        auto sum = Make<CFunctionsSum>({new CConstantFunction(1), new CConstantFunction(2)});
        EXPECT_FALSE(sum->DeSerializeFrom(unknownItem));
        // Item 0 could be read, yet it is not kept: half a list would evaluate to a plausible but
        // wrong value.
        EXPECT_EQ(sum->GetCount(), 0);
    }
    {
        // For an incremental stream a missing list means no change, so the read succeeds and 1 + 2
        // stays.
        auto sum = Make<CFunctionsSum>({new CConstantFunction(1), new CConstantFunction(2)});
        CIncrementalView incremental(noList);
        EXPECT_TRUE(sum->DeSerializeFrom(incremental));
        EXPECT_EQ(sum->Evaluate(0), 3.0);
    }
    {
        auto sum = Make<CFunctionsSum>({new CConstantFunction(1), new CConstantFunction(2)});
        CIncrementalView incremental(unknownItem);
        EXPECT_TRUE(sum->DeSerializeFrom(incremental));
        EXPECT_EQ(sum->Evaluate(0), 5.0); // item0 read, item1 kept
    }
}

// A partial read into a borrowing aggregate updates copies, never the borrowed objects.
TEST(FunctionsAggregate, IncrementalReadCopiesBorrowedFunctionsFirst)
{
    CMemDataObject stream;
    // Holds neither a count nor a type for the item, just new content for the function already in
    // slot 0.
    stream.WriteObject("functions", CWriter([](IWriteDataStream& s) {
                           return s.WriteObject("item0", CWriter([](IWriteDataStream& item) {
                                                    return item.WriteObject(
                                                        "content", CWriter([](IWriteDataStream& c) {
                                                            return c.WriteDouble("value", 9.0);
                                                        }));
                                                }));
                       }));
    CConstantFunction borrowed(5.0);
    CFunctionsSum sum(1, 0);
    sum.SetFunction(0, &borrowed);
    CIncrementalView incremental(stream);
    EXPECT_TRUE(sum.DeSerializeFrom(incremental));
    EXPECT_TRUE(sum.IsOwning());
    // The copy has to be made before the content is read into it; updating first would change the
    // caller's function to 9.
    EXPECT_NE(sum.GetFunction(0), &borrowed);
    EXPECT_EQ(sum.Evaluate(0), 9.0);
    EXPECT_EQ(borrowed.Evaluate(0), 5.0);
}

TEST(FunctionsAggregate, RefusesAForgedCount)
{
    CMemDataObject stream;
    // The number fits in the stored int, so it has to be refused by comparison with a limit and
    // not by a failing read.
    stream.WriteObject("functions",
                       CWriter([](IWriteDataStream& s) { return s.WriteInt("itemCount", 2000000000); }));
    auto sum = Make<CFunctionsSum>({new CConstantFunction(1)});
    EXPECT_FALSE(sum->DeSerializeFrom(stream));
    // A refused count is treated like any other failed complete read: the list ends up empty.
    EXPECT_EQ(sum->GetCount(), 0);
    auto kept = Make<CFunctionsSum>({new CConstantFunction(1)});
    CIncrementalView incremental(stream);
    // An incremental read passes over the refused count and reports success, with the list as it
    // was.
    EXPECT_TRUE(kept->DeSerializeFrom(incremental));
    EXPECT_EQ(kept->GetCount(), 1);
}

TEST(FunctionsAggregate, APartialStateGrowsTheListOnlyByTheItemsItHolds)
{
    // A count within the limit but far beyond the one stored item.
    CMemDataObject stream;
    // Item 0 is left out as well, so the function already in that slot has to be kept.
    stream.WriteObject("functions", CWriter([](IWriteDataStream& s) {
                           bool ok = s.WriteInt("itemCount", kMaxStoredFunctionsCount);
                           return WriteTyped(s, "item1", std::unique_ptr<IFunction>(new CConstantFunction(7)).get()) &&
                                  ok;
                       }));
    auto sum = Make<CFunctionsSum>({new CConstantFunction(1)});
    CIncrementalView incremental(stream);
    EXPECT_TRUE(sum->DeSerializeFrom(incremental));
    // The highest stored index is 1, which makes two slots whatever the count says. The sum is
    // then the kept 1 plus the stored 7.
    EXPECT_EQ(sum->GetCount(), 2);
    EXPECT_EQ(sum->Evaluate(0), 8.0);
}

TEST(ConstantComposition, AppliesTheFunctionToTheConstant)
{
    EXPECT_EQ(CConstantComposition(Clone(GetIdentityFunction()), new CConstant(7), 1).GetValue(), 7.0);
    EXPECT_DOUBLE_EQ(CConstantComposition(Clone(GetExpFunction()), new CConstant(1), 1).GetValue(),
                     std::exp(1.0));
    // Without arguments the composition still has both parts, and they evaluate to 0.
    EXPECT_EQ(CConstantComposition().GetValue(), 0.0);
}

TEST(BinaryFunctionComposition, AppliesTheFunctionToTheSurface)
{
    const CBinaryFunctionComposition product(Clone(GetIdentityFunction()), GetProductFunction().Clone(), 1);
    // The binary function is applied first, 3 * -4, and its result goes through the outer
    // function.
    EXPECT_EQ(product.Evaluate(3, -4), -12.0);
    const CBinaryFunctionComposition made;
    // The defaults are Identity over Average: (3 + 4) / 2.
    EXPECT_EQ(made.Evaluate(3, 4), 3.5);
}

TEST(ConstantComposition, ReadsMissingPartsByTheStreamKind)
{
    // Negate lets the sign show that the outer function was read, and the 3 differs from the 8 in
    // the targets below.
    auto full = WriteContent(CConstantComposition(Clone(GetNegateFunction()), new CConstant(3), 1));
    CMemDataObject withoutConstant(*full);
    withoutConstant.Remove("constFunction");

    CConstantComposition complete(Clone(GetNegateFunction()), new CConstant(8), 1);
    EXPECT_FALSE(complete.DeSerializeFrom(withoutConstant));
    // The old 8 is gone: the constant fell back to 0, and negating it gives -0.0, which compares
    // equal to 0.0.
    EXPECT_EQ(complete.GetValue(), -0.0);

    CConstantComposition partial(Clone(GetNegateFunction()), new CConstant(8), 1);
    CIncrementalView incremental(withoutConstant);
    EXPECT_FALSE(partial.DeSerializeFrom(incremental)); // this class wants both values, always
    // Although the read reports failure, the constant 8 is kept and not reset, in contrast to the
    // complete read above.
    EXPECT_EQ(partial.GetValue(), -8.0);

    CConstantComposition made;
    EXPECT_TRUE(made.DeSerializeFrom(*full));
    EXPECT_EQ(made.GetValue(), -3.0);
}

TEST(BinaryFunctionComposition, ReadsMissingAndUnknownPartsByTheStreamKind)
{
    // The stored outer function differs from the Identity in the targets, so a negative result
    // proves that the part present was read despite the problem with the other.
    CMemDataObject onlyOuter;
    WriteTyped(onlyOuter, "function", &GetNegateFunction());
    CMemDataObject unknownInner(onlyOuter);
    // An inner part of an unknown type has to have the same effect as a missing one, hence the
    // same expectations for both streams.
    unknownInner.WriteObject("binaryFunction", CUnknownTypedValue());

    for (CMemDataObject* stream : {&onlyOuter, &unknownInner}) {
        CBinaryFunctionComposition complete(Clone(GetIdentityFunction()), GetProductFunction().Clone(), 1);
        EXPECT_FALSE(complete.DeSerializeFrom(*stream));
        EXPECT_EQ(complete.Evaluate(1, 2), -1.5); // -Average: the inner part fell back to its default

        CBinaryFunctionComposition partial(Clone(GetIdentityFunction()), GetProductFunction().Clone(), 1);
        CIncrementalView incremental(*stream);
        EXPECT_TRUE(partial.DeSerializeFrom(incremental));
        // The product was kept under the new outer function: -(1 * 2).
        EXPECT_EQ(partial.Evaluate(1, 2), -2.0);
    }
}

// The registry-made composition borrows the shared Identity and Average; reading and destroying
// it must leave them alone (AddressSanitizer reports any delete of the statics).
TEST(BinaryFunctionComposition, LeavesTheSharedDefaultsAlone)
{
    CMemDataObject nullParts;
    WriteTyped(nullParts, "function", nullptr);
    WriteTyped(nullParts, "binaryFunction", nullptr);
    {
        // The blocks's objects are destroyed before the shared functions are checked at the end,
        // so their destructors are covered too.
        CBinaryFunctionComposition made;
        EXPECT_FALSE(made.DeSerializeFrom(nullParts));
        // Identity over Average again, but now as objects of its own, since the failed read put
        // defaults in place of the null parts.
        EXPECT_EQ(made.Evaluate(1, 2), 1.5);
        CIncrementalView incremental(nullParts);
        CBinaryFunctionComposition partial;
        // In an incremental stream a null part keeps the present one and is no failure.
        EXPECT_TRUE(partial.DeSerializeFrom(incremental));
        EXPECT_EQ(partial.Evaluate(1, 2), 1.5);
        std::unique_ptr<IBinaryFunction> clone(made.Clone());
    }
    // Evaluating the shared functions here also shows that no read wrote into them.
    EXPECT_EQ(GetIdentityFunction().Evaluate(2), 2.0);
    EXPECT_EQ(GetAverageFunction().Evaluate(1, 2), 1.5);
}

} // namespace
