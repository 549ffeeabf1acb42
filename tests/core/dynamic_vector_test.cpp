/*
 * Checks how dynamic vectors choose their capacity and which elements survive a resize. Tables of
 * steps drive one vector through a series of sizes, so each expected capacity depends on the steps
 * before it. The other tests fill a vector, resize, copy or move it, and look at what is left.
 * TDynamicVector carries elements into a new buffer, while TNCDynamicVector drops them.
 */
#include "core/dynamic_vector.h"

#include "core/char_string.h"

#include <gtest/gtest.h>

namespace {

using Orlo::Core::CExpGrowthStrategy;
using Orlo::Core::CStepGrowthStrategy;
using Orlo::Core::TDynamicVector;
using Orlo::Core::TMemoryCopier;
using Orlo::Core::TNCDynamicVector;

struct SizeStep
{
    int count;
    bool shrink;
    int expectedCapacity;
};

template <class Vector> void RunSteps(Vector& vector, const SizeStep* steps, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const SizeStep& s = steps[i];
        SCOPED_TRACE(testing::Message()
                     << "step " << i << ": SetSize(" << s.count << ", " << s.shrink << ")");
        vector.SetSize(s.count, s.shrink);
        EXPECT_EQ(vector.GetCount(), s.count);
        EXPECT_EQ(vector.GetCapacity(), s.expectedCapacity);
    }
}

// Growth adds half of the old capacity and rounds up to a multiple of 4: 8 becomes 12, and 12
// becomes 18, rounded to 20. The order of the rows matters, since each starts from the capacity
// the previous one left.
constexpr SizeStep kExpSteps[] = {
    {1, false, 4},   {5, false, 8},  {9, false, 12},
    {13, false, 20}, {13, true, 20},               // 13 >= 40 / 3 keeps the buffer
    {12, false, 20},                               // no shrinking without permission
    {12, true, 12},                                // below two thirds: shrinks to the count rounded to 4
    {7, true, 8},    {8, true, 8},   {0, true, 0}, // 0 stays 0, no rounding
    {2, false, 4},
};

TEST(DynamicVector, ExponentialStrategyGrowsByHalfAndShrinksBelowTwoThirds)
{
    TDynamicVector<char, CExpGrowthStrategy, TMemoryCopier> vector;
    RunSteps(vector, kExpSteps, std::size(kExpSteps));
}

constexpr SizeStep kStepSteps[] = {
    {6, false, 6}, {5, true, 6},                 // 5 is not below 6 - 1
    {4, true, 4},  {5, false, 5},                // grows by exactly what is asked
    {7, false, 7}, {3, false, 7}, {0, false, 7}, // keeps the array
    {0, true, 0},                                // frees it
    {1, false, 1},
};

TEST(DynamicVector, StepStrategyGrowsToExactlyWhatIsAsked)
{
    // No strategy is named, so the table also fixes the default one: rounding to 4 would already
    // give 8 instead of 6 in the first step.
    TDynamicVector<int> vector;
    RunSteps(vector, kStepSteps, std::size(kStepSteps));
}

TEST(DynamicVector, NegativeCountCountsAsZero)
{
    TDynamicVector<int> vector(3);
    // Shrinking has to be allowed here, otherwise the count would drop to 0 but the buffer for
    // three elements would stay.
    vector.SetSize(-5, true);
    EXPECT_EQ(vector.GetCount(), 0);
    EXPECT_EQ(vector.GetCapacity(), 0);
}

template <class Vector> void FillSequence(Vector& vector)
{
    for (int i = 0; i < vector.GetCount(); ++i)
        vector[i] = i + 1;
}

TEST(DynamicVector, OnlyTheCopyingVectorKeepsElementsAcrossReallocation)
{
    TDynamicVector<int> keeping(3);
    TNCDynamicVector<int> discarding(3);
    FillSequence(keeping);
    FillSequence(discarding);

    // Five elements do not fit into a capacity of three, so both vectors must allocate a new
    // buffer.
    keeping.SetSize(5, false);
    discarding.SetSize(5, false);

    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // The copying vector ends as 1, 2, 3, 0, 0 and the other one as five zeros: new elements
        // are zeroed in both.
        EXPECT_EQ(keeping[i], i < 3 ? i + 1 : 0);
        EXPECT_EQ(discarding[i], 0);
    }
}

TEST(DynamicVector, ShrinkingTheCountWithinTheCapacityKeepsElements)
{
    TNCDynamicVector<int> vector(4);
    FillSequence(vector);
    // Without permission to shrink, the buffer of four stays. Going back to 4 then needs no
    // allocation, and the old values reappear instead of zeros.
    vector.SetSize(1, false);
    vector.SetSize(4, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vector[i], i + 1);
}

TEST(DynamicVector, ShrinkingReallocationKeepsTheLeadingElements)
{
    TDynamicVector<double, CStepGrowthStrategy, TMemoryCopier> vector(6);
    FillSequence(vector);
    vector.SetSize(2, true);
    // Proves that the buffer really was replaced; otherwise the values below would survive
    // trivially.
    ASSERT_EQ(vector.GetCapacity(), 2);
    EXPECT_EQ(vector[0], 1.0);
    EXPECT_EQ(vector[1], 2.0);
}

TEST(DynamicVector, ClassElementsSurviveGrowthByAssignment)
{
    TDynamicVector<Orlo::Core::CCharString> strings(2);
    strings[0] = "first";
    strings[1] = "second";
    // The third string does not fit into a buffer of two, so the first two have to be carried
    // over.
    strings.SetSize(3, false);
    EXPECT_EQ(strings[0], "first");
    EXPECT_EQ(strings[1], "second");
    EXPECT_TRUE(strings[2].IsEmpty());
}

TEST(DynamicVector, PointerVectorStartsNullOrCopiesItsSource)
{
    int a = 1, b = 2;
    int* source[] = {&a, &b};
    TDynamicVector<int*> copied(2, source);
    // A null source is allowed and gives null pointers, not uninitialised ones.
    TDynamicVector<int*> empty(2, nullptr);
    EXPECT_EQ(copied[0], &a);
    EXPECT_EQ(copied[1], &b);
    EXPECT_EQ(empty[0], nullptr);
    EXPECT_EQ(empty[1], nullptr);
}

TEST(DynamicVector, CopiesAreIndependentAndMovesEmptyTheSource)
{
    TDynamicVector<int> original(3);
    FillSequence(original);
    TDynamicVector<int> copy(original);
    // Writing to the copy would show up in the original if both shared a buffer.
    copy[0] = 42;
    EXPECT_EQ(original[0], 1);
    EXPECT_EQ(copy.GetCount(), 3);

    TDynamicVector<int> moved(std::move(original));
    EXPECT_EQ(moved.GetCount(), 3);
    EXPECT_EQ(moved[2], 3);
    EXPECT_EQ(original.GetCount(), 0); // NOLINT(bugprone-use-after-move): moved-from state is defined
    EXPECT_EQ(original.GetCapacity(), 0);
}

TEST(DynamicVector, ResizesThroughTheBaseKeepTheDerivedBehaviour)
{
    TDynamicVector<int> vector(2);
    FillSequence(vector);
    // Resizing through the base type must still run the copying code of the derived class.
    // Otherwise growing from 2 to 4 would reallocate and leave zeros in place of 1 and 2.
    TNCDynamicVector<int>& base = vector;
    base.SetSize(4, false);
    EXPECT_EQ(vector[0], 1);
    EXPECT_EQ(vector[1], 2);
}

} // namespace
