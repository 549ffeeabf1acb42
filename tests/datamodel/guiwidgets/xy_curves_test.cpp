/*
 * Plots one curve against another and checks the result: both are sampled over t from 0 to 1, the
 * first giving the horizontal position and the second the vertical. XYWidget joins two counted
 * curves to a viewer, and its Draw records the steps so that tests can compare coordinates. The
 * last two tests draw on bitmaps instead and examine pixels. In the default 101 by 51 widget,
 * value 0 lies at the left and bottom edges, x 0 and y 50, and value 1 at x 100 and y 0.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>

#include "../event_counter.h"
#include "datamodel/guiwidgets/xy_curves_widget.h"
#include "graphics/draw_surface.h"
#include "viewers_test_helpers.h"

using namespace Orlo;
using DataModel::GUIWidgets::CXYCurvesGraphics;
using DataModel::GUIWidgets::CXYCurvesViewer;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::kParamTypeContinuous;
using Tests::CountedCurve;
using Tests::CRecordingSurface;
using Tests::DrawStep;

namespace {

// Serves as both the input and the output description of both curves, so an identity function runs
// from corner to corner of the widget.
const CParamInfo kUnit(kParamTypeContinuous, 0, 1, 0);

struct XYWidget
{
    XYWidget(std::function<double(double)> fx, std::function<double(double)> fy, int width = 101,
             int height = 51)
        : x(kUnit, kUnit, std::move(fx)), y(kUnit, kUnit, std::move(fy)), widget(&x.curve, &y.curve)
    {
        widget.SetSize({width, height});
        // Discards the evaluations counted so far, so that a Take after Draw reports those of the
        // drawing alone.
        x.Take();
        y.Take();
    }
    std::vector<DrawStep> Draw()
    {
        const Core::C2DSize size = widget.GetSize();
        CRecordingSurface surface(size.width, size.height);
        widget.GetXYGraphics().Draw(surface);
        std::vector<DrawStep> steps = surface.Take();
        // Line width steps are dropped so that the step indices in the tests do not depend on
        // them; one segment is then three steps.
        std::erase_if(steps, [](const DrawStep& s) { return s.op == "width"; });
        return steps;
    }

    // The curves are declared before the viewer because it gets pointers to them at construction;
    // they are also destroyed after it.
    CountedCurve x, y;
    CXYCurvesViewer widget;
};

} // namespace

TEST(XYCurves, SegmentsAndDotsFromTheBottomLeftToTheTopRight)
{
    XYWidget w([](double t) { return t; }, [](double t) { return t; });
    CXYCurvesGraphics& g = w.widget.GetXYGraphics();
    g.SetPositionsCount(2);
    g.SetGraphStyle(CXYCurvesGraphics::kCurve);
    std::vector<DrawStep> steps = w.Draw();
    ASSERT_EQ(steps.size(), 3u); // one segment
    EXPECT_EQ(steps[0].op, "move");
    EXPECT_DOUBLE_EQ(steps[0].x, 0);
    EXPECT_DOUBLE_EQ(steps[0].y, 50);
    EXPECT_DOUBLE_EQ(steps[1].x, 100);
    EXPECT_DOUBLE_EQ(steps[1].y, 0);

    g.SetGraphStyle(CXYCurvesGraphics::kDots);
    g.SetLineWidth(3);
    steps = w.Draw();
    ASSERT_EQ(steps.size(), 3u); // two squares, one fill
    EXPECT_EQ(steps[0].op, "rect");
    // The squares are centred on their points and have the line width as side: 3 / 2 = 1.5, so
    // point (0, 50) starts at (-1.5, 48.5) and the point at x 100 starts at 98.5.
    EXPECT_DOUBLE_EQ(steps[0].x, -1.5);
    EXPECT_DOUBLE_EQ(steps[0].y, 48.5);
    EXPECT_DOUBLE_EQ(steps[1].x, 98.5);
    EXPECT_EQ(steps[2].op, "fill");

    // Fewer than two positions draw nothing, even as dots, and the negative extreme must not turn
    // into a large count.
    for (int count : {0, 1, INT_MIN}) {
        g.SetPositionsCount(count);
        EXPECT_TRUE(w.Draw().empty()) << count;
    }
}

TEST(XYCurves, HugeCountsStopAt65536PointsAndNonFiniteValuesLeaveTheWidget)
{
    const double inf = std::numeric_limits<double>::infinity();
    XYWidget w([](double t) { return t; },
               [&](double t) { return t < 0.5 ? -inf : (t < 0.75 ? inf : std::nan("")); });
    CXYCurvesGraphics& g = w.widget.GetXYGraphics();
    g.SetPositionsCount(INT_MAX);
    g.SetGraphStyle(CXYCurvesGraphics::kCurve);
    const std::vector<DrawStep> steps = w.Draw();
    EXPECT_EQ(w.x.Take(), 65536);
    EXPECT_EQ(w.y.Take(), 65536);
    for (const DrawStep& s : steps)
        ASSERT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
    EXPECT_DOUBLE_EQ(steps.front().y, 50 + 50);     // -infinity: -1, below the bottom
    // A segment takes three steps, so this is the start of segment 40000, where t = 40000 / 65535,
    // about 0.61, falls in the +infinity range from 0.5 to 0.75.
    EXPECT_DOUBLE_EQ(steps[3 * 40000].y, 50 - 100); // +infinity: 2, above the top
}

TEST(XYCurves, ExtraPixelsFollowTheOutputAxes)
{
    XYWidget w([](double t) { return t; }, [](double t) { return t; }, 300, 100);
    Tests::CEventCounter extra(w.widget.GetXYGraphics().GetExtraPixelsChangedEvent());
    // The X curve's output is drawn horizontally, so zooming the Y axis of its own viewer is what
    // changes the X extra pixels.
    w.widget.GetXViewer().GetYConfig().SetZoom(2);
    EXPECT_EQ(extra.Take(), 1);
    EXPECT_DOUBLE_EQ(w.widget.GetXYGraphics().GetXExtraPixels(), 300);
    w.widget.GetXViewer().GetXConfig().SetZoom(4); // the input axis does not count
    EXPECT_DOUBLE_EQ(w.widget.GetXYGraphics().GetXExtraPixels(), 300);
    Tests::CEventCounter redraws(&w.widget.GetRedrawEvent());
    w.y.Set([](double t) { return 1 - t; });
    EXPECT_EQ(redraws.Take(), 1);

    // The published settings say when they change.
    Tests::CEventCounter settings(w.widget.GetXYGraphics().GetSettingsChangedEvent());
    w.widget.GetXYGraphics().SetGraphStyle(CXYCurvesGraphics::kCurve);
    w.widget.GetXYGraphics().SetGraphStyle(CXYCurvesGraphics::kCurve);
    w.widget.GetXYGraphics().SetPositionsCount(7);
    w.widget.GetXYGraphics().SetAntiAlias(true);
    w.widget.GetXYGraphics().SetColor({1, 2, 3});
    // Five calls give three events; repeating the curve style, for one, is no change.
    EXPECT_EQ(settings.Take(), 3);
}

// The default dots (1,024 of them) drawn on a cairo surface, alone and under a clip that
// excludes a rectangle as a widget over the viewer does: every dot of the diagonal is painted,
// and translucent dots of one drawing all blend once.
TEST(XYCurves, TheDefaultDotsPaintOnACairoSurface)
{
    struct Case
    {
        bool excluded;
        double opacity;
    };
    const Case cases[] = {{false, 1}, {true, 1}, {false, 0.5}, {true, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "excluded " << c.excluded << ", opacity " << c.opacity);
        XYWidget w([](double t) { return t; }, [](double t) { return t; }, 101, 101);
        CXYCurvesGraphics& g = w.widget.GetXYGraphics();
        ASSERT_EQ(g.GetPositionsCount(), 1024);
        ASSERT_EQ(g.GetGraphStyle(), CXYCurvesGraphics::kDots);
        g.SetColor({255, 255, 255});
        g.SetLineWidth(2);
        g.SetOpacity(c.opacity);
        Graphics::CDIBBitmap picture({101, 101}, 32);
        std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
        // The excluded corner is the top left, x and y below 11, while the diagonal has x + y =
        // 100, so the same dots must appear with and without the clip.
        if (c.excluded)
            Graphics::ExcludeRectFromClip(*surface, {0, 0, 11, 11});
        g.Draw(*surface);
        surface->Flush();
        const auto* bits = static_cast<const uint32_t*>(picture.GetBits());
        // Without anti-aliasing every painted pixel has the one alpha of the colour.
        const int alpha = int(c.opacity * 255 + 0.5);
        // Opacity 0.5 gives 128. The 1024 dots overlap heavily over about 100 pixels, so blending
        // them one by one would push the alpha well above that.
        int painted = 0;
        for (int i = 0; i < 101 * 101; ++i) {
            const int a = int(bits[i] >> 24);
            if (a != 0) {
                ++painted;
                ASSERT_NEAR(a, alpha, 1) << "pixel " << i % 101 << ", " << i / 101;
            }
        }
        // Row 0 is the top of the picture, so the diagonal pixel for x is in row 100 - x.
        for (int x = 1; x < 100; x += 7)
            EXPECT_NE(bits[(100 - x) * 101 + x] >> 24, 0u) << x;
        EXPECT_GT(painted, 100);
    }
}

// A Lissajous figure as anti-aliased segments, and its points as dots.
TEST(XYCurves, ThePictureOfALissajousFigure)
{
    const double pi = std::numbers::pi;
    XYWidget curve([&](double t) { return 0.5 + 0.45 * std::cos(2 * pi * 3 * t); },
                   [&](double t) { return 0.5 + 0.45 * std::sin(2 * pi * 2 * t); }, 120, 120);
    // Traces a circle of radius 0.3 about the centre; of its 24 positions the first and last, t =
    // 0 and t = 1, fall on the same place.
    XYWidget dots([&](double t) { return 0.5 + 0.3 * std::cos(2 * pi * t); },
                  [&](double t) { return 0.5 + 0.3 * std::sin(2 * pi * t); }, 120, 120);
    curve.widget.GetXYGraphics().SetGraphStyle(CXYCurvesGraphics::kCurve);
    curve.widget.GetXYGraphics().SetAntiAlias(true);
    curve.widget.GetXYGraphics().SetColor({120, 220, 160});
    curve.widget.GetXYGraphics().SetPositionsCount(400);
    dots.widget.GetXYGraphics().SetPositionsCount(24);
    dots.widget.GetXYGraphics().SetLineWidth(3);
    dots.widget.GetXYGraphics().SetColor({255, 140, 60});

    Graphics::CDIBBitmap picture({120, 120}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
    Graphics::SetSourceColor(*surface, {20, 24, 30}, 1);
    Graphics::FillRectangle(*surface, {0, 0, 120, 120});
    curve.widget.GetGraphics()->Draw(*surface);
    dots.widget.GetGraphics()->Draw(*surface);
    surface->Flush();
    Tests::ExpectMatchesGolden(picture, "xy_curves.png", 8, 20);
}
