/*
 * Checks a two-way connection that keeps two parameters in step, including its reverse, response
 * curve, difference and constraint settings. Each test sets up two parameters with a range and a
 * value, links them, and then writes to one side and reads the other. Enabling normally copies the
 * first parameter to the second, after which a write on either side travels across. Many cases
 * watch the echo, the write that comes back to the side that started it, because a wrong inverse
 * there would move that side again.
 */
#include "datamodel/param_connection.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "datamodel/position_mappers.h"
#include "event_counter.h"
#include "link_test_support.h"

namespace {

using namespace Orlo::DataModel::Objects;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::Join;
using Orlo::Tests::NewParamLog;
using Orlo::Tests::SetUpParam;

TEST(CaptureParamConnection, EnablingSynchronisesAndEitherSideDrivesTheOther)
{
    CCaptureParam p1, p2;
    SetUpParam(p1, 0, 10, 3);
    SetUpParam(p2, 0, 10, 8);
    CCaptureParamConnection connection(&p1, &p2);
    connection.SetEnabled(true);
    EXPECT_EQ(p2.GetValue(), 3);
    p2.SetValue(6);
    EXPECT_EQ(p1.GetValue(), 6);
    // Switching the direction takes effect at once, starting from the first side: its 6 in 0 to 10
    // becomes 10 - 6 = 4. The write of 1 below comes back as 10 - 1 = 9.
    connection.SetReverse(true);
    EXPECT_EQ(p2.GetValue(), 4);
    p2.SetValue(1);
    EXPECT_EQ(p1.GetValue(), 9);
}

TEST(CaptureParamConnection, ConstraintPushesARefusedValueBack)
{
    for (bool constraint : {true, false}) {
        SCOPED_TRACE(constraint);
        CCaptureParam p1, p2;
        SetUpParam(p1, 0, 20, 0);
        SetUpParam(p2, 0, 10, 0);
        CCaptureParamConnection connection(&p1, &p2);
        connection.SetConstraint(constraint);
        connection.SetEnabled(true);
        // The second side can hold only 10 of the 15. With the constraint on, the first side is
        // pulled back to that 10; without it the two stay apart.
        p1.SetValue(15);
        EXPECT_EQ(p2.GetValue(), 10);
        EXPECT_EQ(p1.GetValue(), constraint ? 10 : 15);
    }
}

// The way back uses the inverse response, so the echo of a write leaves the first side alone.
TEST(CaptureParamConnection, NonLinearResponseMapsBackThroughItsInverse)
{
    for (bool normalized : {false, true}) {
        SCOPED_TRACE(normalized);
        CCaptureParam p1, p2;
        SetUpParam(p1, 0, 1, 0);
        SetUpParam(p2, 0, 1, 0);
        CCaptureParamConnection connection(&p1, &p2);
        connection.SetConstraint(true);
        // Both ranges are 0 to 1, so the same numbers are expected with this setting on and off.
        connection.SetNormalized(normalized);
        connection.SetResponseCurve(kResponseCurveSquare);
        connection.SetEnabled(true);
        CEventCounter p1Changes(p1.GetValueChangedEvent());
        // There 0.5 squared is 0.25, and back its root is 0.5 again, so the first side changes
        // once. Squaring on the way back too would give 0.0625 and a second change.
        p1.SetValue(0.5);
        EXPECT_DOUBLE_EQ(p2.GetValue(), 0.25);
        EXPECT_DOUBLE_EQ(p1.GetValue(), 0.5);
        EXPECT_EQ(p1Changes.Take(), 1);
        p2.SetValue(0.81);
        EXPECT_NEAR(p1.GetValue(), 0.9, 1e-12); // a square root, exact only to rounding
    }
}

// The way back mirrors by the range the way there mirrored into, so with unequal ranges the
// echo of a write leaves the first side where it was.
TEST(CaptureParamConnection, ReverseWithUnequalRangesRoundTrips)
{
    CCaptureParam p1, p2;
    SetUpParam(p1, 0, 20, 3);
    SetUpParam(p2, 0, 10, 0);
    CCaptureParamConnection connection(&p1, &p2);
    connection.SetConstraint(true);
    connection.SetReverse(true);
    connection.SetEnabled(true);
    // The 3 is mirrored in the second range: 10 - 3 = 7, and 10 - 7 = 3 on the way back. Mirroring
    // by the first side's own range would return 20 - 7 = 13.
    EXPECT_EQ(p2.GetValue(), 7);
    EXPECT_EQ(p1.GetValue(), 3);
    p2.SetValue(4);
    EXPECT_EQ(p1.GetValue(), 6);
    EXPECT_EQ(p2.GetValue(), 4);
}

TEST(CaptureParamConnection, DiffModeAddsChangesClampedToTheRange)
{
    CCaptureParam p1, p2;
    SetUpParam(p1, 0, 10, 2);
    SetUpParam(p2, 0, 10, 7);
    CCaptureParamConnection connection(&p1, &p2);
    connection.SetMode(true);
    connection.SetEnabled(true);
    // Enabling copies nothing in this mode; only later steps are passed on. From 2 to 4 adds 2 to
    // 7, from 4 to 8 would make 13 and stops at 10, and the second side's drop from 10 to 5 takes
    // 5 off the 8.
    EXPECT_EQ(p2.GetValue(), 7);
    p1.SetValue(4);
    EXPECT_EQ(p2.GetValue(), 9);
    p1.SetValue(8);
    EXPECT_EQ(p2.GetValue(), 10);
    p2.SetValue(5);
    EXPECT_EQ(p1.GetValue(), 3);
}

TEST(CaptureParamConnection, PausingStopsValuesNotGestures)
{
    CCaptureParam p1, p2;
    SetUpParam(p1, 0, 10, 1);
    SetUpParam(p2, 0, 10, 1);
    std::vector<std::string> log;
    // Declared after the parameter and the list it refers to, so it is destroyed before both.
    std::unique_ptr<Orlo::Tests::CParamLog> log2(NewParamLog(p2, "p2", log));
    CCaptureParamConnection connection(&p1, &p2);
    connection.SetEnabled(true);
    connection.SetPaused(true);
    p1.BeginCapture();
    p1.SetValue(5);
    p1.EndCapture();
    // Begin and end went across with no value between them. Resuming then brings the second side
    // up to the 5 it missed.
    EXPECT_EQ(Join(log), "p2:b p2:e");
    connection.SetPaused(false);
    EXPECT_EQ(p2.GetValue(), 5);
}

TEST(CaptureParamConnection, DisablingEndsTheGestureItOpened)
{
    CCaptureParam p1, p2;
    SetUpParam(p1, 0, 10, 1);
    SetUpParam(p2, 0, 10, 1);
    CCaptureParamConnection connection(&p1, &p2);
    connection.SetEnabled(true);
    p1.BeginCapture();
    EXPECT_TRUE(p2.IsCaptured());
    // The first side is still captured here. Its later end could not cross a disabled connection,
    // so the second side would stay captured if disabling did not close the gesture.
    connection.SetEnabled(false);
    EXPECT_FALSE(p2.IsCaptured());
}

TEST(CaptureParamConnection, OneSidedEnableRegistersWhenTheSecondArrives)
{
    CCaptureParam p1, p2;
    SetUpParam(p1, 0, 10, 4);
    SetUpParam(p2, 0, 10, 1);
    CCaptureParamConnection connection(&p1, nullptr);
    CEventCounter enables(connection.GetEnableChangedEvent());
    // The setting is accepted and announced with one side missing. Once the second parameter
    // arrives it takes the first one's value, and both directions work without enabling again.
    connection.SetEnabled(true);
    EXPECT_EQ(enables.Take(), 1);
    connection.SetParam2(&p2);
    EXPECT_EQ(p2.GetValue(), 4);
    p2.SetValue(2);
    EXPECT_EQ(p1.GetValue(), 2);
}

} // namespace
