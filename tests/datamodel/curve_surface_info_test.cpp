/*
 * Checks the descriptions of curves and surfaces, which combine a name, axis descriptions and a
 * default function. While no default has been set, the description answers with a constant taken
 * from its last axis, y for a curve and z for a surface. Setting one stores a clone that no longer
 * depends on that axis. Edits to the axes and to the default arrive at one changed event, which
 * the tests count. The copy operations differ in whether they turn a followed default into a
 * stored one.
 */
#include "datamodel/curve_surface_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "event_counter.h"
#include "math/binary_functions.h"
#include "math/function.h"
#include "math/library_functions.h"

using Orlo::DataModel::Objects::CCurveInfo;
using Orlo::DataModel::Objects::CParamInfo;
using Orlo::DataModel::Objects::CSurfaceInfo;
using Orlo::DataModel::Objects::IConstCurveInfo;
using Orlo::DataModel::Objects::IConstSurfaceInfo;
using Orlo::Math::CConstantBinaryFunction;
using Orlo::Math::CConstantFunction;
using Orlo::Tests::CEventCounter;

namespace {

CParamInfo Axis(double minimum, double maximum, double defaultValue, const char* name)
{
    // Type 2 is also what the default-constructed axes report below.
    return CParamInfo(2, minimum, maximum, defaultValue, name);
}

} // namespace

TEST(CurveInfo, DefaultsToAConstantAtTheYAxisDefaultThatFollowsTheAxis)
{
    CCurveInfo info("Curve", "Gain curve", Axis(20, 20000, 1000, "Frequency"), Axis(-24, 24, 3, "Gain"),
                    nullptr);
    EXPECT_FALSE(info.HasExplicitDefault());
    // Both getters lead to the same axis object, so an edit seen through one is seen through the
    // other.
    EXPECT_EQ(info.GetXInfo(), info.GetXParamInfo());
    EXPECT_EQ(info.GetYInfo(), info.GetYParamInfo());
    EXPECT_STREQ(info.GetXInfo()->GetName(), "Frequency");
    // A constant ignores its argument, so -5 gives 3 although x starts at 20.
    EXPECT_EQ(info.GetDefaultValue().Evaluate(-5), 3);
    EXPECT_STREQ(info.GetDefaultValue().GetTypeId(), CConstantFunction::kClassId);

    CEventCounter changes(&info.GetChangedEvent());
    // The axis is edited directly, yet the curve's own event fires, because the description
    // listens to its axes.
    info.GetEditableYInfo().SetDefault(-6);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_EQ(info.GetDefaultValue().Evaluate(100), -6);

    CParamInfo newX = Axis(0, 1, 0.5, "Position");
    info.SetXInfo(&newX);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_STREQ(info.GetXInfo()->GetName(), "Position");
    EXPECT_NE(info.GetXInfo(), &newX); // a copy
}

TEST(CurveInfo, DefaultConstructedAxesAreEmptyContinuousRanges)
{
    const CCurveInfo info;
    for (const auto* axis : {info.GetXInfo(), info.GetYInfo()}) {
        EXPECT_EQ(axis->GetType(), 2);
        EXPECT_EQ(axis->GetMin(), 0);
        EXPECT_EQ(axis->GetMax(), 0);
        EXPECT_EQ(axis->GetDefault(), 0);
    }
    EXPECT_STREQ(info.GetName(), "");
    EXPECT_EQ(info.GetDefaultValue().Evaluate(1), 0);
}

TEST(CurveInfo, SetDefaultStoresACloneAndNotifiesEveryTime)
{
    CCurveInfo info("Curve", nullptr);
    CEventCounter changes(&info.GetChangedEvent());
    {
        // The inner block destroys this function before the value is read again, so a kept
        // reference would dangle where the clone still answers 7.
        const CConstantFunction seven(7);
        info.SetDefaultValue(seven);
        // The same content a second time still notifies: the setter makes no comparison, and the
        // count below is 2.
        info.SetDefaultValue(seven);
        EXPECT_NE(&info.GetDefaultValue(), &seven);
    }
    EXPECT_EQ(changes.Take(), 2);
    EXPECT_EQ(info.GetDefaultValue().Evaluate(0), 7);
    // Its own default given back: cloned before the old one goes.
    info.SetDefaultValue(info.GetDefaultValue());
    EXPECT_EQ(info.GetDefaultValue().Evaluate(0), 7);
    // The explicit default wins over the axis.
    info.GetEditableYInfo().SetDefault(2);
    EXPECT_EQ(info.GetDefaultValue().Evaluate(0), 7);
    // This getter returns a shared function, so the description must hold a clone and not that
    // object.
    info.SetDefaultValue(Orlo::Math::GetSquareFunction());
    EXPECT_EQ(info.GetDefaultValue().Evaluate(3), 9);
    EXPECT_NE(&info.GetDefaultValue(), &Orlo::Math::GetSquareFunction());
}

TEST(CurveInfo, CopyFromMakesTheDefaultExplicitButCopyConstructionDoesNot)
{
    CCurveInfo source("Source", "Text", Axis(0, 10, 1, "X"), Axis(0, 5, 4, "Y"), nullptr);

    CCurveInfo assigned("Target", nullptr);
    CEventCounter changes(&assigned.GetChangedEvent());
    assigned.CopyFrom(source);
    EXPECT_EQ(changes.Take(), 1); // once, although both axes changed
    EXPECT_STREQ(assigned.GetName(), "Source");
    EXPECT_STREQ(assigned.GetYInfo()->GetName(), "Y");
    EXPECT_TRUE(assigned.HasExplicitDefault());
    EXPECT_EQ(assigned.GetDefaultValue().Evaluate(0), 4);
    assigned.GetEditableYInfo().SetDefault(1); // no longer follows the y axis
    // The axis edit is still reported even though the stored default stays at 4.
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_EQ(assigned.GetDefaultValue().Evaluate(0), 4);

    CCurveInfo copied(source);
    EXPECT_FALSE(copied.HasExplicitDefault());
    // The copy still follows its own y axis, which is separate from the source's: the copy moves
    // to 1 while the source stays at 4.
    copied.GetEditableYInfo().SetDefault(1);
    EXPECT_EQ(copied.GetDefaultValue().Evaluate(0), 1);
    EXPECT_EQ(source.GetDefaultValue().Evaluate(0), 4);

    source.SetDefaultValue(CConstantFunction(9));
    const CCurveInfo copiedExplicit(source);
    EXPECT_TRUE(copiedExplicit.HasExplicitDefault());
    // Each description has a default object of its own, so one can be replaced or destroyed
    // without touching the other.
    EXPECT_NE(&copiedExplicit.GetDefaultValue(), &source.GetDefaultValue());
    EXPECT_EQ(copiedExplicit.GetDefaultValue().Evaluate(0), 9);
}

TEST(CurveInfo, AxisListenerIsRegisteredOnceAfterRepeatedCopies)
{
    CCurveInfo source("Source", nullptr);
    CCurveInfo target;
    target = source;
    target = source;
    target.CopyFrom(static_cast<const IConstCurveInfo*>(&target)); // onto itself: harmless
    CEventCounter changes(&target.GetChangedEvent());
    // If any of the three copies had registered the listener again, this single edit would be
    // counted more than once.
    target.GetEditableXInfo().SetMax(3);
    EXPECT_EQ(changes.Take(), 1);
}

TEST(CurveInfo, VectorsCopyByAssignmentAndDestroyCleanly)
{
    std::vector<CCurveInfo> curves;
    curves.emplace_back("A", nullptr);
    curves.back().SetDefaultValue(CConstantFunction(1));
    curves.emplace_back("B", nullptr);
    // The list is now A, B, A. Erasing the first element assigns the later ones down by one, which
    // leaves B and the copy of A with its explicit default of 1.
    curves.push_back(curves.front());
    curves.erase(curves.begin());
    EXPECT_STREQ(curves.front().GetName(), "B");
    EXPECT_EQ(curves.back().GetDefaultValue().Evaluate(0), 1);
    // Each copy listens to its own axes only.
    CEventCounter changes(&curves.back().GetChangedEvent());
    // An edit to the first element must not reach the last one, even though the elements were
    // moved about by assignment.
    curves.front().GetEditableYInfo().SetDefault(5);
    EXPECT_EQ(changes.Take(), 0);
    curves.back().GetEditableYInfo().SetDefault(5);
    EXPECT_EQ(changes.Take(), 1);
}

TEST(SurfaceInfo, DefaultsToAConstantAtTheZAxisDefault)
{
    CSurfaceInfo info("Surface", nullptr);
    // The three axis defaults differ, so an answer of 3 can only come from z.
    info.GetEditableXInfo().SetDefault(1);
    info.GetEditableYInfo().SetDefault(2);
    info.GetEditableZInfo().SetDefault(3);
    EXPECT_FALSE(info.HasExplicitDefault());
    EXPECT_EQ(info.GetDefaultValue().Evaluate(10, 20), 3);
    EXPECT_STREQ(info.GetDefaultValue().GetTypeId(), CConstantBinaryFunction::kClassId);
    EXPECT_EQ(info.GetZInfo(), info.GetZParamInfo());

    CEventCounter changes(&info.GetChangedEvent());
    CParamInfo z = Axis(0, 1, 0.25, "Level");
    info.SetZInfo(&z);
    EXPECT_EQ(changes.Take(), 1);
    // Replacing the whole axis moves the default too, from 3 to the new axis's 0.25.
    EXPECT_EQ(info.GetDefaultValue().Evaluate(0, 0), 0.25);

    info.SetDefaultValue(Orlo::Math::GetSumFunction());
    info.SetDefaultValue(Orlo::Math::GetSumFunction());
    EXPECT_EQ(changes.Take(), 2);
    // The stored sum gives 2 + 3 = 5 and the axis default of 0.25 no longer matters.
    EXPECT_EQ(info.GetDefaultValue().Evaluate(2, 3), 5);
    EXPECT_NE(&info.GetDefaultValue(), &Orlo::Math::GetSumFunction());
}

TEST(SurfaceInfo, CopiesAlwaysHoldAnExplicitDefault)
{
    CSurfaceInfo source("Source", "Text");
    // The source has no explicit default of its own; its 8 comes from the z axis.
    source.GetEditableZInfo().SetDefault(8);

    const CSurfaceInfo copied(source);
    // Unlike the curve's copy constructor, this one freezes the followed default into a stored
    // function.
    EXPECT_TRUE(copied.HasExplicitDefault());
    EXPECT_STREQ(copied.GetName(), "Source");
    EXPECT_EQ(copied.GetZInfo()->GetDefault(), 8);
    EXPECT_EQ(copied.GetDefaultValue().Evaluate(0, 0), 8);

    CSurfaceInfo assigned;
    CEventCounter changes(&assigned.GetChangedEvent());
    assigned = source;
    // One assignment gives one notification, although it brings over the name, the axes and the
    // default.
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_TRUE(assigned.HasExplicitDefault());
    assigned.GetEditableZInfo().SetDefault(1);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_EQ(assigned.GetDefaultValue().Evaluate(0, 0), 8);
}
