/*
 * Checks how a filter's values move across one block, from a start record to an end record, with a
 * per-sample step for whatever changed. New targets are written and flagged in the end record,
 * ComputeVariations turns them into steps, and ApplyChanges folds the end into the start for the
 * next block. Slope limits may keep a parameter from reaching its target within the block; the end
 * record then holds the value actually reached. Steps exist only between those two calls, so the
 * order of write, compute and apply is essential.
 */
#include "audio/dsp/filter_variations.h"

#include <gtest/gtest.h>

#include "tests/audio/dsp/test_filter.h"
#include "tests/support/allocation_guard.h"

using namespace Orlo::Audio::DSP;

namespace {

// A record prepared for the recording filter (two parameters, one curve), with its first
// block already gone through.
struct Fixture
{
    // The final ApplyChanges clears the flags, so a test's first ComputeVariations sees only what
    // that test has flagged and not the defaults.
    Fixture()
    {
        variations.ResetFromFilter(filter, 2);
        variations.Reserve(filter, 2);
        variations.ApplyChanges(true);
    }
    // Plays the part of the writer: the target goes into the end record and its flag is set. Both
    // are needed, because a value without a flag produces no step.
    void Arrive(int param, double value)
    {
        variations.GetEditableEndProperties().GetParamsValues().SetAt(param, value);
        variations.GetEditableEndProperties().GetChanges(kKindParams).GetAt(param)->SetDirty();
    }
    double Start(int i) const { return variations.GetStartProperties().GetParamsValues().GetAt(i); }
    double End(int i) const { return variations.GetEndProperties().GetParamsValues().GetAt(i); }
    // Valid only while at least one parameter moves. Otherwise the parameter kind has no vector
    // and there is no first element to read.
    double Step(int i) const { return variations.GetVariations(kKindParams).GetAt(0)->GetAt(i); }

    TestFilters::CRecordingFilter filter;
    CFilterPropertiesVariations variations;
};

} // namespace

TEST(FilterPropertiesVariations, UnlimitedMoveReachesItsTargetInOneBlock)
{
    Fixture f;
    // Moves the starting point from the default 0.5 to 0, so the later move to 1.0 over 100
    // samples gives a step of exactly (1 - 0) / 100 = 0.01. Null slopes mean no limits.
    f.Arrive(0, 0.0);
    f.variations.ApplyChanges(true);
    f.Arrive(0, 1.0);
    f.variations.ComputeVariations(100, nullptr, nullptr);
    ASSERT_EQ(f.variations.GetVariations(kKindParams).GetCount(), 1);
    EXPECT_DOUBLE_EQ(f.Step(0), 0.01);
    EXPECT_EQ(f.Step(1), 0.0); // not flagged
    EXPECT_EQ(f.End(0), 1.0);
}

// The plain arrays for audio-thread readers hold what the calls answer, and the increments are
// there only while a parameter moves.
TEST(FilterPropertiesVariations, PlainArraysMatchTheValuesAndIncrementsByCalls)
{
    Fixture f;
    EXPECT_TRUE(f.variations.GetParamsIncrements().empty());
    f.Arrive(1, 0.5);
    f.variations.ComputeVariations(10, nullptr, nullptr);
    const std::span<const double> increments = f.variations.GetParamsIncrements();
    ASSERT_EQ(increments.size(), 2u);
    EXPECT_EQ(increments[0], f.Step(0));
    EXPECT_EQ(increments[1], f.Step(1));
    // The second parameter starts at its default 3.0, so the step is (0.5 - 3.0) / 10 = -0.25.
    EXPECT_DOUBLE_EQ(increments[1], (0.5 - f.Start(1)) / 10);
    for (const IConstFilterProperties* record :
         {&f.variations.GetStartProperties(), &f.variations.GetEndProperties()}) {
        const std::span<const double> values = record->GetParamsArray();
        ASSERT_EQ(values.size(), 2u);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(values[i], record->GetParamsValues().GetAt(i));
    }
    // Computing the steps leaves the end record's flags set; it is ApplyChanges that clears them.
    EXPECT_TRUE(f.variations.GetEndProperties().HasChanges(kKindParams));
    f.variations.ApplyChanges(true);
    EXPECT_TRUE(f.variations.GetParamsIncrements().empty());
    EXPECT_EQ(f.variations.GetStartProperties().GetParamsArray()[1], 0.5);
    // A record without listed flags answers by visiting them (the interface's own answer).
    EXPECT_FALSE(f.variations.GetStartProperties().IConstFilterProperties::HasChanges(kKindParams));
    f.variations.GetEditableStartProperties().GetChanges(kKindParams).GetAt(0)->SetDirty();
    EXPECT_TRUE(f.variations.GetStartProperties().IConstFilterProperties::HasChanges(kKindParams));
}

TEST(FilterPropertiesVariations, SlopesLimitRisesAndFallsAndTheMoveGoesOnNextBlock)
{
    struct Case
    {
        double from, to, maxSlope, minSlope, step, end;
    };
    // Over 100 samples a move of 1 wants a step of 0.01. In the first row the rise is held to
    // 0.001, so the block ends at 100 * 0.001 = 0.1. In the third the fall is held to 0.002 per
    // sample and ends at 1 - 0.2 = 0.8. The maximum acts on rises only and the minimum on falls
    // only.
    const Case cases[] = {
        {0.0, 1.0, 0.001, 0.0, 0.001, 0.1},    // rise limited by the maximum
        {1.0, 0.0, 0.001, 0.0, -0.01, 0.0},    // fall ignores the maximum
        {1.0, 0.0, 0.0, 0.002, -0.002, 0.8},   // fall limited by the minimum
        {0.0, 1.0, 0.0, 0.002, 0.01, 1.0},     // a maximum of 0 means no limit
        {0.0, 1.0, 0.02, 0.0, 0.01, 1.0},      // a limit above the step changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        Fixture f;
        f.Arrive(0, c.from);
        f.variations.ApplyChanges(true);
        f.Arrive(0, c.to);
        CDynamicParamsValues maxSlopes(1), minSlopes(1);
        maxSlopes.SetAt(0, c.maxSlope);
        minSlopes.SetAt(0, c.minSlope);
        f.variations.ComputeVariations(100, &maxSlopes, &minSlopes);
        EXPECT_NEAR(f.Step(0), c.step, 1e-15);
        // ComputeVariations replaces the target in the end record with the value the limited step
        // arrives at.
        EXPECT_NEAR(f.End(0), c.end, 1e-12);

        // The slopes as plain arrays (the framework's blocks) give the same bits.
        Fixture g;
        g.Arrive(0, c.from);
        g.variations.ApplyChanges(true);
        g.Arrive(0, c.to);
        g.variations.ComputeVariations(100, std::span<const double>(&c.maxSlope, 1),
                                       std::span<const double>(&c.minSlope, 1));
        // Compared exactly, without a tolerance, because both forms of the slopes must lead to the
        // same arithmetic.
        EXPECT_EQ(g.Step(0), f.Step(0));
        EXPECT_EQ(g.End(0), f.End(0));
    }

    // The framework offers the target again next block; the move continues from the end value.
    Fixture f;
    f.Arrive(0, 0.0);
    f.variations.ApplyChanges(true);
    CDynamicParamsValues maxSlopes(1);
    maxSlopes.SetAt(0, 0.001);
    f.Arrive(0, 1.0);
    f.variations.ComputeVariations(100, &maxSlopes, nullptr);
    f.variations.ApplyChanges(true);
    // The start is now 0.1, the value reached, and not the target of 1.0.
    EXPECT_NEAR(f.Start(0), 0.1, 1e-12);
    // The target has to be written again, since the limited end value overwrote it. The second
    // block then covers another 0.1 and ends at 0.2.
    f.Arrive(0, 1.0);
    f.variations.ComputeVariations(100, &maxSlopes, nullptr);
    EXPECT_NEAR(f.End(0), 0.2, 1e-12);
    // Parameters beyond the slope vector are unlimited.
    f.Arrive(1, 10.0);
    // The slope vector has one entry, so the second parameter finds no limit and takes the full
    // step of 7 / 100 = 0.07.
    f.variations.ComputeVariations(100, &maxSlopes, nullptr);
    EXPECT_NEAR(f.Step(1), (10.0 - 3.0) / 100, 1e-15);
}

TEST(FilterPropertiesVariations, ZeroSamplesGiveZeroStepsAndKeepTheTargets)
{
    Fixture f;
    f.Arrive(0, 0.8);
    // An empty block has no samples to spread the move over, so the step is 0 instead of a
    // division by zero. The target stays in the end record for ApplyChanges to take over.
    f.variations.ComputeVariations(0, nullptr, nullptr);
    EXPECT_EQ(f.Step(0), 0.0);
    EXPECT_EQ(f.End(0), 0.8);
}

TEST(FilterPropertiesVariations, ACurveChangeLeavesTheParameterVectorEmpty)
{
    Fixture f;
    f.variations.GetEditableEndProperties().GetChanges(kKindCurves).GetAt(0)->SetDirty();
    f.variations.ComputeVariations(50, nullptr, nullptr);
    EXPECT_EQ(f.variations.GetVariations(kKindParams).GetCount(), 0);
    ASSERT_EQ(f.variations.GetVariations(kKindCurves).GetCount(), 1);
    // A curve has no number to step, so its increment is a share of the block: 50 steps of 1/50
    // add up to 1 by the end.
    EXPECT_DOUBLE_EQ(f.variations.GetVariations(kKindCurves).GetAt(0)->GetAt(0), 1.0 / 50);
    EXPECT_EQ(f.variations.GetVariations(kKindStrings).GetCount(), 0);
}

TEST(FilterPropertiesVariations, ApplyChangesFoldsTheEndIntoTheStartAndClearsEverything)
{
    Fixture f;
    f.Arrive(1, 7.0);
    f.variations.ComputeVariations(10, nullptr, nullptr);
    // Start and end agree afterwards, and with all flags and steps gone the next block begins with
    // nothing moving.
    f.variations.ApplyChanges(true);
    EXPECT_EQ(f.Start(1), 7.0);
    EXPECT_EQ(f.End(1), 7.0);
    for (int kind = 0; kind < kKindCount; ++kind) {
        EXPECT_FALSE(f.variations.GetEditableStartProperties().HasChanges(kind)) << kind;
        EXPECT_FALSE(f.variations.GetEditableEndProperties().HasChanges(kind)) << kind;
        EXPECT_EQ(f.variations.GetVariations(kind).GetCount(), 0) << kind;
    }
}

TEST(FilterPropertiesVariations, BeforeTheFirstBlockNewValuesTakeEffectAndKeepTheirFlags)
{
    Fixture f;
    f.Arrive(0, 0.3);
    // With false the flags travel to the start record along with the values, so the first block
    // still learns what is new. With true, as in the test above, they would be cleared.
    f.variations.ApplyChanges(false);
    EXPECT_EQ(f.Start(0), 0.3);
    EXPECT_TRUE(f.variations.GetEditableStartProperties().HasChanges(kKindParams));
    EXPECT_FALSE(f.variations.GetEditableEndProperties().HasChanges(kKindParams));
}

TEST(FilterPropertiesVariations, ABlockShowsOnlyItsOwnStepsAndFlagsClearedByTheWriterDoNotCount)
{
    Fixture f;
    f.Arrive(0, 0.5);
    f.variations.GetEditableEndProperties().GetChanges(kKindCurves).GetAt(0)->SetDirty();
    f.variations.ComputeVariations(10, nullptr, nullptr);
    f.variations.ApplyChanges(true);

    // The next block moves the other parameter: the first one's step and the curve are gone.
    f.Arrive(1, 1.0);
    f.variations.ComputeVariations(10, nullptr, nullptr);
    ASSERT_EQ(f.variations.GetVariations(kKindParams).GetCount(), 1);
    // The vector covers both parameters, so the one that does not move must read 0 in this block.
    EXPECT_EQ(f.Step(0), 0.0);
    EXPECT_NE(f.Step(1), 0.0);
    EXPECT_EQ(f.variations.GetVariations(kKindCurves).GetCount(), 0);
    // Computed again within the block (nothing applied in between): the same steps.
    f.variations.ComputeVariations(10, nullptr, nullptr);
    EXPECT_EQ(f.Step(0), 0.0);
    f.variations.ApplyChanges(true);

    f.Arrive(0, 0.7);
    // The end value stays at 0.7, yet no step vector appears: the flag decides, not a difference
    // between start and end.
    f.variations.GetEditableEndProperties().GetChanges(kKindParams).GetAt(0)->ClearDirty();
    f.variations.ComputeVariations(10, nullptr, nullptr);
    EXPECT_EQ(f.variations.GetVariations(kKindParams).GetCount(), 0);
}

TEST(FilterPropertiesVariations, BlocksAllocateNothing)
{
    Fixture f;
    // Entries of zero mean no limit, so the slope lookup runs without holding any move back.
    CDynamicParamsValues slopes(2);
    // The guard comes after the fixture and the slopes, which may allocate. Whatever memory the
    // blocks need has to be in place by now.
    Orlo::Test::CAllocationGuard guard;
    for (int block = 0; block < 3; ++block) {
        f.Arrive(0, 0.1 * block);
        // Flagging a curve next to the parameter makes each block fill two kinds of step vectors,
        // so both are covered by the allocation check.
        f.variations.GetEditableEndProperties().GetChanges(kKindCurves).GetAt(0)->SetDirty();
        f.variations.ComputeVariations(64, &slopes, &slopes);
        f.variations.ApplyChanges(true);
    }
    EXPECT_EQ(guard.GetAllocations(), 0);
}
