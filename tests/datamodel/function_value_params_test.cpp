#include "datamodel/function_value_params.h"

#include <gtest/gtest.h>

#include "datamodel/object_selectors.h"
#include "event_counter.h"
#include "link_test_support.h"
#include "math/binary_functions.h"
#include "math/library_functions.h"

namespace {

using namespace Orlo::DataModel::Objects;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::SetUpParam;

TEST(CaptureCurveValueParam, EvaluatesTheCurveAtTheInput)
{
    CCaptureCurve curve(&Orlo::Math::GetSquareFunction(), false);
    CCaptureParam x;
    CCaptureCurveValueParam value;
    EXPECT_EQ(value.GetValue(), 0);
    curve.GetEditableInfo().GetEditableYInfo().SetDefault(7);
    curve.GetEditableInfo().GetEditableYInfo().SetUnit("dB");
    value.SetCurve(&curve);
    EXPECT_EQ(value.GetValue(), 7); // no input: the copied default
    SetUpParam(x, 0, 10, 3);
    value.SetParam(&x);
    EXPECT_EQ(value.GetValue(), 9);
    EXPECT_STREQ(value.GetInfo().GetUnit(), "dB");

    CEventCounter changes(value.GetValueChangedEvent());
    x.SetValue(4);
    curve.SetValue(Orlo::Math::GetIdentityFunction());
    EXPECT_EQ(changes.Take(), 2);
    EXPECT_EQ(value.GetValue(), 4);
    curve.GetEditableInfo().GetEditableYInfo().SetUnit("Hz");
    EXPECT_STREQ(value.GetInfo().GetUnit(), "Hz");
}

TEST(CaptureSurfaceValueParam, NeedsAllThreeInputs)
{
    CCaptureSurface surface(new Orlo::Math::CConstantBinaryFunction(6), true);
    surface.GetEditableInfo().GetEditableZInfo().SetDefault(-1);
    CCaptureParam x, y;
    SetUpParam(x, 0, 10, 3);
    SetUpParam(y, 0, 10, 4);
    CCaptureSurfaceValueParam value(&surface, &x);
    EXPECT_EQ(value.GetValue(), -1);
    value.SetYParam(&y);
    EXPECT_EQ(value.GetValue(), 6);
}

TEST(CaptureSurfaceValueParam, OverlappingInputGesturesMakeOne)
{
    CCaptureSurface surface;
    CCaptureParam x, y;
    CCaptureSurfaceValueParam value(&surface, &x, &y);
    CEventCounter begins(value.GetBeginCaptureEvent());
    CEventCounter ends(value.GetEndCaptureEvent());
    x.BeginCapture();
    y.BeginCapture();
    x.EndCapture();
    EXPECT_TRUE(value.IsCaptured());
    y.EndCapture();
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_EQ(ends.Take(), 1);
    // Unbinding an input inside its gesture ends the object's gesture with it.
    x.BeginCapture();
    value.SetXParam(nullptr);
    EXPECT_FALSE(value.IsCaptured());
    EXPECT_EQ(ends.Take(), 1);
    x.EndCapture();
    EXPECT_EQ(ends.Take(), 0);
}

TEST(CaptureCurveValueParam, RebindingTheSameCurveRegistersOnce)
{
    CCaptureCurve curve;
    CCaptureParam x;
    CCaptureCurveValueParam value(&curve, &x);
    value.SetCurve(&curve);
    CEventCounter begins(value.GetBeginCaptureEvent());
    CEventCounter changes(value.GetValueChangedEvent());
    curve.BeginCapture();
    curve.SetValue(Orlo::Math::GetSquareFunction());
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_EQ(changes.Take(), 1);
}

TEST(ComputedParam, AnInputThatLeadsBackStaysUnbound)
{
    // A skin may name a computed parameter as its own input, or close a loop through another
    // one; reading such a value would recurse until the stack runs out.
    CCaptureCurve curve(&Orlo::Math::GetSquareFunction(), false);
    curve.GetEditableInfo().GetEditableYInfo().SetDefault(5);
    CCaptureSurface surface;
    surface.GetEditableInfo().GetEditableZInfo().SetDefault(-2);
    CCaptureParam x;
    SetUpParam(x, 0, 10, 3);

    CCaptureCurveValueParam self(&curve);
    self.SetParam(&self);
    EXPECT_EQ(self.GetValue(), 5);

    CCaptureCurveValueParam a(&curve, &x);
    CCaptureSurfaceValueParam b(&surface, &a, &x);
    CCaptureCurveValueParam c(&curve, &b);
    a.SetParam(&c); // a -> c -> b -> a
    EXPECT_EQ(a.GetValue(), 5);
    b.SetYParam(&b);
    EXPECT_EQ(b.GetValue(), -2);

    // A loop refused keeps the gestures whole: the input's end ends the object's gesture.
    CEventCounter ends(c.GetEndCaptureEvent());
    b.SetYParam(&x);
    x.BeginCapture();
    EXPECT_TRUE(c.IsCaptured());
    x.EndCapture();
    EXPECT_FALSE(c.IsCaptured());
    EXPECT_EQ(ends.Take(), 1);

    // Unbound again, the input can be bound once more.
    a.SetParam(nullptr);
    a.SetParam(&x);
    EXPECT_EQ(a.GetValue(), 9);

    // A loop through another kind of object is cut where the read comes back: it gives the
    // description's default there.
    CConstParamSelector selector;
    CCaptureCurveValueParam d(&curve, &selector);
    selector.AddObject(&d);
    selector.SetSelectedIndex(0);
    EXPECT_EQ(d.GetValue(), 25);
    selector.Disconnect();
}

} // namespace
