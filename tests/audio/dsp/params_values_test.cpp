/*
 * Checks two holders of parameter values, one with a count fixed at construction and one that can
 * be resized and assigned. Both start from an array given with the count; for the fixed one a null
 * array means zeros.
 */
#include "audio/dsp/params_values.h"

#include <gtest/gtest.h>

using namespace Orlo::Audio::DSP;

TEST(ParamsValues, FixedCountIgnoresWritesOutsideIt)
{
    CParamsValues values(3, nullptr);
    EXPECT_EQ(values.GetCount(), 3);
    // Index 3 is one past the end and -1 lies before the start, so neither write may disturb the
    // three zeros.
    values.SetAt(3, 1.0);
    values.SetAt(-1, 1.0);
    values.SetAt(1, 2.0);
    EXPECT_EQ(values.GetAt(0), 0.0);
    EXPECT_EQ(values.GetAt(1), 2.0);
    EXPECT_EQ(values.GetAt(2), 0.0);
    EXPECT_EQ(CParamsValues(0, nullptr).GetCount(), 0);

    const double initial[] = {1.5, 2.5};
    CParamsValues copied(CParamsValues(2, initial));
    EXPECT_EQ(copied.GetAt(1), 2.5);
}

TEST(DynamicParamsValues, GrowingKeepsValuesAndAssignmentTakesTheOthersCount)
{
    const double initial[] = {1.0, 2.0};
    CDynamicParamsValues values(2, initial);
    values.SetCount(5);
    EXPECT_EQ(values.GetCount(), 5);
    EXPECT_EQ(values.GetAt(0), 1.0);
    EXPECT_EQ(values.GetAt(1), 2.0);

    CDynamicParamsValues other(1, initial);
    values = other;
    EXPECT_EQ(values.GetCount(), 1);
    EXPECT_EQ(values.GetAt(0), 1.0);
    EXPECT_EQ(values.GetVector().GetCapacity(), 1); // shrinking is allowed on assignment
}
