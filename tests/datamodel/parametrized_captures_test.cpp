#include "datamodel/parametrized_captures.h"

#include <gtest/gtest.h>

#include <memory>

#include "math/formula/formula_builders.h"
#include "tests/datamodel/event_counter.h"
#include "tests/datamodel/link_test_support.h"

using namespace Orlo;
using namespace Orlo::DataModel::Objects;
using Orlo::Tests::CEventCounter;
using Orlo::Tests::SetUpParam;

namespace {

std::unique_ptr<CParametrizedCurve> MakeCurve(const char* formula)
{
    return std::make_unique<CParametrizedCurve>(Math::BuildParametrizedFunctionFormula(formula, "x"));
}

TEST(ParametrizedCaptureObject, AFormulaCurveFollowsItsParameter)
{
    CCaptureParam gain;
    SetUpParam(gain, 0, 10, 2);
    auto curve = MakeCurve("gain * x");
    CEventCounter changes(curve->GetValueChangedEvent());
    curve->ConnectParam("gain", gain);
    EXPECT_EQ(changes.Take(), 1); // the current value is pushed once
    EXPECT_DOUBLE_EQ(curve->GetValue().Evaluate(3), 6);
    gain.SetValue(4);
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_DOUBLE_EQ(curve->GetValue().Evaluate(3), 12);

    // A name the formula does not have pushes nothing and announces nothing.
    CCaptureParam other;
    curve->ConnectParam("other", other);
    EXPECT_EQ(changes.Take(), 0);
    curve->Disconnect();
    gain.SetValue(5);
    EXPECT_EQ(changes.Take(), 0);
}

TEST(ParametrizedCaptureObject, InputGesturesMergeIntoOneUntilDisconnect)
{
    CCaptureParam a;
    CCaptureParam b;
    CCaptureParam c;
    auto curve = MakeCurve("a + b + c + x");
    CEventCounter begins(curve->GetBeginCaptureEvent());
    CEventCounter ends(curve->GetEndCaptureEvent());
    curve->ConnectParam("a", a);
    curve->ConnectParam("b", b);
    a.BeginCapture();
    b.BeginCapture();
    a.EndCapture();
    EXPECT_EQ(begins.Take(), 1);
    EXPECT_EQ(ends.Take(), 0);
    EXPECT_FALSE(curve->IsCaptured()); // the merged gesture is events only
    b.EndCapture();
    EXPECT_EQ(ends.Take(), 1);

    // Replacing an input under capture keeps the count and notifies nothing; the old input's
    // end is no longer heard, so the merged gesture stays open until Disconnect.
    b.BeginCapture();
    EXPECT_EQ(begins.Take(), 1);
    curve->ConnectParam("b", c);
    EXPECT_EQ(ends.Take(), 0);
    EXPECT_EQ(curve->GetCaptureCount(), 1);
    b.EndCapture();
    EXPECT_EQ(ends.Take(), 0);
    // An input captured when it connects counts at once.
    CCaptureParam d;
    d.BeginCapture();
    curve->ConnectParam("c", d);
    EXPECT_EQ(curve->GetCaptureCount(), 2);
    EXPECT_EQ(begins.Take(), 0);
    // Disconnect resets the count without a notification.
    curve->Disconnect();
    EXPECT_EQ(ends.Take(), 0);
    EXPECT_EQ(curve->GetCaptureCount(), 0);
    d.EndCapture();
    EXPECT_EQ(ends.Take(), 0);
}

// Each input's gesture counts once: an end heard without its begin (a proxy's, a stray one)
// neither ends another input's gesture nor swallows the next begin.
TEST(ParametrizedCaptureObject, AnEndWithoutABeginChangesNoGesture)
{
    CCaptureParam a;
    CCaptureParam b;
    auto curve = MakeCurve("a + b + x");
    CEventCounter begins(curve->GetBeginCaptureEvent());
    CEventCounter ends(curve->GetEndCaptureEvent());
    curve->ConnectParam("a", a);
    curve->ConnectParam("b", b);
    const auto strayEnd = [&] { dynamic_cast<Core::INotify&>(*a.GetEndCaptureEvent()).Notify(); };
    b.BeginCapture();
    EXPECT_EQ(begins.Take(), 1);
    strayEnd();
    EXPECT_EQ(ends.Take(), 0);
    b.EndCapture();
    EXPECT_EQ(ends.Take(), 1);
    strayEnd();
    a.BeginCapture();
    EXPECT_EQ(begins.Take(), 1);
    a.EndCapture();
    EXPECT_EQ(ends.Take(), 1);
}

TEST(ParametrizedCaptureObject, FormulaParamsAndSurfacesTakeEveryKindOfVariable)
{
    CCaptureParam a;
    SetUpParam(a, 0, 10, 3);
    CParametrizedParam sum(Math::BuildParametrizedConstantFormula("a * 2"));
    sum.ConnectParam("a", a);
    EXPECT_DOUBLE_EQ(sum.GetValue(), 6);

    CCaptureCurve shape(Math::BuildFunctionFormula("x * x"), true);
    CParametrizedSurface surface(Math::BuildParametrizedBinaryFunctionFormula("a * shape(x) + y", "x", "y"));
    CEventCounter changes(surface.GetValueChangedEvent());
    surface.ConnectParam("a", a);
    surface.ConnectCurve("shape", shape);
    EXPECT_EQ(changes.Take(), 2);
    EXPECT_DOUBLE_EQ(surface.GetValue().Evaluate(2, 1), 13);
    shape.SetValue(*std::unique_ptr<Math::IFunction>(Math::BuildFunctionFormula("x")));
    EXPECT_EQ(changes.Take(), 1);
    EXPECT_DOUBLE_EQ(surface.GetValue().Evaluate(2, 1), 7);
}

TEST(ParametrizedCaptureObject, SettingTheCurveReplacesTheLiveFormula)
{
    CCaptureParam gain;
    SetUpParam(gain, 0, 10, 2);
    auto curve = MakeCurve("gain * x");
    curve->ConnectParam("gain", gain);
    Math::CConstantFunction seven(7);
    curve->SetValue(seven);
    CEventCounter changes(curve->GetValueChangedEvent());
    gain.SetValue(3);
    EXPECT_EQ(changes.Take(), 1); // still announced
    EXPECT_DOUBLE_EQ(curve->GetValue().Evaluate(1), 7);
}

} // namespace
