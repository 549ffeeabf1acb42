/*
 * Checks the viewers that map a bound curve or surface to positions along its axes, and a colour
 * scale that blends two colours through hue, saturation and value. On connecting, a viewer takes
 * the axis ranges from the object's description. From then on it passes on value changes and, for
 * a curve, capture gestures, next to its own zoom and orientation changes. Separate counters show
 * which event each step raises. Positions run from 0 to 1 within an axis range and may leave it
 * unless clamping is asked for.
 */
#include "datamodel/curve_viewers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "event_counter.h"
#include "math/function.h"

using Orlo::DataModel::Controls::CCurveViewer;
using Orlo::DataModel::Controls::CHSVColorScale;
using Orlo::DataModel::Controls::CSurfaceViewer;
using Orlo::DataModel::Objects::CCaptureCurve;
using Orlo::DataModel::Objects::CCaptureSurface;
using Orlo::DataModel::Objects::CParamInfo;
using Orlo::Tests::CEventCounter;

namespace {

// z = (x + y) / 2.
class CMeanFunction final : public virtual Orlo::Math::IBinaryFunction
{
public:
    double Evaluate(double x, double y) const override { return (x + y) / 2; }
    IBinaryFunction* Clone() const override { return new CMeanFunction; }
    const char* GetTypeId() const override { return "{5A0C1E2B-0000-4000-8000-0000000000C1}"; }
    bool SerializeTo(Orlo::Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Orlo::Serialization::IReadDataStream&) override { return true; }
};

// A curve over x in 0..10 with y in -10..10 (default 5), starting as the identity.
struct CurveFixture
{
    CurveFixture()
    {
        const CParamInfo x(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 10, 0);
        const CParamInfo y(Orlo::DataModel::Objects::kParamTypeContinuous, -10, 10, 5);
        // The description keeps a copy of the axis, so this local may go when the constructor
        // ends.
        curve.GetEditableInfo().SetXInfo(&x);
        curve.GetEditableInfo().SetYInfo(&y);
    }
    CCaptureCurve curve;
};

} // namespace

TEST(CurveViewer, UnboundAnswersTheClampedDefaultAndBindingTakesTheAxes)
{
    CCurveViewer viewer;
    EXPECT_EQ(viewer.GetCurve(), nullptr);
    EXPECT_FALSE(viewer.IsCaptured());
    for (double x : {0.0, 0.3, 1.0, 7.0})
        EXPECT_EQ(viewer.GetCurvePosition(x, false), 0.0); // no description: the bottom

    CurveFixture f;
    // Attached before connecting, so that the notifications of the binding itself are counted.
    CEventCounter changed(viewer.GetChangedEvent());
    CEventCounter mapping(viewer.GetMappingChangedEvent());
    ASSERT_TRUE(viewer.Connect(f.curve));
    EXPECT_EQ(changed.Take(), 3); // each axis, then the binding itself
    // One for each axis. The binding step raises the changed event but no mapping event.
    EXPECT_EQ(mapping.Take(), 2);
    EXPECT_EQ(viewer.GetXConfig().GetParamInfo()->GetMax(), 10);
    // x position 0.75 is x = 7.5, the identity's y 7.5 is position 17.5 / 20.
    EXPECT_DOUBLE_EQ(viewer.GetCurvePosition(0.75, false), 0.875);
    // Outside the y range: clamped only when asked.
    f.curve.SetValue(Orlo::Math::CConstantFunction(30));
    EXPECT_EQ(changed.Take(), 1);
    // The value 30 lies 40 above the bottom of a range 20 wide, so it maps to 40 / 20 = 2, or to 1
    // when clamped.
    EXPECT_DOUBLE_EQ(viewer.GetCurvePosition(0.5, false), 2.0);
    EXPECT_DOUBLE_EQ(viewer.GetCurvePosition(0.5, true), 1.0);

    viewer.Disconnect();
    EXPECT_EQ(changed.Take(), 0); // dropping the axes says nothing
    // The configuration keeps the copied range, so the default stays that of the last curve.
    EXPECT_DOUBLE_EQ(viewer.GetCurvePosition(0.2, false), viewer.GetYConfig().GetDefaultPosition(true));
    f.curve.SetValue(Orlo::Math::CConstantFunction(1));
    EXPECT_EQ(changed.Take(), 0); // no longer listening
}

TEST(CurveViewer, RelaysGesturesZoomAndOrientation)
{
    CurveFixture f;
    // Binding happens in the constructor, before any counter exists, so the counts below start at
    // zero.
    CCurveViewer viewer(&f.curve);
    CEventCounter began(viewer.GetBeginCaptureEvent());
    CEventCounter ended(viewer.GetEndCaptureEvent());
    CEventCounter changed(viewer.GetChangedEvent());
    CEventCounter mapping(viewer.GetMappingChangedEvent());
    CEventCounter zoom(viewer.GetZoomChangedEvent());

    // The gesture is made on the curve; the viewer only mirrors the captured state and forwards
    // both events.
    f.curve.BeginCapture();
    EXPECT_TRUE(viewer.IsCaptured());
    f.curve.EndCapture();
    EXPECT_EQ(began.Take(), 1);
    EXPECT_EQ(ended.Take(), 1);
    EXPECT_FALSE(viewer.IsCaptured());

    // A zoom on either axis raises the same zoom event, and it also counts as a mapping change and
    // as a change.
    viewer.GetXConfig().SetZoom(2);
    EXPECT_EQ(zoom.Take(), 1);
    EXPECT_EQ(mapping.Take(), 1);
    EXPECT_EQ(changed.Take(), 1);
    viewer.GetYConfig().SetZoom(3);
    EXPECT_EQ(zoom.Take(), 1);
    EXPECT_EQ(changed.Take(), 1);
    // Drops the count left by the y zoom, so that the next check sees the orientation change
    // alone.
    mapping.Take();

    viewer.SetVertical(false); // unchanged: silent
    EXPECT_EQ(changed.Take(), 0);
    viewer.SetVertical(true);
    EXPECT_TRUE(viewer.IsVertical());
    EXPECT_EQ(mapping.Take(), 1);
    EXPECT_EQ(changed.Take(), 1);
    // Turning the view changes the mapping but is not a zoom.
    EXPECT_EQ(zoom.Take(), 0);
}

TEST(SurfaceViewer, MapsThroughThreeAxesAndAnswersZeroUnbound)
{
    CSurfaceViewer viewer;
    EXPECT_EQ(viewer.GetSurfacePosition(0.5, 0.5, false), 0.0);

    CCaptureSurface surface(new CMeanFunction);
    const CParamInfo axis(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 100, 0);
    const CParamInfo z(Orlo::DataModel::Objects::kParamTypeContinuous, 0, 50, 0);
    // One description serves for both x and y, so positions on the two axes mean the same values.
    surface.GetEditableInfo().SetXInfo(&axis);
    surface.GetEditableInfo().SetYInfo(&axis);
    surface.GetEditableInfo().SetZInfo(&z);

    CEventCounter changed(viewer.GetChangedEvent());
    CEventCounter zoom(viewer.GetZoomChangedEvent());
    viewer.Connect(surface);
    // The curve viewer reaches the same number differently, with two axes and one notification for
    // the binding.
    EXPECT_EQ(changed.Take(), 3); // the axes only: no final notification
    EXPECT_EQ(viewer.GetSurface(), &surface);
    // x = 100, y = 40: z = 70 on a 0..50 axis.
    EXPECT_DOUBLE_EQ(viewer.GetSurfacePosition(1.0, 0.4, false), 1.4);
    EXPECT_DOUBLE_EQ(viewer.GetSurfacePosition(1.0, 0.4, true), 1.0);
    // Here x and y are both 20, so z is 20 and maps to 20 / 50 = 0.4.
    EXPECT_DOUBLE_EQ(viewer.GetSurfacePosition(0.2, 0.2, false), 0.4);
    viewer.GetZConfig().SetZoom(2);
    EXPECT_EQ(zoom.Take(), 1);
    surface.SetValue(Orlo::Math::CConstantBinaryFunction(1));
    EXPECT_EQ(changed.Take(), 2); // the zoom, then the value
    viewer.Disconnect();
    // Unlike the curve viewer, which goes on answering with the default of the last curve, this
    // one returns to 0.
    EXPECT_EQ(viewer.GetSurfacePosition(0.5, 0.5, false), 0.0);
}

TEST(HSVColorScale, ConvertsAndInterpolates)
{
    // A new scale runs from black to white, as the first three cases show.
    CHSVColorScale scale;
    struct Case
    {
        double x;
        int r, g, b;
    };
    // The middle gives 127.5, and the fraction is cut off, not rounded up.
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 255, 255, 255}, Case{0.5, 127, 127, 127}}) {
        // The starting 9 is none of the expected values, so a channel left unwritten would show.
        uint8_t r = 9, g = 9, b = 9;
        scale.GetColor(c.x, r, g, b);
        EXPECT_EQ(r, c.r) << c.x;
        EXPECT_EQ(g, c.g) << c.x;
        EXPECT_EQ(b, c.b) << c.x;
    }
    double rf, gf, bf;
    // The floating form uses a range of 0 to 1 per channel, so the middle stays exactly 0.5.
    scale.GetColorF(0.5, rf, gf, bf);
    EXPECT_DOUBLE_EQ(rf, 0.5);

    struct Hue
    {
        uint8_t r, g, b;
        double hue, saturation, value;
    };
    // Hue counts sixths of the colour circle: red 0, yellow 1, green 2, blue 4. Value is the
    // largest channel, and greys have hue and saturation 0. For 255, 0, 128 the hue would be -128
    // / 255, so 6 is added to bring it to about 5.498.
    for (const Hue& h : {Hue{255, 0, 0, 0, 1, 255}, Hue{0, 0, 255, 4, 1, 255}, Hue{0, 255, 0, 2, 1, 255},
                         Hue{255, 0, 128, 6 - 128.0 / 255, 1, 255}, Hue{100, 100, 100, 0, 0, 100},
                         Hue{0, 0, 0, 0, 0, 0}, Hue{255, 255, 0, 1, 1, 255}}) {
        const CHSVColorScale::HSV hsv = CHSVColorScale::ToHSV(h.r, h.g, h.b);
        EXPECT_DOUBLE_EQ(hsv.hue, h.hue) << int(h.r) << "," << int(h.g) << "," << int(h.b);
        EXPECT_DOUBLE_EQ(hsv.saturation, h.saturation);
        EXPECT_DOUBLE_EQ(hsv.value, h.value);
    }

    // Red to blue goes the short way through the hues in between: 0.5 is hue 2, green.
    scale.SetStartColor(255, 0, 0);
    scale.SetEndColor(0, 0, 255);
    uint8_t r = 0, g = 0, b = 0;
    scale.GetColor(0.5, r, g, b);
    EXPECT_EQ(int(r), 0);
    EXPECT_EQ(int(g), 255);
    EXPECT_EQ(int(b), 0);

    // A grey end colour has hue 0: red fading to grey keeps the red hue.
    scale.SetEndColor(128, 128, 128);
    scale.GetColor(1, r, g, b);
    EXPECT_EQ(int(r), 128);
    EXPECT_EQ(int(g), 128);
    scale.GetColor(0.5, r, g, b);
    // Halfway, the value is (255 + 128) / 2 = 191.5 and the saturation 0.5. Red is cut to 191, and
    // the other two channels are 95.75, cut to 95.
    EXPECT_EQ(int(r), 191);
    EXPECT_EQ(int(g), 95);
    EXPECT_EQ(int(b), 95);
}

TEST(HSVColorScale, PositionsOutsideTheHueRangeKeepTheCallersBytes)
{
    CHSVColorScale scale;
    scale.SetStartColor(255, 0, 0);
    scale.SetEndColor(0, 0, 255); // hue 0 to 4
    // With hues from 0 to 4, a position of 1.5 gives hue 6 and -1 gives hue -4, both outside the
    // circle's 0 up to 6. NaN and infinity give no usable hue either.
    for (double x : {1.5, std::nan(""), std::numeric_limits<double>::infinity(), -1.0}) {
        // Three different bytes show that no channel was written or exchanged.
        uint8_t r = 1, g = 2, b = 3;
        scale.GetColor(x, r, g, b);
        EXPECT_EQ(int(r), 1) << x;
        EXPECT_EQ(int(g), 2) << x;
        EXPECT_EQ(int(b), 3) << x;
    }
    // A value above 255 (black to white at x 1.5) stays inside a byte.
    CHSVColorScale grey;
    uint8_t r = 0, g = 0, b = 0;
    // Both ends have hue 0, so this position is not turned down as above. The value would be
    // 382.5, and the result stops at 255.
    grey.GetColor(1.5, r, g, b);
    EXPECT_EQ(int(r), 255);
}
