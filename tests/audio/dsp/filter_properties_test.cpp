/*
 * Checks the record that holds a filter's input values together with a changed flag for each item.
 * Each test fills a record from a test filter through SetDefaults and reads values and flags back.
 * Curves are reference-counted items that copies of a record share, while parameter values are
 * plain numbers that outlast a release. A flag reports into the list of the record holding it, so
 * copying or assigning a record must not leave flags tied to the source.
 */
#include "audio/dsp/filter_properties.h"

#include <gtest/gtest.h>

#include "math/function.h"
#include "tests/audio/dsp/test_filter.h"

using namespace Orlo::Audio::DSP;

namespace {

// The constructor shrinks the description vectors it inherits, so SetDefaults meets a filter with
// no parameters and no curves.
class CEmptyFilter final : public TestFilters::CRecordingFilter
{
public:
    CEmptyFilter()
    {
        m_inputParams.GetVector().SetSize(0, true);
        m_inputCurves.GetVector().SetSize(0, true);
    }
};

} // namespace

TEST(FilterProperties, DefaultsOfAFilterWithoutInputsLeaveEveryListEmpty)
{
    CEmptyFilter filter;
    CFilterProperties properties;
    properties.SetDefaults(filter);
    for (int kind = 0; kind < kKindCount; ++kind) {
        EXPECT_FALSE(properties.HasChanges(kind));
        EXPECT_EQ(properties.GetChanges(kind).GetCount(), 0);
    }
    EXPECT_EQ(properties.GetParamsValues().GetCount(), 0);
}

TEST(FilterProperties, DefaultsHoldEveryDefaultFlaggedChangedInListOwnedItems)
{
    TestFilters::CRecordingFilter filter;
    CFilterProperties properties;
    properties.SetDefaults(filter);
    EXPECT_EQ(properties.GetParamsValues().GetAt(0), 0.5);
    EXPECT_EQ(properties.GetParamsValues().GetAt(1), 3.0);
    ICurveItem* curve = properties.GetCurvesValues().GetAt(0);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetRefCount(), 1);
    EXPECT_NE(&curve->Get(), &filter.GetInputCurvesInfo().GetAt(0)->GetDefaultValue()); // a clone
    // Indexed by kind: defaults flag a kind only if the filter has items of it, and this filter
    // has parameters and curves.
    const bool expected[] = {true, false, true, false, false};
    for (int kind = 0; kind < kKindCount; ++kind)
        EXPECT_EQ(properties.HasChanges(kind), expected[kind]) << kind;

    properties.ClearChanges();
    for (int kind = 0; kind < kKindCount; ++kind)
        EXPECT_FALSE(properties.HasChanges(kind)) << kind;
    // Clearing flags must leave the values alone; the second parameter still holds its default.
    EXPECT_EQ(properties.GetParamsValues().GetAt(1), 3.0);
}

TEST(FilterProperties, RecordsShareItemsAndReleasingDropsOnlyThisRecordsReference)
{
    TestFilters::CRecordingFilter filter;
    CFilterProperties a;
    a.SetDefaults(filter);
    CFilterProperties b = a;
    ICurveItem* curve = a.GetCurvesValues().GetAt(0);
    EXPECT_EQ(curve->GetRefCount(), 2);
    a.ReleaseValues();
    EXPECT_EQ(a.GetCurvesValues().GetCount(), 1);
    EXPECT_EQ(a.GetCurvesValues().GetAt(0), nullptr);
    // The raw pointer can still be read here only because b holds the remaining reference.
    EXPECT_EQ(curve->GetRefCount(), 1);
    EXPECT_EQ(a.GetParamsValues().GetAt(0), 0.5);
    b.ReleaseValues(); // the last reference: ASan reports a leak if the item survived
    EXPECT_EQ(b.GetCurvesValues().GetAt(0), nullptr);
}

TEST(FilterProperties, ResizeKeepsExistingEntries)
{
    TestFilters::CRecordingFilter filter;
    CFilterProperties properties;
    properties.SetDefaults(filter);
    // 0.9 differs from the default 0.5, so a Resize that applied the defaults again would show up.
    properties.GetParamsValues().SetAt(0, 0.9);
    properties.Resize(filter);
    EXPECT_EQ(properties.GetParamsValues().GetAt(0), 0.9);
    EXPECT_TRUE(properties.HasChanges(kKindParams));
}

TEST(FilterProperties, FlagsListTheirItemOnceInTheirOwnRecord)
{
    TestFilters::CRecordingFilter filter; // two parameters
    CFilterProperties a;
    a.SetDefaults(filter);
    EXPECT_EQ(a.GetFlaggedItems(kKindParams), (std::vector<int>{0, 1}));
    a.ClearChanges();
    EXPECT_FALSE(a.HasChanges(kKindParams));
    EXPECT_TRUE(a.GetFlaggedItems(kKindParams).empty());

    // Set, cleared by the writer and set again: listed once; cleared alone: listed, not changed.
    Orlo::Core::IDirty& second = *a.GetChanges(kKindParams).GetAt(1);
    second.SetDirty();
    second.ClearDirty();
    EXPECT_FALSE(a.HasChanges(kKindParams));
    second.SetDirty();
    EXPECT_EQ(a.GetFlaggedItems(kKindParams), (std::vector<int>{1}));

    // A copy lists into itself, not into the record it came from.
    CFilterProperties b = a;
    b.ClearChanges();
    b.GetChanges(kKindParams).GetAt(0)->SetDirty();
    EXPECT_EQ(b.GetFlaggedItems(kKindParams), (std::vector<int>{0}));
    EXPECT_EQ(a.GetFlaggedItems(kKindParams), (std::vector<int>{1}));
    a = b;
    // Assignment has to keep the flags tied to their own record as well. If a's curve flag had
    // come over still reporting to b, b would show the change and a would not.
    a.GetChanges(kKindCurves).GetAt(0)->SetDirty();
    EXPECT_TRUE(a.HasChanges(kKindCurves));
    EXPECT_FALSE(b.HasChanges(kKindCurves));
}
