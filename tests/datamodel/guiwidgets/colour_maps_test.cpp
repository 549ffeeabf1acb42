#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "../event_counter.h"
#include "../link_test_support.h"
#include "datamodel/guiwidgets/colour_maps.h"
#include "datamodel/guiwidgets/colour_scale_widget.h"
#include "gui/sample_budget.h"
#include "viewers_test_helpers.h"

using namespace Orlo;
using DataModel::GUIWidgets::CGUICurveOverTimeColorMap;
using DataModel::GUIWidgets::CGUISurfaceColorMap;
using DataModel::GUIWidgets::PremultipliedPixel;
using DataModel::Objects::CCaptureSurface;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::kParamTypeContinuous;
using DataModel::Objects::kParamTypeDiscrete;
using Tests::CManualCounter;
using Tests::CManualTimers;

namespace {

const CParamInfo kUnit(kParamTypeContinuous, 0, 1, 0);

// z = (x + y) / 2 over the unit square.
class CMean final : public virtual Math::IBinaryFunction
{
public:
    double Evaluate(double x, double y) const override { return (x + y) / 2; }
    IBinaryFunction* Clone() const override { return new CMean; }
    const char* GetTypeId() const override { return "{5A0C1E2B-0000-4000-8000-0000000000C3}"; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }
};

// The mean at the cost of a tree of a thousand nodes, counting its evaluations.
class CCostlyMean final : public virtual Math::IBinaryFunction
{
public:
    explicit CCostlyMean(int* counter) : m_counter(counter) {}
    double Evaluate(double x, double y) const override
    {
        ++*m_counter;
        return (x + y) / 2;
    }
    uint64_t CountEvaluationSteps() const override { return 1000; }
    IBinaryFunction* Clone() const override { return new CCostlyMean(m_counter); }
    const char* GetTypeId() const override { return "{5A0C1E2B-0000-4000-8000-0000000000C4}"; }
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(Serialization::IReadDataStream&) override { return true; }

private:
    int* m_counter;
};

struct MeanSurface
{
    MeanSurface() : surface(new CMean)
    {
        surface.GetEditableInfo().SetXInfo(&kUnit);
        surface.GetEditableInfo().SetYInfo(&kUnit);
        surface.GetEditableInfo().SetZInfo(&kUnit);
    }
    CCaptureSurface surface;
};

uint32_t Grey(double v)
{
    const auto b = uint8_t(int(255 * v));
    return PremultipliedPixel(255, b, b, b);
}

// Draws the widget's graphics on a scratch surface of its size.
void DrawOnce(GUI::CLightWidget& widget)
{
    const Core::C2DSize size = widget.GetSize();
    Graphics::CDIBBitmap target({std::max(size.width, 1), std::max(size.height, 1)}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    widget.GetGraphics()->Draw(*surface);
}

uint32_t At(const Graphics::CDIBBitmap& bitmap, int width, int x, int y)
{
    return static_cast<const uint32_t*>(bitmap.GetBits())[size_t(y) * width + x];
}

} // namespace

TEST(SurfaceColorMap, SamplesTheSurfaceOverBothAxes)
{
    MeanSurface mean;
    CGUISurfaceColorMap map(&mean.surface);
    map.SetSize({100, 50});
    DrawOnce(map);
    const auto& d = map.GetDrawer();
    const int w = d.GetBitmapSize().width;
    EXPECT_EQ(At(d.GetBitmap(), w, 0, 49), Grey(0)); // bottom left
    EXPECT_EQ(At(d.GetBitmap(), w, 99, 0), Grey(1)); // top right
    EXPECT_EQ(At(d.GetBitmap(), w, 49, 0), Grey((49.0 / 99 + 1) / 2));

    // Turned: x runs up, y to the right; (x 0, y 1) lands at the bottom right. The counts are
    // exchanged with the axes: 50 columns by 100 rows, in a bitmap at least the widget's size.
    CGUISurfaceColorMap turned(&mean.surface);
    turned.SetSize({100, 50});
    turned.GetDrawer().SetOrientation(1);
    DrawOnce(turned);
    const auto& t = turned.GetDrawer();
    ASSERT_EQ(t.GetBitmapSize(), Core::C2DSize(100, 100));
    EXPECT_EQ(At(t.GetBitmap(), 100, 49, 99), Grey(0.5)); // x 0, y 1
    EXPECT_EQ(At(t.GetBitmap(), 100, 0, 0), Grey(0.5));   // x 1, y 0
    EXPECT_EQ(At(t.GetBitmap(), 100, 49, 0), Grey(1));
    EXPECT_EQ(At(t.GetBitmap(), 100, 0, 99), Grey(0));
    EXPECT_EQ(At(t.GetBitmap(), 100, 0, 49), Grey((50.0 / 99) / 2)); // x 50/99 up, y 0
}

// Within a paint's budget of steps a map of a costly surface samples less each way, stretched over
// the widget, instead of evaluating the whole tree at every pixel.
TEST(SurfaceColorMap, APaintSamplesACostlySurfaceWithinItsBudgetOfSteps)
{
    int evaluations = 0;
    CCaptureSurface surface(new CCostlyMean(&evaluations));
    surface.GetEditableInfo().SetXInfo(&kUnit);
    surface.GetEditableInfo().SetYInfo(&kUnit);
    surface.GetEditableInfo().SetZInfo(&kUnit);
    CGUISurfaceColorMap map(&surface);
    map.SetSize({100, 100});
    DrawOnce(map);
    EXPECT_EQ(evaluations, 100 * 100);
    evaluations = 0;
    {
        const GUI::CSampleBudget paint(1000 * 1000);
        DrawOnce(map);
        EXPECT_TRUE(paint.IsSpent());
    }
    EXPECT_GT(evaluations, 500);
    EXPECT_LE(evaluations, 1000);
    // The top-right corner is still the mean's 1 (the bitmap keeps its first rows).
    const auto& d = map.GetDrawer();
    const int side = int(std::sqrt(evaluations));
    EXPECT_EQ(At(d.GetBitmap(), d.GetBitmapSize().width, side - 1, 0), Grey(1));
}

TEST(SurfaceColorMap, CountsRatesOpacityAndCaps)
{
    MeanSurface mean;
    CGUISurfaceColorMap map(&mean.surface);
    map.SetSize({100, 50});
    map.GetDrawer().SetSampleRate(0.5f);
    DrawOnce(map);
    const auto& d = map.GetDrawer();
    EXPECT_EQ(d.GetBitmapSize(), Core::C2DSize(100, 50)); // never smaller than the widget
    EXPECT_EQ(At(d.GetBitmap(), 100, 49, 0), Grey(1));    // the 50 x 25 block's top-right corner

    map.GetDrawer().SetOpacity(0.5);
    DrawOnce(map);
    EXPECT_EQ(At(d.GetBitmap(), 100, 49, 0), 0x80808080u); // premultiplied white at alpha 128

    const CParamInfo five(kParamTypeDiscrete, 0, 4, 0);
    MeanSurface discrete;
    discrete.surface.GetEditableInfo().SetXInfo(&five);
    CGUISurfaceColorMap huge(&discrete.surface);
    huge.GetViewer().GetXConfig().SetPositionsCount(INT_MAX);
    huge.GetViewer().GetYConfig().SetPositionsCount(INT_MAX);
    huge.SetSize({40, 30});
    DrawOnce(huge);
    EXPECT_LE(huge.GetDrawer().GetBitmapSize().width, 40); // the x axis' own 5 positions
    EXPECT_LE(huge.GetDrawer().GetBitmapSize().height, 4 * 30);
}

namespace {

// A curve-over-time map on a manual clock and timers, showing a constant curve at value.
struct TimeMap
{
    explicit TimeMap(int width = 300, int height = 128)
        : curve(kUnit, kUnit, [this](double) { return value; }), map(&timers, &curve.curve, &counter)
    {
        map.GetViewer().ResetPositionsCounts();
        map.SetSize({width, height});
        timers.Tick(); // the first sizing resets the display and its clock
    }
    void Wait(double ms)
    {
        counter.AdvanceMs(ms);
        timers.Tick();
    }
    uint32_t Pixel(int column, int row)
    {
        const auto& d = map.GetDrawer();
        return At(*d.GetBitmap(), d.GetBitmapSize().width, column, row);
    }

    double value = 1;
    CManualCounter counter;
    CManualTimers timers;
    Tests::CountedCurve curve;
    CGUICurveOverTimeColorMap map;
};

} // namespace

TEST(CurveOverTimeColorMap, EachTickAddsTheColumnsDueFadedFromTheLastSample)
{
    TimeMap m;
    auto& d = m.map.GetDrawer();
    EXPECT_EQ(d.GetWritePosition(), -1);
    m.Wait(50); // 3 columns: the new sample at 3, columns 1 and 2 faded from the zeroed history
    EXPECT_EQ(d.GetWritePosition(), 3);
    EXPECT_EQ(m.Pixel(3, 0), Grey(1));
    EXPECT_EQ(m.Pixel(1, 0), Grey(1.0 / 3));
    EXPECT_EQ(m.Pixel(2, 127), Grey(2.0 / 3));
    EXPECT_EQ(m.Pixel(4, 0), 0u);   // not written yet
    EXPECT_EQ(m.curve.Take(), 128); // one sample per curve position

    m.value = 0;
    m.Wait(1000); // a stall: 60 columns in one fade from white to black
    EXPECT_EQ(d.GetWritePosition(), 63);
    EXPECT_EQ(m.Pixel(63, 5), Grey(0));
    EXPECT_EQ(m.Pixel(33, 5), Grey(0.5));
    EXPECT_EQ(m.curve.Take(), 128);
}

TEST(CurveOverTimeColorMap, LongStallsRewriteEachColumnOnceAndCatchUp)
{
    TimeMap m;
    auto& d = m.map.GetDrawer();
    m.Wait(50);
    m.value = 0;
    m.Wait(3600 * 1000.0); // an hour: 216,000 columns due, each of the 300 written once
    EXPECT_EQ(d.GetWritePosition(), (3 + 216000) % 300);
    EXPECT_NEAR(d.GetDrawnTime(), 3600 * 1000.0 + 50, 20);
    EXPECT_EQ(m.curve.Take(), 2 * 128);
    m.Wait(50);
    EXPECT_EQ(d.GetWritePosition(), (3 + 216000 + 3) % 300); // back to 3 columns a tick

    // Exactly one span due also redraws the whole display instead of leaving it stale.
    m.value = 1;
    m.Wait(5000);
    EXPECT_EQ(m.Pixel(d.GetWritePosition(), 0), Grey(1));
}

TEST(CurveOverTimeColorMap, PauseResumeAndResize)
{
    TimeMap m;
    auto& d = m.map.GetDrawer();
    m.Wait(50);
    m.Wait(50);
    EXPECT_EQ(d.GetWritePosition(), 6);
    Tests::CEventCounter paused(d.GetPausedChangedEvent());
    d.SetPaused(true);
    d.SetPaused(true);
    EXPECT_EQ(paused.Take(), 1);
    EXPECT_TRUE(d.IsPaused());
    m.Wait(500);
    EXPECT_EQ(d.GetWritePosition(), 6); // paused ticks do nothing
    d.SetPaused(false);
    EXPECT_EQ(d.GetWritePosition(), -1); // resuming starts from an empty display
    m.Wait(50);
    m.Wait(50);
    m.Wait(50);
    m.Wait(50);
    EXPECT_EQ(d.GetWritePosition(), 12);

    m.map.SetSize({150, 128});
    m.timers.Tick();
    EXPECT_EQ(d.GetWritePosition(), 6);
    EXPECT_EQ(d.GetBitmapSize(), Core::C2DSize(150, 128));

    // Huge sample rates and sizes keep the ring within 4 times the widget and 32,767.
    d.SetSampleRate(1e9f);
    m.timers.Tick();
    EXPECT_EQ(d.GetBitmapSize(), Core::C2DSize(600, 512));
}

// A map crossed in one tick would rewrite its whole ring of 2,000 x 2,000 at every tick: it keeps
// fewer columns, so that a tick writes a bounded number of pixels, and still shows the newest
// sample at its edge. A long duration keeps every column.
TEST(CurveOverTimeColorMap, AShortDurationBoundsThePixelsATickWrites)
{
    TimeMap m(500, 500);
    auto& d = m.map.GetDrawer();
    d.SetSampleRate(4);
    d.SetDuration(50);
    m.timers.Tick();
    const Core::C2DSize ring = d.GetBitmapSize();
    EXPECT_EQ(ring.height, 2000);
    EXPECT_GE(ring.width, 2);
    EXPECT_LE(int64_t(ring.width) * ring.height, DataModel::GUIWidgets::CGUICurveOverTimeColorMapDrawer::kTickPixels);
    for (int tick = 0; tick < 3; ++tick)
        m.Wait(50);
    EXPECT_EQ(m.Pixel(d.GetWritePosition(), 0), Grey(1));
    EXPECT_EQ(m.Pixel(d.GetWritePosition(), 1999), Grey(1));

    d.SetDuration(5000);
    m.timers.Tick();
    EXPECT_EQ(d.GetBitmapSize(), Core::C2DSize(2000, 2000));
}

TEST(CurveOverTimeColorMap, VerticalWritesRowsAtTheBottom)
{
    TimeMap m(100, 200);
    auto& d = m.map.GetDrawer();
    d.SetOrientation(1);
    m.timers.Tick();
    m.Wait(50); // 200 rows over 5 s: 2 rows a tick
    EXPECT_EQ(d.GetDisplaySize(), Core::C2DSize(100, 200));
    EXPECT_EQ(d.GetWritePosition(), 2);
    EXPECT_EQ(m.Pixel(0, 2), Grey(1));
    EXPECT_EQ(m.Pixel(99, 1), Grey(0.5));

    // The timer goes with the widget.
    Graphics::CDIBBitmap target({100, 200}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(target.CreateDrawSurface());
    d.Draw(*surface);
}

// The map of (x + y) / 2, blue to yellow, stretched from a half-rate sampling.
TEST(SurfaceColorMap, ThePictureOfTheMean)
{
    MeanSurface mean;
    CGUISurfaceColorMap map(&mean.surface);
    map.GetDrawer().SetLowColor({20, 40, 160});
    map.GetDrawer().SetHighColor({250, 230, 40});
    map.GetDrawer().SetSampleRate(0.5f);
    map.SetSize({120, 60});
    Graphics::CDIBBitmap picture({120, 60}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
    map.GetGraphics()->Draw(*surface);
    surface->Flush();
    Tests::ExpectMatchesGolden(picture, "surface_map.png", 2, 0);
}
