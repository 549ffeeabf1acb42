#include "datamodel/guiwidgets/curve_viewer_widget.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "../event_counter.h"
#include "graphics/draw_surface.h"
#include "gui/sample_budget.h"
#include "math/compositions.h"
#include "viewers_test_helpers.h"

using namespace Orlo;
using DataModel::GUIWidgets::CCurveGraphics;
using DataModel::GUIWidgets::CGUICurveViewer;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::kParamTypeContinuous;
using DataModel::Objects::kParamTypeDiscrete;
using Tests::CountedCurve;
using Tests::CRecordingSurface;
using Tests::DrawStep;

namespace {

const double kInf = std::numeric_limits<double>::infinity();

const CParamInfo kUnitAxis(kParamTypeContinuous, 0, 1, 0);

// A widget of the given size showing a curve over x in 0..1 with y in 0..1 (default 0).
struct CurveWidget
{
    CurveWidget(int width, int height, std::function<double(double)> f, const CParamInfo& x = kUnitAxis,
                const CParamInfo& y = kUnitAxis)
        : curve(x, y, std::move(f))
    {
        widget.GetViewer().Connect(curve.curve);
        widget.GetViewer().ResetPositionsCounts();
        widget.SetSize({width, height});
        curve.Take();
    }
    CCurveGraphics& Graphics() { return widget.GetCurveGraphics(); }
    std::vector<DrawStep> Draw(double clipX = 0, double clipWidth = 1e6)
    {
        const Core::C2DSize size = widget.GetSize();
        CRecordingSurface surface(size.width, size.height);
        surface.ClipTo(clipX, 0, clipWidth, 1e6);
        Graphics().Draw(surface);
        antialias = surface.antialiasSet;
        std::vector<DrawStep> steps = surface.Take();
        std::erase_if(steps, [](const DrawStep& s) { return s.op == "width"; });
        return steps;
    }

    CountedCurve curve;
    CGUICurveViewer widget;
    std::vector<int> antialias;
};

std::vector<DrawStep> Only(const std::vector<DrawStep>& steps, const std::string& op)
{
    std::vector<DrawStep> out;
    for (const DrawStep& s : steps)
        if (s.op == op)
            out.push_back(s);
    return out;
}

} // namespace

TEST(CurveViewer, DiscretePositionsGiveOneSamplePerPositionWithoutClosingSegment)
{
    const CParamInfo five(kParamTypeDiscrete, 0, 4, 0);
    CurveWidget w(
        101, 51, [](double x) { return x / 4; }, five);
    const std::vector<DrawStep> steps = w.Draw();
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[0].op, "move");
    EXPECT_EQ(steps[5].op, "stroke");
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(steps[i].x, 25 * i + 0.5);
        // Value position i / 4 is i * 12.5 pixels up from the centre of the bottom row.
        EXPECT_DOUBLE_EQ(steps[i].y, 50.5 - 12.5 * i);
    }
    EXPECT_EQ(w.curve.Take(), 5);
}

TEST(CurveViewer, SampleRateHalfOnAContinuousAxisEndsWithASegmentToTheEdge)
{
    CurveWidget w(200, 51, [](double x) { return x; });
    w.Graphics().SetSampleRate(0.5f);
    const std::vector<DrawStep> steps = w.Draw();
    const std::vector<DrawStep> lines = Only(steps, "line");
    ASSERT_EQ(lines.size(), 100u); // 99 between the 100 samples, then the closing one
    EXPECT_DOUBLE_EQ(lines[98].x, 198.5);
    EXPECT_DOUBLE_EQ(lines[99].x, 199.5);
    EXPECT_DOUBLE_EQ(lines[99].y, 0.5); // the value at position 1.0: the top row
    EXPECT_EQ(w.curve.Take(), 101);
}

TEST(CurveViewer, NonFiniteValuesLeaveTheRectangle)
{
    struct Case
    {
        double value;
        double deviceY; // of a 51-pixel-high widget
    };
    for (const Case& c : {Case{kInf, 50.5 - 100}, Case{-kInf, 50.5 + 50}, Case{std::nan(""), 50.5 + 50}}) {
        CurveWidget w(11, 51, [&](double x) { return x > 0.45 && x < 0.55 ? c.value : 0.0; });
        const std::vector<DrawStep> steps = w.Draw();
        ASSERT_EQ(steps.size(), 12u);
        EXPECT_DOUBLE_EQ(steps[4].y, 50.5);
        EXPECT_DOUBLE_EQ(steps[5].y, c.deviceY) << c.value;
        for (const DrawStep& s : steps)
            EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
    }
}

TEST(CurveViewer, BarsSkipTheBaselineAndAreasCloseOnIt)
{
    const CParamInfo y(kParamTypeContinuous, 0, 1, 0.5);
    CurveWidget w(
        11, 11, [](double x) { return x < 0.5 ? 0.5 : 0.2; }, kUnitAxis, y);
    w.Graphics().SetGraphStyle(CCurveGraphics::kBarGraph);
    std::vector<DrawStep> steps = w.Draw();
    // Samples 0 to 4 lie on the baseline; 5 to 10 each stroke from it down to 0.2.
    ASSERT_EQ(Only(steps, "stroke").size(), 6u);
    EXPECT_DOUBLE_EQ(steps[0].x, 5.5);
    EXPECT_DOUBLE_EQ(steps[0].y, 5.5);
    EXPECT_DOUBLE_EQ(steps[1].y, 8.5);

    w.Graphics().SetGraphStyle(CCurveGraphics::kFilled);
    steps = w.Draw();
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps.front().op, "move");
    EXPECT_DOUBLE_EQ(steps.front().y, 5.5); // starts on the baseline
    EXPECT_EQ(steps[steps.size() - 3].op, "line");
    EXPECT_DOUBLE_EQ(steps[steps.size() - 3].x, 10.5); // back to the baseline at the last x
    EXPECT_DOUBLE_EQ(steps[steps.size() - 3].y, 5.5);
    EXPECT_EQ(steps[steps.size() - 2].op, "close");
    EXPECT_EQ(steps.back().op, "fill");
    EXPECT_TRUE(Only(steps, "stroke").empty());

    w.Graphics().SetGraphStyle(7);
    EXPECT_TRUE(w.Draw().empty());
}

// Long lines and areas painted on a cairo surface: densely sampled, and under a clip that
// excludes a rectangle as an opaque widget over the viewer does. Every column of the widget
// shows the curve.
TEST(CurveViewer, LongCurvesPaintEveryColumn)
{
    struct Case
    {
        int style;
        float rate;
        bool excluded;
    };
    const Case cases[] = {
        {CCurveGraphics::kLine, 1, true},    {CCurveGraphics::kLine, 16, false},
        {CCurveGraphics::kFilled, 1, true},  {CCurveGraphics::kFilled, 16, false},
        {CCurveGraphics::kFilled, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "style " << c.style << ", rate " << c.rate << ", excluded " << c.excluded);
        CurveWidget w(640, 60, [](double x) { return 0.5 + 0.4 * std::sin(40 * x); });
        w.Graphics().SetGraphStyle(c.style);
        w.Graphics().SetSampleRate(c.rate);
        w.Graphics().SetColor({255, 255, 255});
        Graphics::CDIBBitmap picture({640, 60}, 32);
        std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
        if (c.excluded)
            Graphics::ExcludeRectFromClip(*surface, {630, 0, 10, 10});
        w.Graphics().Draw(*surface);
        surface->Flush();
        const auto* bits = static_cast<const uint32_t*>(picture.GetBits());
        int empty = 0;
        for (int x = 0; x < 620; ++x) {
            bool painted = false;
            for (int y = 0; y < 60 && !painted; ++y)
                painted = bits[y * 640 + x] >> 24 != 0;
            empty += painted ? 0 : 1;
        }
        EXPECT_EQ(empty, 0);
    }
}

// The runs of a long plot paint what one path would: the same points stroked or filled at once,
// straight through cairo, give the same pixels: within 8 levels, as cairo rounds an edge pixel's
// coverage a little differently inside a clip, where a seam or an edge painted twice would be off
// by a quarter.
TEST(CurveViewer, RunsPaintWhatOnePathWould)
{
    for (const int style : {CCurveGraphics::kLine, CCurveGraphics::kFilled}) {
        SCOPED_TRACE(style);
        CurveWidget w(640, 60, [](double x) { return 0.5 + 0.4 * std::sin(40 * x); });
        w.Graphics().SetGraphStyle(style);
        w.Graphics().SetSampleRate(4);
        w.Graphics().SetAntiAlias(true);
        w.Graphics().SetLineWidth(3);
        w.Graphics().SetColor({255, 255, 255});
        // The points the plot draws, in device pixels (the runs repeat some; the baseline is the
        // bottom row's centre, which the curve never reaches).
        std::map<double, double> points;
        for (const DrawStep& step : w.Draw())
            if ((step.op == "move" || step.op == "line") && step.y != 59.5)
                points[step.x] = step.y;
        ASSERT_GT(points.size(), 2000u);

        Graphics::CDIBBitmap picture({640, 60}, 32);
        std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
        w.Graphics().Draw(*surface);
        surface->Flush();

        cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 60);
        cairo_t* cr = cairo_create(expected);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 3);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
        if (style == CCurveGraphics::kFilled)
            cairo_move_to(cr, points.begin()->first, 59.5);
        for (const auto& [x, y] : points)
            cairo_line_to(cr, x, y);
        if (style == CCurveGraphics::kFilled) {
            cairo_line_to(cr, points.rbegin()->first, 59.5);
            cairo_close_path(cr);
            cairo_fill(cr);
        } else {
            cairo_stroke(cr);
        }
        cairo_destroy(cr);
        cairo_surface_flush(expected);
        const auto* bits = static_cast<const uint8_t*>(picture.GetBits());
        const uint8_t* want = cairo_image_surface_get_data(expected);
        const int stride = cairo_image_surface_get_stride(expected);
        int differing = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 640 * 4; ++x)
                differing += std::abs(int(bits[y * 640 * 4 + x]) - int(want[y * stride + x])) > 8;
        cairo_surface_destroy(expected);
        EXPECT_EQ(differing, 0);
    }
}

TEST(CurveViewer, VerticalRunsTopToBottomWithValuesToTheRight)
{
    CurveWidget w(51, 11, [](double x) { return x; });
    w.widget.GetViewer().SetVertical(true);
    w.widget.SetSize({11, 51});
    const std::vector<DrawStep> steps = w.Draw();
    ASSERT_EQ(Only(steps, "line").size(), 50u);
    EXPECT_DOUBLE_EQ(steps.front().x, 0.5);
    EXPECT_DOUBLE_EQ(steps.front().y, 0.5);
    EXPECT_DOUBLE_EQ(steps[50].x, 10.5);
    EXPECT_DOUBLE_EQ(steps[50].y, 50.5);
}

TEST(CurveViewer, APartialRepaintEvaluatesOnlyThere)
{
    CurveWidget w(300, 40, [](double x) { return x; });
    w.Draw(100, 100);
    const int evaluations = w.curve.Take();
    EXPECT_GE(evaluations, 100);
    EXPECT_LE(evaluations, 104);

    // A clip past the last sample still draws the segment that reaches the edge.
    w.Graphics().SetSampleRate(0.5f);
    const std::vector<DrawStep> steps = w.Draw(299, 1);
    ASSERT_FALSE(Only(steps, "line").empty());
    EXPECT_DOUBLE_EQ(Only(steps, "line").back().x, 299.5);
}

TEST(CurveViewer, HugeCountsZoomsAndRatesStayWithinSixteenSamplesAPixel)
{
    const CParamInfo huge(kParamTypeDiscrete, 0, double(INT_MAX) - 1, 0);
    CurveWidget w(
        100, 30, [](double x) { return x; }, huge);
    ASSERT_EQ(w.widget.GetViewer().GetXConfig().GetPositionsCount(), INT_MAX);
    for (const bool bars : {false, true}) {
        w.Graphics().SetGraphStyle(bars ? CCurveGraphics::kBarGraph : CCurveGraphics::kLine);
        w.Draw();
        EXPECT_LE(w.curve.Take(), 17 * 100);
    }
    w.widget.GetViewer().GetXConfig().SetPositionsZoomEnabled(true);
    w.widget.GetViewer().GetXConfig().SetZoom(1000);
    w.Draw();
    EXPECT_LE(w.curve.Take(), 17 * 100);

    CurveWidget c(100, 30, [](double x) { return x; });
    c.Graphics().SetSampleRate(1e9f);
    EXPECT_EQ(c.Graphics().GetSampleRate(), 16.0f);
    c.Graphics().SetEnvelope(true);
    for (const bool envelope : {false, true}) {
        c.Graphics().SetEnvelope(envelope);
        c.Draw();
        EXPECT_LE(c.curve.Take(), 17 * 100);
    }
    c.Graphics().SetSampleRate(std::nanf(""));
    EXPECT_EQ(c.Graphics().GetSampleRate(), 0.0f);
    EXPECT_TRUE(c.Draw().empty());
    EXPECT_EQ(c.curve.Take(), 0);
}

// A line width that is no number of pixels keeps the last one (NaN emptied a plot drawn in runs),
// and a widget wider than 134,217,728 pixels at 16 samples a pixel still draws its curve (its
// sample count went past int's range).
TEST(CurveViewer, NonFiniteLineWidthsAndHugeWidthsStillDrawTheCurve)
{
    CurveWidget w(640, 60, [](double x) { return x; });
    w.Graphics().SetLineWidth(2);
    for (const double width : {std::nan(""), -1.0, kInf}) {
        SCOPED_TRACE(width);
        w.Graphics().SetLineWidth(width);
        EXPECT_EQ(w.Graphics().GetLineWidth(), 2);
        EXPECT_GT(Only(w.Draw(), "line").size(), 600u);
    }

    CurveWidget wide(200, 30, [](double x) { return x; });
    wide.Graphics().SetSampleRate(16);
    wide.widget.SetSize({134217728 + 64, 30});
    CRecordingSurface surface(200, 30);
    wide.Graphics().Draw(surface);
    EXPECT_GT(Only(surface.Take(), "line").size(), 16u * 190);
}

TEST(CurveViewer, EnvelopeDrawsTwoStrokesPerColumn)
{
    CurveWidget w(20, 20, [](double x) { return std::fmod(x * 100, 1.0); });
    w.Graphics().SetSampleRate(8);
    w.Graphics().SetEnvelope(true);
    const std::vector<DrawStep> steps = w.Draw();
    // Samples from 19.5 on round to a 21st column: 20 changes, each a low-to-high stroke and a link.
    EXPECT_EQ(Only(steps, "stroke").size(), 40u);
    w.Graphics().SetEnvelope(false);
    EXPECT_EQ(Only(w.Draw(), "stroke").size(), 1u);
}

TEST(CurveViewer, HitTestBandsAndAreas)
{
    CurveWidget w(51, 51, [](double) { return 0.8; }); // the curve's row is 10
    struct Case
    {
        int style;
        bool vertical;
        int x, y;
        bool hit;
    };
    const Case cases[] = {
        {0, false, 20, 7, false},  {0, false, 20, 8, true},   {0, false, 20, 11, true},
        {0, false, 20, 12, false}, {1, false, 20, 9, false},  {1, false, 20, 10, true},
        {1, false, 20, 49, true},  {1, false, 20, 50, false}, {2, false, 3, 30, true},
        {0, true, 39, 20, true},   {0, true, 42, 20, true},   {0, true, 38, 20, false},
        {0, true, 43, 20, false},  {2, true, 1, 20, true},    {2, true, 41, 20, false},
    };
    for (const Case& c : cases) {
        w.Graphics().SetGraphStyle(c.style);
        w.widget.GetViewer().SetVertical(c.vertical);
        EXPECT_EQ(w.Graphics().HitTest({c.x, c.y}), c.hit)
            << c.style << (c.vertical ? " vertical " : " ") << c.x << "," << c.y;
    }
    // An infinite curve or default position never reaches an int conversion.
    w.curve.Set([](double) { return kInf; });
    w.Graphics().SetGraphStyle(0);
    w.widget.GetViewer().SetVertical(false);
    EXPECT_FALSE(w.Graphics().HitTest({3, 3}));
    // A value far past the range saturates its row; the band around it stays in range.
    for (const double far : {1e15, -1e15}) {
        w.curve.Set([far](double) { return far; });
        EXPECT_FALSE(w.Graphics().HitTest({3, 3})) << far;
        w.Graphics().HitTest({INT_MIN, INT_MAX}); // a pointer far away, too
    }
}

TEST(CurveViewer, AntiAliasingAndRedrawsFollowTheSettings)
{
    CurveWidget w(20, 20, [](double x) { return x; });
    w.Draw();
    EXPECT_EQ(w.antialias, std::vector<int>{1});
    Tests::CEventCounter published(w.Graphics().GetAntiAliasChangedEvent());
    w.Graphics().SetAntiAlias(true);
    w.Graphics().SetAntiAlias(true);
    EXPECT_EQ(published.Take(), 1);
    w.Draw();
    EXPECT_EQ(w.antialias, std::vector<int>{6});
    w.Graphics().SetAntiAliasMode(4);
    w.Draw();
    EXPECT_EQ(w.antialias, std::vector<int>{4});

    Tests::CEventCounter redraws(&w.widget.GetRedrawEvent());
    w.Graphics().SetColor({1, 2, 3});
    w.Graphics().SetColor({1, 2, 3});
    w.Graphics().SetLineWidth(2);
    w.Graphics().SetAntiAliasMode(0); // stored, no redraw
    EXPECT_EQ(redraws.Take(), 2);
    w.curve.Set([](double x) { return 1 - x; });
    EXPECT_EQ(redraws.Take(), 1);
    EXPECT_FALSE(w.widget.IsMouseSensitive());
}

TEST(CurveViewer, ExtraPixelsFollowZoomAndSize)
{
    CurveWidget w(100, 50, [](double x) { return x; });
    Tests::CEventCounter extra(w.Graphics().GetExtraPixelsChangedEvent());
    w.widget.GetViewer().GetXConfig().SetZoom(3);
    w.widget.GetViewer().GetYConfig().SetZoom(1.5);
    EXPECT_EQ(extra.Take(), 2);
    EXPECT_DOUBLE_EQ(w.Graphics().GetXExtraPixels(), 200);
    EXPECT_DOUBLE_EQ(w.Graphics().GetYExtraPixels(), 25);
    w.widget.SetSize({50, 50});
    EXPECT_EQ(extra.Take(), 1);
    EXPECT_DOUBLE_EQ(w.Graphics().GetXExtraPixels(), 100);
}

// A sample costs its curve's steps (a sum of 1,000 functions: 1,001): within a paint's budget of
// steps the graph takes fewer samples over the same length, instead of evaluating every node at
// every sample; without a budget it samples as ever.
TEST(CurveViewer, APaintSamplesACostlyCurveWithinItsBudgetOfSteps)
{
    CurveWidget w(200, 50, [](double x) { return x; });
    Math::CFunctionsSum sum(1000, 1);
    for (int i = 0; i < 1000; ++i)
        sum.SetFunction(i, new Tests::CCountingFunction([](double x) { return x / 1000; }, &w.curve.evaluations));
    w.curve.curve.SetValue(sum);
    ASSERT_EQ(w.curve.curve.GetValue().CountEvaluationSteps(), 1001u);
    w.curve.Take();

    const std::vector<DrawStep> whole = Only(w.Draw(), "line");
    EXPECT_EQ(w.curve.Take(), 200 * 1000);
    {
        const GUI::CSampleBudget paint(20 * 1001);
        const std::vector<DrawStep> cut = Only(w.Draw(), "line");
        EXPECT_TRUE(paint.IsSpent());
        EXPECT_LE(w.curve.Take(), 20 * 1000);
        ASSERT_GE(cut.size(), 10u);
        EXPECT_LT(cut.size(), whole.size());
        EXPECT_NEAR(cut.back().x, whole.back().x, 1); // the same length, coarser
    }
    {
        const GUI::CSampleBudget paint(1001); // one sample is no curve
        EXPECT_TRUE(w.Draw().empty());
        EXPECT_EQ(w.curve.Take(), 0);
    }
}
