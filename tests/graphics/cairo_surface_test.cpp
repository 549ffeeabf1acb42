/*
 * Draws through the cairo-backed surface and its path, source, mask, font, pattern and clip
 * interfaces, then checks what came out. Usually a test makes a bitmap, takes a surface from it,
 * draws, and compares pixels; where pixels say too little, it reads the raw cairo context for its
 * matrix, status or metrics. One table of extreme calls is shared by two tests: one draws on a
 * whole bitmap, the other on a part of a larger image. Both wrap each entry in Save and Restore
 * and then fill an ordinary square, which shows that the context outlived the entry. Drawings that
 * could stall run on a worker thread with a deadline. The last test also collects the causes told
 * for refused drawing calls.
 */
#include "graphics/cairo_surface.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/bitmap.h"
#include "graphics/graphics_base.h"
#include "test_support.h"

using namespace Orlo::Graphics;
using Orlo::Core::C2DPoint;
using Orlo::Core::C2DRectangle;
using Orlo::Core::C2DSize;

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // The leak checker looks this hook up by its C name, hence the extern "C". The text after
    // "leak:" is matched as a substring against the frames of a leak's stack, so it covers a
    // versioned library name as well.
    return "leak:libfontconfig.so\n";
}

// Cairo and pixman are not instrumented: a paint that reads freed pixel memory is not reported,
// and the quarantine keeps the old pixels there. Freed memory is overwritten so that such a paint
// shows in the pixels it draws.
extern "C" const char* __asan_default_options()
{
    // Up to this many bytes of each freed block are overwritten; 1048576 is exactly the 512 * 512
    // * 4 bytes of the larger picture in WhatIsDrawnFromABitmapOutlivesIt. Raise it together with
    // that size, or the end of the freed picture keeps its old pixels.
    return "max_free_fill_size=1048576";
}

// The matrix is compared with EXPECT_EQ, not with a tolerance. The cosine of pi/2 computed in
// doubles is about 6e-17 and not 0, so plain trigonometry would not pass: quarter turns must yield
// exact zeros and ones.
TEST(CairoDrawSurface, QuarterTurnsAreExact)
{
    CDIBBitmap bitmap({4, 4}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    ASSERT_TRUE(surface);
    // The raw context is borrowed: the surface goes on using it, so the test must not destroy it.
    auto* cr = static_cast<cairo_t*>(surface->GetInterface(kCairoContextInterfaceId));
    struct Case
    {
        // Cairo computes x' = xx*x + xy*y and y' = yx*x + yy*y, so a turn by t has xx = yy = cos
        // t, yx = sin t and xy = -sin t. For 450, which is one turn and 90 degrees, that is 0, 0,
        // 1 and -1.
        double degrees, xx, yx, xy, yy;
    } cases[] = {{450, 0, 1, -1, 0}, {-90, 0, -1, 1, 0}, {180, -1, 0, 0, -1}, {360, 1, 0, 0, 1}, {0, 1, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        // Rotate multiplies into the current matrix. Without the Save and Restore of each round
        // the turns would add up, and the second case would be checked at 450 - 90 = 360 degrees.
        surface->Save();
        surface->GetTransform().Rotate(c.degrees);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        EXPECT_EQ(m.xx, c.xx);
        EXPECT_EQ(m.yx, c.yx);
        EXPECT_EQ(m.xy, c.xy);
        EXPECT_EQ(m.yy, c.yy);
        surface->Restore();
    }
}

// A bitmap deleted after it was selected as source or mask, or made a pattern, is still what the
// next paint draws: not freed memory, nor a bitmap made since in its place.
TEST(CairoDrawSurface, WhatIsDrawnFromABitmapOutlivesIt)
{
    // Paints the whole bitmap in one colour through a surface that lives only for this call. The
    // Flush brings the drawing into the bitmap's memory before that surface goes.
    const auto fill = [](IBitmap& bitmap, double r, double g, double b) {
        std::unique_ptr<IDrawSurface> s(bitmap.CreateDrawSurface());
        s->GetSource().SetRGB(r, g, b);
        s->Paint();
        s->Flush();
    };
    // The pictures hold 4,096 and 1,048,576 bytes of pixels, so both a small and a large block are
    // freed and allocated again.
    for (int side : {32, 512})
        for (const char* use : {"source", "mask", "pattern"}) {
            SCOPED_TRACE(std::to_string(side) + " " + use);
            const std::string how = use;
            CDIBBitmap canvas({64, 64}, 32);
            std::unique_ptr<IDrawSurface> surface(canvas.CreateDrawSurface());
            ASSERT_TRUE(surface);
            auto picture = std::make_unique<CDIBBitmap>(C2DSize(side, side), 32);
            fill(*picture, 0, 0, 1);
            std::unique_ptr<IDrawPattern> pattern;
            if (how == "source") {
                surface->GetSource().SetBitmap(*picture, 0, 0, 0, 4);
            } else if (how == "mask") {
                // The mask is taken from the picture's opaque alpha, so its blue does not matter
                // here; the blue that is checked comes from the source set next.
                surface->GetMask().SetBitmap(*picture, 0, 0, 0, 4);
                surface->GetSource().SetRGB(0, 0, 1);
            } else {
                pattern.reset(surface->GetPatternFactory().CreateBitmapPattern(*picture, 0, 0));
                ASSERT_TRUE(pattern);
            }
            // The picture goes before anything is painted with it. From here the surface or the
            // pattern must hold pixels of its own, or keep the old ones alive.
            picture.reset();
            // A bitmap of the same size may well get the memory just freed, so a picture
            // remembered by its address alone would now show this one.
            CDIBBitmap later(C2DSize(side, side), 32);
            later.Clear();
            // The later bitmap has to give a visibly different result if it is drawn by mistake.
            // As a source, red does that. As a mask, red would be as opaque as the first picture
            // and let the blue through just the same, so there it stays transparent.
            if (how != "mask")
                fill(later, 1, 0, 0);
            // The pattern becomes the source only after its bitmap is gone, so the pattern object
            // itself has to carry the pixels.
            if (pattern)
                pattern->SetAsSource();
            if (how == "mask")
                surface->PaintMasked();
            else
                surface->Paint();
            surface->Flush();
            EXPECT_EQ(Pixel(canvas, 5, 5), 0xFF0000FFu);
            // With side 32 this is the last pixel the picture covers, so its far end is checked as
            // well as the inside.
            EXPECT_EQ(Pixel(canvas, 31, 31), 0xFF0000FFu);
        }
}

TEST(CairoDrawSurface, ATransformOrFontSizeCairoRefusesDrawsNothingUntilRestored)
{
    // Scripts and skins hand these numbers through; cairo would take any of them as an error of
    // the whole context, and everything drawn after it in the same paint would be lost.
    const double nan = std::nan("");
    struct Case
    {
        const char* name;
        // These are plain function pointers, so the lambdas cannot capture the local nan; the
        // number reaches them as an argument instead.
        void (*apply)(IDrawSurface&, double);
        // The value 1e-200 on both axes is refused although neither factor is 0: the determinant
        // would be 1e-400, which is below the smallest double and becomes 0, so the matrix has no
        // inverse.
        double value;
    } cases[] = {
        {"scale 0", [](IDrawSurface& s, double v) { s.GetTransform().Scale(v, 1); }, 0},
        {"scale NaN", [](IDrawSurface& s, double v) { s.GetTransform().Scale(1, v); }, nan},
        {"scale infinite", [](IDrawSurface& s, double v) { s.GetTransform().Scale(v, v); }, INFINITY},
        {"scale to a singular matrix", [](IDrawSurface& s, double v) { s.GetTransform().Scale(v, v); }, 1e-200},
        {"translate NaN", [](IDrawSurface& s, double v) { s.GetTransform().Translate(v, 0); }, nan},
        {"translate infinite", [](IDrawSurface& s, double v) { s.GetTransform().Translate(0, v); }, -INFINITY},
        {"font size NaN", [](IDrawSurface& s, double v) { s.GetFont().SetFontSize(v); }, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDIBBitmap bitmap({4, 4}, 32);
        std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
        IDrawPath& path = surface->GetPath();
        path.NewPath();
        path.Rectangle(0, 0, 4, 4); // a path made before the refused value is kept
        surface->Save();
        c.apply(*surface, c.value);
        surface->GetSource().SetRGBA(1, 1, 1, 1);
        // The result is not looked at. Measuring text asks cairo for a scaled font under the
        // refused matrix or size, another place where the context could enter its error state.
        surface->GetFont().GetTextExtents("Wah", 1);
        surface->Fill();
        surface->Restore();
        // True for the names that do not begin with "font". A refused font size need not stop the
        // fill of a path, so that case is judged only by the paint after the restore.
        if (std::string(c.name).rfind("font", 0) != 0) {
            // The bitmap was not cleared, so this also relies on a new bitmap starting as zeros.
            EXPECT_EQ(Pixel(bitmap, 2, 2), 0u); // scaled or moved to nothing: not drawn
        }
        surface->GetSource().SetRGBA(0, 0, 1, 1);
        // No new path is made here. This fill uses the rectangle built before the Save, so neither
        // the refused state nor the Restore may drop it.
        surface->Fill();
        EXPECT_EQ(Pixel(bitmap, 2, 2), 0xFF0000FFu); // the paint goes on after the restore
    }
}

TEST(CairoDrawSurface, ArcsOfAnySweepOrRadiusFinishAtOnce)
{
    // A script's Arc reaches cairo with any numbers: cairo walked a sweep of a billion degrees or
    // a radius of 1e300 for minutes, and asserted on an infinite or NaN angle.
    struct Case
    {
        const char* name;
        bool negative;
        // The disc is centred on (2, 2). The far corner of pixel (2, 2) is 1.414 away, less than
        // the radius 1.5, so a whole disc covers the pixel fully and its colour can be compared
        // exactly.
        double radius, angle1, angle2;
        // Why the part of a disc is not looked at: an end behind the start is brought forward by
        // whole turns, and -1e9 degrees then lands on 80. The arc from 0 to 80 degrees is closed
        // by its chord and leaves the centre out.
        int centre; // 1 filled, 0 empty, -1 not looked at (a part of the disc, a path past cairo's range)
    } cases[] = {
        {"a billion degrees", false, 1.5, 0, 1e9, 1},
        {"a billion degrees back", true, 1.5, 0, -1e9, 1},
        {"the end a billion degrees behind", false, 1.5, 0, -1e9, -1},
        {"a turn of radius 1e300", false, 1e300, 0, 360, -1},
        {"an infinite end", false, 1.5, 0, INFINITY, 0},
        {"an infinite end back", true, 1.5, 0, -INFINITY, 0},
        {"a start that is not a number", true, 1.5, std::nan(""), 3, 0},
        {"an infinite radius", false, INFINITY, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDIBBitmap bitmap({4, 4}, 32);
        std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
        IDrawPath& path = surface->GetPath();
        path.NewPath();
        if (c.negative)
            path.ArcNegative(2, 2, c.radius, c.angle1, c.angle2);
        else
            path.Arc(2, 2, c.radius, c.angle1, c.angle2);
        surface->GetSource().SetRGBA(0, 0, 1, 1);
        surface->Fill();
        if (c.centre >= 0) {
            EXPECT_EQ(Pixel(bitmap, 2, 2), c.centre ? 0xFF0000FFu : 0u);
        }
        // Starts over, so that the rectangle is judged without whatever the arc left in the path.
        path.NewPath();
        path.Rectangle(0, 0, 1, 1);
        surface->Fill();
        EXPECT_EQ(Pixel(bitmap, 0, 0), 0xFF0000FFu); // the context still draws
    }
}

namespace {

// Strokes a line and a curve across the surface.
void StrokeLineAndCurve(IDrawSurface& s)
{
    // Adds to the current path without clearing it: points a caller has already placed are stroked
    // along with these.
    IDrawPath& path = s.GetPath();
    path.MoveTo(1, 1);
    path.LineTo(15, 5);
    path.CurveTo(2, 8, 14, 8, 3, 11);
    s.GetSource().SetRGBA(1, 0, 0, 1);
    s.Stroke();
}

// The dash pattern stays set in the surface's state after the call; the Restore of the test that
// runs the case takes it away.
void StrokeDashed(IDrawSurface& s, double on, double off, double offset)
{
    const double dashes[] = {on, off};
    s.GetSettings().SetDash(dashes, 2, offset);
    StrokeLineAndCurve(s);
}

// Both circles share the centre and the inner one has radius 0, so the colour runs from red in the
// middle to green at distance r.
void PaintRadialGradient(IDrawSurface& s, double cx, double cy, double r)
{
    std::unique_ptr<IGradientDrawPattern> gradient(s.GetPatternFactory().CreateRadialGradient(cx, cy, 0, cx, cy, r));
    // A null pattern counts as a refusal of the numbers. Nothing is painted then, and the case
    // passes as long as later drawing works.
    if (!gradient)
        return;
    gradient->AddColorStopRGB(0, 1, 0, 0);
    gradient->AddColorStopRGB(1, 0, 1, 0);
    gradient->SetAsSource();
    s.Paint();
}

void PaintLinearGradient(IDrawSurface& s, double x0, double y0, double x1, double y1)
{
    std::unique_ptr<IGradientDrawPattern> gradient(s.GetPatternFactory().CreateLinearGradient(x0, y0, x1, y1));
    if (!gradient)
        return;
    gradient->AddColorStopRGB(0, 1, 0, 0);
    gradient->AddColorStopRGB(1, 0, 1, 0);
    // The gradient's coordinates are tied to the transform in force at this call, so a case sets
    // its scale or translation before it calls the helper.
    gradient->SetAsSource();
    s.Paint();
}

void PaintBitmapSource(IDrawSurface& s, double x, double y)
{
    // The picture is transparent and leaves no visible pixels. What is tested is that its position
    // and the transform neither stall cairo nor fail the context. The fourth argument of
    // SetBitmap, 1, repeats the picture, so there is something to sample even far from its place.
    CDIBBitmap picture({2, 2}, 32);
    picture.Clear();
    s.GetSource().SetBitmap(picture, x, y, 1, 4);
    s.Paint();
}

// Runs the work on a thread of its own: a regression that stalls cairo fails the test instead of
// holding the run. A stalled thread is left behind; the process ends with the test program.
bool FinishesWithin(std::chrono::seconds deadline, std::function<void()> work)
{
    // Shared between this function and the worker: after a missed deadline the function returns
    // while the worker may still run, and the promise must live until the worker has set it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread worker([done, work = std::move(work)] {
        work();
        done->set_value();
    });
    if (finished.wait_for(deadline) != std::future_status::ready) {
        // Destroying a thread that is neither joined nor detached ends the program, and joining
        // would wait for the very stall being reported.
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

// Lines back and forth between three points, each crossing the others.
void AddLinesOverOneSpot(IDrawPath& path, int count)
{
    // With x alternating between 1 and 15 and y cycling through 1, 8 and 15, the points are (1,
    // 1), (15, 8), (1, 15), (15, 1), (1, 8), (15, 15) and then the same again. The first LineTo
    // ends where MoveTo began and has no length.
    path.MoveTo(1, 1);
    for (int i = 0; i < count; ++i)
        path.LineTo(1 + (i % 2) * 14, 1 + (i % 3) * 7);
}

// Calls of scripts and skins cairo once took badly, each drawn in a saved state of its own.
struct HostileCase
{
    const char* name;
    // Runs between a Save and a Restore made by the test, so it may leave any transform, clip,
    // source or setting behind. The path is not part of cairo's saved state; FillNextWidget clears
    // it for that reason.
    std::function<void(IDrawSurface&)> hostile;
};

// At namespace scope, so that the lambdas of the table can use it without a capture.
const double nan = std::nan("");

// Entries draw on 16 by 16 pixels and run in both tests below. They must not paint in blue: both
// tests take a blue value left of the square drawn afterwards as a sign that the square has moved.
const HostileCase kHostileCases[] = {
    {"line width 1e12", [](IDrawSurface& s) { s.GetSettings().SetLineWidth(1e12); StrokeLineAndCurve(s); }},
    {"line width 1e14", [](IDrawSurface& s) { s.GetSettings().SetLineWidth(1e14); StrokeLineAndCurve(s); }},
    {"line width NaN", [](IDrawSurface& s) { s.GetSettings().SetLineWidth(nan); StrokeLineAndCurve(s); }},
    {"line width scaled past the bound",
     [](IDrawSurface& s) {
         s.GetSettings().SetLineWidth(1e4);
         s.GetTransform().Scale(1e3, 1e-3);
         StrokeLineAndCurve(s);
     }},
    {"dashes 1e14 long", [](IDrawSurface& s) { StrokeDashed(s, 1e14, 1, 0); }},
    {"dashes of a fiftieth of a pixel along lines of millions",
     [](IDrawSurface& s) {
         const double dashes[] = {0.02, 0.02};
         s.GetSettings().SetDash(dashes, 2, 0);
         s.GetSettings().SetTolerance(0.001);
         IDrawPath& path = s.GetPath();
         for (int i = 0; i < 8; ++i) {
             path.MoveTo(0, 8);
             path.LineTo(4e6, 8);
         }
         s.GetSource().SetRGB(1, 0, 0);
         s.Stroke();
     }},
    {"a negative dash", [](IDrawSurface& s) { StrokeDashed(s, 2, -1, 0); }},
    {"dashes all 0", [](IDrawSurface& s) { StrokeDashed(s, 0, 0, 0); }},
    {"a dash offset NaN", [](IDrawSurface& s) { StrokeDashed(s, 1, 1, nan); }},
    {"an arc under a scale of 1e300",
     [](IDrawSurface& s) {
         s.GetTransform().Scale(1, 1e300);
         // The radius on the device would be 1e10 * 1e300 = 1e310, past the largest double of
         // about 1.8e308, so it becomes infinite although both factors are finite.
         s.GetPath().Arc(0, 0, 1e10, 0, 360);
         s.Fill();
     }},
    {"an arc starting at 2^60 degrees",
     [](IDrawSurface& s) {
         // The end, 0, lies about 3.2e15 turns behind the start. Bringing it forward one turn at a
         // time would not end in any useful time.
         s.GetPath().Arc(10, 10, 5, 1.152921504606847e18, 0);
         s.Fill();
     }},
    {"an arc back from 2^60 degrees",
     [](IDrawSurface& s) {
         s.GetPath().ArcNegative(10, 10, 5, -1.152921504606847e18, 1e3);
         s.Fill();
     }},
    {"arc ends too far apart to subtract",
     [](IDrawSurface& s) {
         // Each end is a finite double, but their difference of 2e308 is not: the sweep becomes
         // infinite only when it is computed.
         s.GetPath().Arc(5, 5, 3, -1e308, 1e308);
         s.Fill();
     }},
    {"an arc of radius NaN",
     [](IDrawSurface& s) {
         s.GetPath().Arc(5, 5, nan, 0, 360);
         s.Fill();
     }},
    {"tolerance NaN",
     [](IDrawSurface& s) {
         s.GetSettings().SetTolerance(nan);
         s.GetPath().Arc(5, 5, 3, 0, 360);
         s.Fill();
     }},
    {"a translation by 1e308 and a radial gradient",
     [](IDrawSurface& s) {
         s.GetTransform().Translate(-1.06e308, 1e9);
         PaintRadialGradient(s, 0, 0, 10);
     }},
    {"a translation by 1e8", [](IDrawSurface& s) {
         // Cairo keeps device coordinates as 24.8 fixed point, which reaches to about 8.4 million
         // either way, so 1e8 does not fit. The cases with lengths of 4e6 stay just inside that
         // range.
         s.GetTransform().Translate(1e8, 0);
         PaintRadialGradient(s, 0, 0, 10);
     }},
    {"a rotation by 1e300", [](IDrawSurface& s) {
         s.GetTransform().Rotate(1e300);
         StrokeLineAndCurve(s);
     }},
    {"a tiny scale and a radial gradient",
     [](IDrawSurface& s) {
         s.GetTransform().Scale(1e-100, 1e-100);
         // On the device this is an ordinary radius of 1e101 * 1e-100 = 10 pixels; only the
         // numbers on the way there are extreme.
         PaintRadialGradient(s, 0, 0, 1e101);
     }},
    {"radial gradient radius 1e300", [](IDrawSurface& s) { PaintRadialGradient(s, 0, 0, 1e300); }},
    {"radial gradient centre NaN", [](IDrawSurface& s) { PaintRadialGradient(s, nan, 0, 5); }},
    {"linear gradient ends 1e300 apart",
     [](IDrawSurface& s) {
         std::unique_ptr<IGradientDrawPattern> gradient(
             s.GetPatternFactory().CreateLinearGradient(-1e300, 0, 1e300, 0));
         // Unlike the paint helpers, this case insists on a pattern: finite ends, however far
         // apart, must not make the factory return null. On failure the ASSERT returns from this
         // lambda alone, and the test goes on to its Restore.
         ASSERT_TRUE(gradient);
         gradient->AddColorStopRGB(0, 1, 0, 0);
         gradient->SetAsSource();
         s.Paint();
     }},
    {"gradient stops NaN and past the ends",
     [](IDrawSurface& s) {
         std::unique_ptr<IGradientDrawPattern> gradient(s.GetPatternFactory().CreateLinearGradient(0, 0, 16, 0));
         ASSERT_TRUE(gradient);
         gradient->AddColorStopRGBA(nan, 1, 0, 0, 1);
         gradient->AddColorStopRGBA(1e300, nan, 0, 0, nan);
         gradient->AddColorStopRGB(-1e300, 0, 1, 0);
         // Neither 99 nor -7 is a value of cairo's extend and filter enumerations.
         gradient->SetExtend(99);
         gradient->SetFilter(-7);
         gradient->SetAsSource();
         s.Paint();
     }},
    {"a bitmap source at 1e300", [](IDrawSurface& s) { PaintBitmapSource(s, 1e300, 0); }},
    {"a bitmap source at NaN", [](IDrawSurface& s) { PaintBitmapSource(s, 0, nan); }},
    {"a bitmap under a scale of 1e-6",
     [](IDrawSurface& s) {
         // Sixteen pixels now span 1.6e7 units, so the picture, 2 units wide, repeats 8 million
         // times along each side.
         s.GetTransform().Scale(1e-6, 1e-6);
         PaintBitmapSource(s, 0, 0);
     }},
    {"a bitmap under a scale of 1e6",
     [](IDrawSurface& s) {
         s.GetTransform().Scale(1e6, 1e6);
         PaintBitmapSource(s, 0, 0);
     }},
    {"a bitmap pattern at 1e300",
     [](IDrawSurface& s) {
         CDIBBitmap picture({2, 2}, 32);
         std::unique_ptr<IDrawPattern> pattern(s.GetPatternFactory().CreateBitmapPattern(picture, 1e300, 0));
         if (pattern) {
             pattern->SetAsSource();
             s.Paint();
         }
     }},
    {"a bitmap mask at 1e300",
     [](IDrawSurface& s) {
         CDIBBitmap picture({2, 2}, 32);
         s.GetMask().SetBitmap(picture, 1e300, 0, 99, 99);
         s.GetSource().SetRGB(1, 0, 0);
         s.PaintMasked();
     }},
    {"colours and alpha NaN",
     [](IDrawSurface& s) {
         s.GetSource().SetRGBA(nan, nan, nan, nan);
         s.Paint();
         s.PaintWithAlpha(nan);
     }},
    {"points past the bound",
     [](IDrawSurface& s) {
         IDrawPath& path = s.GetPath();
         path.MoveTo(0, 0);
         path.LineTo(1e300, 3);
         path.CurveTo(1, 1, -1e300, 2, 3, 3);
         // The curve ends at (3, 3). Two steps of 1e308 from there ask for 2e308, which overflows
         // although each step is finite, so checking the arguments alone is not enough.
         path.RelLineTo(1e308, 0);
         path.RelLineTo(1e308, 0);
         path.RelCurveTo(1e308, 0, 0, 0, 0, 0);
         path.Rectangle(0, 0, 2, 1e300);
         s.GetSource().SetRGB(1, 0, 0);
         // The same path goes through stroke, fill and clip in turn, so each of these uses meets
         // the extreme points; the last paint then runs under the resulting clip.
         s.Stroke();
         s.Fill();
         s.Clip();
         s.Paint();
     }},
    {"100,000 lines back and forth over one spot",
     [](IDrawSurface& s) {
         // About five billion pairs of lines could meet, all within 14 by 14 pixels.
         AddLinesOverOneSpot(s.GetPath(), 100000);
         s.GetSource().SetRGB(1, 0, 0);
         s.Stroke();
         s.Fill();
         s.Clip();
         s.Paint();
     }},
    {"2,000 curves of four million pixels at the finest tolerance",
     [](IDrawSurface& s) {
         // A curve is split into more straight pieces the longer it is and the finer the
         // tolerance, so this setting and the size of 4e6 multiply the work of each curve.
         s.GetSettings().SetTolerance(0.001);
         IDrawPath& path = s.GetPath();
         for (int i = 0; i < 2000; ++i) {
             path.MoveTo(1, 1);
             path.CurveTo(4e6, 1, 4e6, 4e6, 1, 4e6);
         }
         s.GetSource().SetRGB(1, 0, 0);
         s.Fill();
         s.Stroke();
     }},
    {"a line of four million pixels along 9,000 joins at the finest tolerance",
     [](IDrawSurface& s) {
         s.GetSettings().SetTolerance(0.001);
         s.GetSettings().SetLineWidth(4e6);
         // In cairo's numbering 1 is the round join. Its arc is built from more points the wider
         // the line and the finer the tolerance, and there is one at each of the 9,000 corners.
         s.GetSettings().SetLineJoin(1);
         AddLinesOverOneSpot(s.GetPath(), 9000);
         s.GetSource().SetRGB(1, 0, 0);
         s.Stroke();
     }},
    {"a font family that is not UTF-8",
     [](IDrawSurface& s) {
         // The byte 0xff does not occur in valid UTF-8.
         s.GetFont().SelectFontFace("\xff", 0, 0);
         s.GetPath().MoveTo(2, 12);
         s.ShowText("Wah");
     }},
    {"a font size of 1e300",
     [](IDrawSurface& s) {
         s.GetFont().SetFontSize(1e300);
         s.GetPath().MoveTo(2, 12);
         s.ShowText("Wah");
         s.GetPath().TextPath("Wah");
         s.Fill();
     }},
    {"codes cairo does not know",
     [](IDrawSurface& s) {
         s.GetSettings().SetLineCap(99);
         s.GetSettings().SetLineJoin(-1);
         s.GetSettings().SetAntialias(99);
         s.GetSettings().SetFillRule(7);
         s.GetSettings().SetOperator(1000);
         StrokeLineAndCurve(s);
     }},
    {"restores and pops without a save",
     [](IDrawSurface& s) {
         // The first Restore matches the Save made by the test around this case; the second has
         // nothing left to match and must be ignored.
         s.Restore();
         s.Restore();
         std::unique_ptr<IDrawPattern> group(s.PopGroup());
         EXPECT_FALSE(group);
         // Gives the test's own Restore after this case a state to return to, since the one it
         // saved is already used up.
         s.Save();
     }},
    {"a scale of 1/40000 and a linear gradient",
     [](IDrawSurface& s) {
         // Sampling needs the inverse matrix, whose scale is 40000. Pixman holds matrix entries as
         // 16.16 fixed point, up to just under 32768, so this scale lies just past what fits.
         s.GetTransform().Scale(1.0 / 40000, 1.0 / 40000);
         PaintLinearGradient(s, 0, 0, 100, 0);
     }},
    {"a scale of 1/40000 and a radial gradient",
     [](IDrawSurface& s) {
         s.GetTransform().Scale(1.0 / 40000, 1.0 / 40000);
         PaintRadialGradient(s, 0, 0, 100);
     }},
    {"a scale of 1/40000 along x and a linear gradient",
     [](IDrawSurface& s) {
         // The gradient runs along y, which is not scaled, yet the inverse still has 40000 in its
         // x entry: the matrix matters, not the gradient's direction.
         s.GetTransform().Scale(1.0 / 40000, 1);
         PaintLinearGradient(s, 0, 0, 0, 100);
     }},
    {"a rotated shrink to a shear and a radial gradient",
     [](IDrawSurface& s) {
         s.GetTransform().Rotate(30);
         // Between the two rotations this gives a matrix that looks ordinary, with entries near
         // 0.75, 0.43 and 0.25, while its determinant is 1e-5. The inverse has entries of about
         // 25,000, 43,300 and 75,000, so the shrink shows only when the whole matrix is looked at.
         s.GetTransform().Scale(1, 1e-5);
         s.GetTransform().Rotate(-30);
         PaintRadialGradient(s, 1, 1, 5);
     }},
    {"a linear gradient shrunk and stroked, filled and shown as text",
     [](IDrawSurface& s) {
         s.GetTransform().Scale(1e-6, 1e-6);
         std::unique_ptr<IGradientDrawPattern> gradient(s.GetPatternFactory().CreateLinearGradient(0, 0, 50, 50));
         ASSERT_TRUE(gradient);
         gradient->AddColorStopRGB(0, 1, 0, 0);
         gradient->AddColorStopRGB(1, 0, 1, 0);
         s.GetTransform().Scale(1e6, 1e6);
         IDrawPath& path = s.GetPath();
         // One pass each for stroke, fill and text, because the source reaches cairo by a
         // different call in each.
         for (int i = 0; i < 3; ++i) {
             // The source stays locked to the space it was set in.
             s.GetTransform().Scale(1e-6, 1e-6);
             gradient->SetAsSource();
             // Back to a scale of about 1, so the shape is drawn at its usual size while the
             // gradient stays 1e-6 small: its 50 units span 0.00005 pixels.
             s.GetTransform().Scale(1e6, 1e6);
             path.NewPath();
             if (i == 0) {
                 s.GetSettings().SetLineWidth(3);
                 path.MoveTo(0, 0);
                 path.LineTo(15, 15);
                 s.Stroke();
             } else if (i == 1) {
                 path.Rectangle(0, 0, 16, 16);
                 s.Fill();
             } else {
                 s.GetFont().SetFontSize(12);
                 path.MoveTo(0, 12);
                 s.ShowText("Wah");
             }
         }
     }},
    {"a gradient mask under a scale of 1/40000",
     [](IDrawSurface& s) {
         s.GetTransform().Scale(1.0 / 40000, 1.0 / 40000);
         std::unique_ptr<IGradientDrawPattern> gradient(s.GetPatternFactory().CreateLinearGradient(0, 0, 100, 0));
         ASSERT_TRUE(gradient);
         gradient->AddColorStopRGBA(0, 0, 0, 0, 1);
         gradient->AddColorStopRGBA(1, 0, 0, 0, 0);
         gradient->SetAsMask();
         s.GetSource().SetRGB(1, 0, 0);
         s.PaintMasked();
     }},
    {"a translation by 50,000 under a scale of a half and a linear gradient",
     [](IDrawSurface& s) {
         s.GetTransform().Translate(50000, 0);
         // The scale is harmless alone, but it doubles the translation in the inverse: x = 2 * (X
         // - 50000) has an offset of -100,000, which no longer fits 16.16 fixed point.
         s.GetTransform().Scale(0.5, 0.5);
         PaintLinearGradient(s, 0, 0, 10, 0);
     }},
    {"a translation by a million under a scale of 0.9 and a radial gradient",
     [](IDrawSurface& s) {
         s.GetTransform().Translate(-1e6, 1e6);
         s.GetTransform().Scale(0.9, 0.9);
         PaintRadialGradient(s, 0, 0, 10);
     }},
    {"a group shrunk by 100,000 painted back",
     [](IDrawSurface& s) {
         s.PushGroup();
         s.GetSource().SetRGB(1, 0, 0);
         s.Paint();
         std::unique_ptr<IDrawPattern> group(s.PopGroup());
         ASSERT_TRUE(group);
         s.GetTransform().Scale(1e-5, 1e-5);
         group->SetAsSource();
         s.Paint();
     }},
    {"a gradient shrunk inside a group painted back",
     [](IDrawSurface& s) {
         s.PushGroup();
         s.GetTransform().Scale(1e-5, 1e-5);
         PaintLinearGradient(s, 0, 0, 100, 0);
         s.GetTransform().Scale(1e5, 1e5);
         std::unique_ptr<IDrawPattern> group(s.PopGroup());
         // A null group is accepted: the gradient may cost the group, but not what is drawn after
         // it.
         if (group) {
             group->SetAsSource();
             s.Paint();
         }
     }},
    {"text at sizes FreeType refuses and not UTF-8",
     [](IDrawSurface& s) {
         s.GetFont().SetFontSize(1e5);
         s.GetPath().MoveTo(1, 12);
         s.ShowText("Wah");
         s.GetFont().SetFontSize(1e-150);
         // The bytes ff and fe are not valid anywhere in UTF-8, and ed a0 80 encodes the surrogate
         // U+D800.
         s.ShowText("\xff\xfe\xed\xa0\x80");
         // The determinant stays 1, so the matrix is not singular. Text of size 10 would
         // nevertheless be 0.0001 pixels wide and a million high.
         s.GetTransform().Scale(1e-5, 1e5);
         s.GetFont().SetFontSize(10);
         s.ShowText("Wah");
     }},
    {"clips to nothing, to NaN and under a tiny scale",
     [](IDrawSurface& s) {
         s.GetPath().Rectangle(0, 0, 0, 0);
         // Clips only intersect, so after this empty one nothing more can show until the Restore
         // brings the old clip back. FillNextWidget depends on that.
         s.Clip();
         s.GetPath().Rectangle(nan, 0, 5, 5);
         s.Clip();
         s.GetTransform().Scale(1e-5, 1e-5);
         s.GetPath().Rectangle(0, 0, 1, 1);
         s.Clip();
         s.GetSource().SetRGB(1, 0, 0);
         s.Paint();
     }},
    {"transforms to nothing, NaN and infinity",
     [](IDrawSurface& s) {
         s.GetTransform().Scale(0, 1);
         s.GetTransform().Scale(nan, 1);
         s.GetTransform().Translate(INFINITY, 0);
         // Further transforms, and then a gradient, follow on a state that has already been
         // refused, so each of them has to cope with that.
         s.GetTransform().Rotate(nan);
         PaintLinearGradient(s, 0, 0, 10, 0);
     }},
};

// Draws a plain blue square at (12, 12), 4 pixels a side, as the next widget of a paint does.
void FillNextWidget(IDrawSurface& surface)
{
    surface.Save();
    surface.GetTransform().Translate(12, 12);
    IDrawPath& path = surface.GetPath();
    // Restore does not bring back an earlier path, so whatever the case before left in it would
    // otherwise be filled together with the square.
    path.NewPath();
    path.Rectangle(0, 0, 4, 4);
    surface.GetSource().SetRGBA(0, 0, 1, 1);
    surface.Fill();
    surface.Restore();
}

} // namespace

TEST(CairoDrawSurface, HostileNumbersFinishAtOnceAndThePaintGoesOn)
{
    // Scripts and skins hand any number to every entry of the surface: cairo stalled for minutes on
    // some (a line width of 1e13, an arc under a scale of 1e300 or starting at 2^60 degrees) and
    // failed its whole context on others, so that everything drawn after them was lost.
    const bool finished = FinishesWithin(std::chrono::seconds(60), [&] {
        for (const HostileCase& c : kHostileCases) {
            // googletest keeps these traces per thread, so the trace has to be set here on the
            // worker, where the expectations run.
            SCOPED_TRACE(c.name);
            CDIBBitmap bitmap({16, 16}, 32);
            bitmap.Clear();
            std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
            // Leaves only the lambda. The worker still reports that it finished, and the failure
            // stands in the test's result.
            ASSERT_TRUE(surface);
            surface->Save();
            c.hostile(*surface);
            surface->Restore();
            // The next widget, as a window's paint draws it.
            FillNextWidget(*surface);
            EXPECT_EQ(Pixel(bitmap, 14, 14), 0xFF0000FFu);
            // Only the blue byte is compared, because the case may have left red, green or black
            // here. Blue in column 11 would mean that the translation by 12 started from a matrix
            // not fully restored.
            EXPECT_EQ(Pixel(bitmap, 11, 14) & 0xFF, 0u); // where it belongs
        }
    });
    EXPECT_TRUE(finished) << "a hostile drawing did not finish";
}

TEST(CairoDrawSurface, HostileCallsOnAPartOfASharedImageLeaveTheImageWhole)
{
    // A window's widgets draw on parts of the window's one image: cairo keeps a failure of the
    // part on the whole image for good, and the window drew nothing more until it was resized
    // (a script's gradient under a scale below 1/32768 ran the image out of memory).
    const auto pixel = [](cairo_surface_t* image, int x, int y) {
        // Cairo requires a flush before the pixels are read behind its back. The stride is in
        // bytes, so the row is found on the byte pointer before the cast to pixels.
        cairo_surface_flush(image);
        const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
        return reinterpret_cast<const uint32_t*>(row)[x];
    };
    const bool finished = FinishesWithin(std::chrono::seconds(60), [&] {
        for (const HostileCase& c : kHostileCases) {
            SCOPED_TRACE(c.name);
            cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
            // The part covers pixels 8 to 23 of the image along each axis, and the other part
            // below covers 24 to 39: they touch but do not overlap.
            cairo_surface_t* part = cairo_surface_create_for_rectangle(image, 8, 8, 16, 16);
            {
                cairo_t* cr = cairo_create(part);
                CairoDrawSurface surface(cr);
                // Gives up the test's own reference at once. The surface draws on afterwards, so
                // it must hold a reference of its own.
                cairo_destroy(cr);
                surface.Save();
                c.hostile(surface);
                surface.Restore();
                FillNextWidget(surface);
            }
            // Checked after the block above has ended, when the surface has let go of its context,
            // so errors from that end count too.
            EXPECT_EQ(cairo_surface_status(part), CAIRO_STATUS_SUCCESS);
            EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
            EXPECT_EQ(pixel(image, 8 + 14, 8 + 14), 0xFF0000FFu);
            EXPECT_EQ(pixel(image, 8 + 11, 8 + 14) & 0xFF, 0u);
            // Another window's part of the image, drawn later.
            cairo_surface_t* other = cairo_surface_create_for_rectangle(image, 24, 24, 16, 16);
            {
                cairo_t* cr = cairo_create(other);
                CairoDrawSurface surface(cr);
                cairo_destroy(cr);
                FillNextWidget(surface);
            }
            // The square starts at 24 + 12 = 36 in the image, so (37, 37) lies inside it.
            EXPECT_EQ(pixel(image, 24 + 13, 24 + 13), 0xFF0000FFu);
            cairo_surface_destroy(other);
            cairo_surface_destroy(part);
            cairo_surface_destroy(image);
        }
    });
    EXPECT_TRUE(finished) << "a hostile drawing did not finish";
}

TEST(CairoDrawSurface, ABrokenContextIsReplacedAndTheSavedStatesComeBack)
{
    // Whatever puts cairo's context in its error state (its own refusal of something missed
    // above), the rest of the paint goes on: the state that failed draws nothing, and each state
    // below it gets its matrix and clip back.
    CDIBBitmap bitmap({16, 16}, 32);
    bitmap.Clear();
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    IDrawPath& path = surface->GetPath();
    surface->Save();
    surface->GetTransform().Translate(4, 4);
    path.Rectangle(0, 0, 8, 8);
    surface->Clip();
    path.NewPath();
    surface->Save();
    auto* cr = static_cast<cairo_t*>(surface->GetInterface(kCairoContextInterfaceId));
    // These restores bypass the surface. The first two empty cairo's own stack, while the surface
    // has still seen two Saves and no Restore, so the matrix and clip expected below can only come
    // from what the surface recorded itself.
    for (int i = 0; i < 3; ++i)
        cairo_restore(cr); // the third is unmatched: cairo's sticky error
    // The last use of cr here: from now on the surface draws with another context in place of this
    // one.
    ASSERT_NE(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    surface->GetSource().SetRGB(1, 0, 0);
    surface->Paint(); // the failed state: nothing
    EXPECT_EQ(Pixel(bitmap, 8, 8), 0u);
    surface->Restore();
    surface->GetSource().SetRGB(0, 0, 1);
    surface->Paint(); // translated and clipped as before
    surface->Restore();
    // The clip of 8 by 8 moved by 4 covers pixels 4 to 11. So 4 and 11 are the first and last ones
    // painted, and 3 and 12 the nearest ones left alone.
    EXPECT_EQ(Pixel(bitmap, 4, 4), 0xFF0000FFu);
    EXPECT_EQ(Pixel(bitmap, 11, 11), 0xFF0000FFu);
    EXPECT_EQ(Pixel(bitmap, 3, 3), 0u);
    EXPECT_EQ(Pixel(bitmap, 12, 12), 0u);
    // Lies outside the old clip and would start at (4, 4) if the translation were still there, so
    // green at (1, 1) shows that both are gone.
    path.Rectangle(0, 0, 2, 2);
    surface->GetSource().SetRGB(0, 1, 0);
    surface->Fill(); // untransformed again
    EXPECT_EQ(Pixel(bitmap, 1, 1), 0xFF00FF00u);
}

TEST(CairoDrawSurface, TextCairoWouldRefuseLeavesTheContextAndTheFontsWhole)
{
    // Scripts and hosted plug-ins hand texts and font settings through: a text that is not UTF-8, a
    // slant or weight cast from any number, or a glyph size FreeType refuses was an error of the
    // whole context, and the refused size stayed with the shared face for every later text.
    struct Case
    {
        const char* name;
        // The byte strings below: ed a0 80 encodes the surrogate U+D800, ef bf be the noncharacter
        // U+FFFE, and c3 opens a sequence of two bytes that the end of the text cuts off.
        void (*apply)(IDrawSurface&);
    } cases[] = {
        {"a byte that is no UTF-8", [](IDrawSurface& s) { s.ShowText("Wah \xff"); }},
        {"a surrogate", [](IDrawSurface& s) { s.GetPath().TextPath("\xed\xa0\x80"); }},
        {"a noncharacter", [](IDrawSurface& s) { s.GetFont().GetTextExtents("\xef\xbf\xbe", 1); }},
        {"a cut sequence", [](IDrawSurface& s) { s.ShowText("a\xc3"); }},
        {"a slant and a weight out of range", [](IDrawSurface& s) {
             s.GetFont().SelectFontFace("Sans", 99, -1);
             s.ShowText("Wah");
         }},
        {"glyphs of 1e5 pixels", [](IDrawSurface& s) {
             s.GetFont().SetFontSize(1e5);
             s.ShowText("Wah");
             s.GetFont().GetTextExtents("Wah", 1);
         }},
        {"glyphs of -1e160 pixels", [](IDrawSurface& s) {
             // The square of 1e160 is 1e320, which overflows a double, so a determinant computed
             // for such a glyph matrix is infinite although the size itself is finite.
             s.GetFont().SetFontSize(-1e160);
             s.ShowText("Wah");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDIBBitmap bitmap({4, 4}, 32);
        std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
        // Taken before the case runs, so the status below is that of the very context the case
        // drew with, not of a replacement.
        auto* cr = static_cast<cairo_t*>(surface->GetInterface(kCairoContextInterfaceId));
        surface->Save();
        c.apply(*surface);
        surface->Restore();
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << cairo_status_to_string(cairo_status(cr));

        // Another surface's text of an ordinary size.
        CDIBBitmap other({4, 4}, 32);
        std::unique_ptr<IDrawSurface> next(other.CreateDrawSurface());
        auto* nextContext = static_cast<cairo_t*>(next->GetInterface(kCairoContextInterfaceId));
        // Except in the slant case neither surface selects a font, so both use the default face. A
        // refused size left on that shared face would show up here.
        next->GetFont().SetFontSize(20);
        next->ShowText("Wah");
        EXPECT_EQ(cairo_status(nextContext), CAIRO_STATUS_SUCCESS)
            << cairo_status_to_string(cairo_status(nextContext));
    }
}

TEST(CairoDrawSurface, RelativeStepsWithoutACurrentPointStartAtTheOrigin)
{
    // A script may begin its path with a relative step: cairo takes that as an error of the whole
    // context. Without a current point the step counts from the origin.
    struct Case
    {
        const char* name;
        void (*apply)(IDrawPath&);
    } cases[] = {
        {"move", [](IDrawPath& p) { p.RelMoveTo(1, 1); p.RelLineTo(2, 0); p.RelLineTo(0, 2); p.RelLineTo(-2, 0); }},
        {"line", [](IDrawPath& p) { p.RelLineTo(1, 1); p.RelLineTo(2, 0); p.RelLineTo(0, 2); p.RelLineTo(-2, 0); }},
        {"curve", [](IDrawPath& p) {
             // With all three points the same, the curve is only a step to (1, 1), and the lines
             // after it trace the same square as in the other cases.
             p.RelCurveTo(1, 1, 1, 1, 1, 1);
             p.RelLineTo(2, 0);
             p.RelLineTo(0, 2);
             p.RelLineTo(-2, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDIBBitmap bitmap({4, 4}, 32);
        std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
        auto* cr = static_cast<cairo_t*>(surface->GetInterface(kCairoContextInterfaceId));
        surface->GetPath().NewPath();
        c.apply(surface->GetPath());
        surface->GetSource().SetRGBA(0, 0, 1, 1);
        surface->Fill();
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS) << cairo_status_to_string(cairo_status(cr));
        EXPECT_EQ(Pixel(bitmap, 2, 2), 0xFF0000FFu); // the square from (1, 1) to (3, 3)
        // The origin is what the first step is counted from, not a corner of the shape. If a line
        // were drawn from it, closing the path would add a sliver between (0, 0), (1, 1) and (1,
        // 3) that covers a third of this pixel.
        EXPECT_EQ(Pixel(bitmap, 0, 0), 0u);
    }
}

TEST(CairoDrawSurface, ClipIteratorAndExtents)
{
    CDIBBitmap bitmap({20, 20}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    IDrawPath& path = surface->GetPath();
    path.Rectangle(2, 3, 5, 4);
    double x1, y1, x2, y2;
    path.GetExtents(x1, y1, x2, y2); // corners
    EXPECT_EQ(x2, 7);
    EXPECT_EQ(y2, 7);
    surface->Clip();
    auto extents = surface->GetClipping().GetClipExtents(); // x, y, width, height
    EXPECT_EQ(extents, (Orlo::Geometry::Rectangle<double>{2, 3, 5, 4}));
    EXPECT_TRUE(surface->GetClipping().IsInClip(3, 4));
    EXPECT_FALSE(surface->GetClipping().IsInClip(8, 4));

    std::unique_ptr<ClipRectanglesIterator> it(surface->GetClipping().CreateClipRectanglesIterator());
    ASSERT_TRUE(it);
    EXPECT_TRUE(it->IsDone()); // nothing before First
    // Next before First must not step onto the first rectangle either.
    it->Next();
    EXPECT_TRUE(it->IsDone());
    it->First();
    ASSERT_FALSE(it->IsDone());
    EXPECT_EQ(*it->GetValue(), (Orlo::Geometry::Rectangle<double>{2, 3, 5, 4}));
    it->Next();
    EXPECT_TRUE(it->IsDone());

    surface->GetPath().NewPath();
    surface->GetTransform().Rotate(30);
    surface->GetPath().Rectangle(0, 0, 3, 3);
    surface->Clip();
    // A rotated rectangle cannot be given as a list of upright ones in user space. Callers get
    // null for that, which is different from an iterator that is done at once.
    EXPECT_EQ(surface->GetClipping().CreateClipRectanglesIterator(), nullptr);
}

TEST(CairoDrawSurface, ExcludingAnOpaqueGraphicsRemovesExactlyTheOverlap)
{
    struct Opaque final : C2DGraphicsBase
    {
        bool transparent = false;
        void Draw(IDrawSurface&) override {}
        bool HitTest(const C2DPoint&) override { return false; }
        bool IsTransparent(IDrawSurface&, const C2DPoint&, const C2DRectangle&) override { return transparent; }
    };
    struct Case
    {
        bool transparent;
        C2DPoint origin;
        bool inside;   // (6, 6) still in the clip
        bool corner;   // (1, 1) still in the clip
    } cases[] = {{true, {5, 5}, true, true}, {false, {5, 5}, false, true}, {false, {30, 30}, true, true}};
    // An opaque graphics of 4 by 4 at (5, 5) takes 5 to 9 out of the clip along each axis. A
    // transparent one leaves the clip whole, and so does one at (30, 30), beyond the 20 by 20
    // area.
    for (const auto& c : cases) {
        CDIBBitmap bitmap({20, 20}, 32);
        std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
        Opaque graphics;
        graphics.transparent = c.transparent;
        graphics.SetSize({4, 4});
        graphics.ClipOutOpaqueArea(*surface, c.origin, C2DRectangle(0, 0, 20, 20));
        EXPECT_EQ(surface->GetClipping().IsInClip(6, 6), c.inside);
        EXPECT_EQ(surface->GetClipping().IsInClip(1, 1), c.corner);
        EXPECT_TRUE(surface->GetClipping().IsInClip(9.5, 6)); // right of the hole
    }
}

TEST(CairoDrawSurface, SnapsPointsToWholeDevicePixels)
{
    CDIBBitmap bitmap({4, 4}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    ASSERT_TRUE(surface);
    struct Case
    {
        // With scale 2, x = 0.3 is 0.6 on the device, rounds to 1 and comes back as 0.5; y = 0.7
        // is 1.4, rounds to 1 as well and also gives 0.5.
        double scale, x, y, snappedX, snappedY;
    } cases[] = {
        {1, 1.4, 2.5, 1, 3},      // halves away from zero
        {1, -0.5, -1.5, -1, -2},  // on both sides of zero
        {2, 0.3, 0.7, 0.5, 0.5},  // whole pixels of the device, not of user space
        {1, 3e9, -3e9, 3e9, -3e9}, // beyond the range of an int
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        surface->Save();
        surface->GetTransform().Scale(c.scale, c.scale);
        // Copies, because SnapToDevicePixel writes its results back into its arguments.
        double x = c.x;
        double y = c.y;
        surface->SnapToDevicePixel(x, y);
        EXPECT_EQ(x, c.snappedX);
        EXPECT_EQ(y, c.snappedY);
        EXPECT_EQ(surface->GetDeviceScale(), DoublePair(c.scale, c.scale));
        surface->Restore();
    }
}

TEST(CairoDrawSurface, PaintMaskedWithoutAUsableMaskPaintsEverything)
{
    CDIBBitmap bitmap({2, 2}, 32);
    CDIBBitmap empty({0, 0}, 32);
    for (bool setEmptyMask : {false, true}) {
        // Cleared in each round: white left by the first round would let the second pass without
        // drawing.
        bitmap.Clear();
        std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
        if (setEmptyMask) {
            // If this fully transparent mask stayed in force, nothing would be painted. White
            // pixels therefore show that setting the empty bitmap dropped it and did not just
            // leave it in place.
            surface->GetMask().SetRGBA(0, 0, 0, 0);
            surface->GetMask().SetBitmap(empty, 0, 0, 0, 0); // no pixels: the mask is dropped
        }
        surface->GetSource().SetRGB(1, 1, 1);
        surface->PaintMasked();
        // There is no Flush here. The surface is destroyed before the bits are read, so that its
        // drawing has reached them.
        surface.reset();
        EXPECT_EQ(static_cast<uint32_t*>(bitmap.GetBits())[3], 0xFFFFFFFFu);
    }
}

TEST(CairoDrawSurface, TextExtentsUseFontMetricsInMode1)
{
    CDIBBitmap bitmap({2, 2}, 32);
    std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
    surface->GetFont().SelectFontFace("DejaVu Sans", 0, 0);
    surface->GetFont().SetFontSize(20);
    auto* cr = static_cast<cairo_t*>(surface->GetInterface(kCairoContextInterfaceId));
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    // In mode 1 an empty text still has the height of a line: it starts at the ascent above the
    // baseline and spans ascent plus descent.
    auto empty = surface->GetFont().GetTextExtents("", 1);
    EXPECT_EQ(empty.width, 0);
    EXPECT_DOUBLE_EQ(empty.y, -font.ascent);
    EXPECT_DOUBLE_EQ(empty.height, font.ascent + font.descent);

    // 'j' overhangs to the left in DejaVu Sans.
    cairo_text_extents_t ink;
    cairo_text_extents(cr, "j", &ink);
    // A precondition of the check below: with a font whose 'j' does not reach left of its origin,
    // the test would prove nothing about the bearing.
    ASSERT_LT(ink.x_bearing, 0);
    auto j = surface->GetFont().GetTextExtents("j", 0);
    EXPECT_DOUBLE_EQ(j.x, ink.x_bearing);
    // The width runs from the left edge of the ink to the end of the advance. With a bearing of -1
    // and an advance of 5, x is -1 and the width 6.
    EXPECT_DOUBLE_EQ(j.width, ink.x_advance - ink.x_bearing);
}

// Glyphs too large for cairo's glyph cache are filled as their outlines: the same pixels as the
// text's path filled, the path being built kept and the current point moved past the text.
TEST(CairoDrawSurface, LargeTextIsFilledAsItsOutline)
{
    struct Case
    {
        const char* name;
        C2DSize size;
        // In the second case glyphs of size 20 are 20 * 400 = 8,000 pixels, and 0.08 * 400 puts
        // the corner of the W at pixel 32, the middle of the 64 by 64 bitmap.
        double fontSize, scale, x, y; // where the top left of the W lands
    } cases[] = {
        {"300 pixels", {800, 400}, 300, 1, 10, 10},
        {"8,000 pixels by the transform", {64, 64}, 20, 400, 0.08, 0.08}, // the corner of the W
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDIBBitmap shown(c.size, 32), filled(c.size, 32);
        std::unique_ptr<IDrawSurface> a(shown.CreateDrawSurface()), b(filled.CreateDrawSurface());
        ASSERT_TRUE(a && b);
        double points[2][2] = {};
        for (IDrawSurface* s : {a.get(), b.get()}) {
            s->GetFont().SelectFontFace("DejaVu Sans", 0, 0);
            s->GetFont().SetFontSize(c.fontSize);
            s->GetTransform().Scale(c.scale, c.scale);
            s->GetSource().SetRGB(0, 0, 1);
            auto* cr = static_cast<cairo_t*>(s->GetInterface(kCairoContextInterfaceId));
            cairo_text_extents_t extents;
            cairo_text_extents(cr, "W", &extents);
            // A square of 2 by 2 device pixels at either scale. It is in the path before the text,
            // to show whether ShowText leaves that path alone.
            s->GetPath().Rectangle(0, 0, 2 / c.scale, 2 / c.scale);
            // The bearings lead from the origin of the glyph to its ink; subtracting them puts the
            // top left of the ink at (x, y).
            s->GetPath().MoveTo(c.x - extents.x_bearing, c.y - extents.y_bearing);
            if (s == a.get())
                s->ShowText("Wah");
            else
                s->GetPath().TextPath("Wah");
            // Row 0 receives the surface that shows the text, row 1 the one that adds it to the
            // path, so the two current points can be compared.
            cairo_get_current_point(cr, &points[s == b.get()][0], &points[s == b.get()][1]);
            // On the first surface only the square is left to fill, as ShowText has already drawn
            // the letters. On the second the square and the letters are filled together.
            s->Fill();
        }
        EXPECT_EQ(points[0][0], points[1][0]);
        EXPECT_EQ(points[0][1], points[1][1]);
        EXPECT_EQ(Pixel(shown, 0, 0), 0xFF0000FFu); // the path built before the text is kept
        int ink = 0, differing = 0;
        for (int y = 0; y < int(c.size.height); ++y)
            for (int x = 0; x < int(c.size.width); ++x) {
                ink += Pixel(shown, x, y) == 0xFF0000FFu;
                differing += Pixel(shown, x, y) != Pixel(filled, x, y);
            }
        // Two empty bitmaps would not differ either, so a minimum of opaque text pixels is
        // required first.
        EXPECT_GT(ink, 100);
        EXPECT_EQ(differing, 0);
    }
}

TEST(CairoDrawSurface, GradientsAndBitmapPatternsLandWhereAsked)
{
    CDIBBitmap target({4, 1}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    std::unique_ptr<IGradientDrawPattern> gradient(surface->GetPatternFactory().CreateLinearGradient(0, 0, 4, 0));
    ASSERT_TRUE(gradient);
    gradient->AddColorStopRGB(0, 0, 0, 0);
    gradient->AddColorStopRGB(1, 1, 1, 1);
    gradient->SetAsSource();
    surface->Paint();
    // Points into the bitmap's own memory and is read again after each later paint.
    auto* pixels = static_cast<uint32_t*>(target.GetBits());
    EXPECT_LT(pixels[0] & 0xFF, pixels[3] & 0xFF);
    // The same gradient placed far off and shrunk into place lands on the same pixels: a gradient
    // is drawn from a space moved to the device's origin.
    const std::vector<uint32_t> plain(pixels, pixels + 4);
    for (const double shrink : {1.0, 1000.0}) {
        SCOPED_TRACE(shrink);
        target.Clear();
        surface->Save();
        surface->GetTransform().Scale(1 / shrink, 1);
        // Start and end land where the plain gradient has them: x = 60000 goes to 0, and x = 60000
        // + 4 * shrink goes to 4 * shrink / shrink = 4.
        surface->GetTransform().Translate(-60000, 0);
        std::unique_ptr<IGradientDrawPattern> far(
            surface->GetPatternFactory().CreateLinearGradient(60000, 0, 60000 + 4 * shrink, 0));
        ASSERT_TRUE(far);
        far->AddColorStopRGB(0, 0, 0, 0);
        far->AddColorStopRGB(1, 1, 1, 1);
        far->SetAsSource();
        surface->Paint();
        surface->Restore();
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(double(pixels[x] & 0xFF), double(plain[size_t(x)] & 0xFF), 1.0) << x;
    }
    // A radial one as well, turned a quarter on the way.
    std::unique_ptr<IGradientDrawPattern> radial(surface->GetPatternFactory().CreateRadialGradient(0, 0, 0, 0, 0, 4));
    ASSERT_TRUE(radial);
    radial->AddColorStopRGB(0, 0, 0, 0);
    radial->AddColorStopRGB(1, 1, 1, 1);
    target.Clear();
    radial->SetAsSource();
    surface->Paint();
    const std::vector<uint32_t> plainRadial(pixels, pixels + 4);
    EXPECT_LT(plainRadial[0] & 0xFF, plainRadial[3] & 0xFF);
    for (const double shrink : {1.0, 1000.0, 100000.0}) {
        SCOPED_TRACE(shrink);
        target.Clear();
        surface->Save();
        surface->GetTransform().Rotate(90);
        surface->GetTransform().Scale(1 / shrink, 1 / shrink);
        // The translation takes the centre (0, -60000) to the origin, where scale and rotation
        // leave it, and the radius 4 * shrink becomes 4 pixels. A circle looks the same after a
        // quarter turn, so the plain pixels are expected again.
        surface->GetTransform().Translate(0, 60000);
        std::unique_ptr<IGradientDrawPattern> far(
            surface->GetPatternFactory().CreateRadialGradient(0, -60000, 0, 0, -60000, 4 * shrink));
        ASSERT_TRUE(far);
        far->AddColorStopRGB(0, 0, 0, 0);
        far->AddColorStopRGB(1, 1, 1, 1);
        far->SetAsSource();
        surface->Paint();
        surface->Restore();
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(double(pixels[x] & 0xFF), double(plainRadial[size_t(x)] & 0xFF), 1.0) << x;
    }

    CDIBBitmap source({1, 1}, 32);
    static_cast<uint32_t*>(source.GetBits())[0] = 0xFFFF0000u;
    std::unique_ptr<IDrawPattern> pattern(surface->GetPatternFactory().CreateBitmapPattern(source, 2, 0));
    ASSERT_TRUE(pattern);
    target.Clear();
    pattern->SetAsSource();
    surface->Paint();
    EXPECT_EQ(pixels[2], 0xFFFF0000u); // top-left corner at (2, 0)
    EXPECT_EQ(pixels[1], 0u);
}

TEST(DrawDrawer, RefusedOpacityDrawsNothingAndPartsAreClipped)
{
    struct Recorder final : I2DDrawer
    {
        bool acceptsOpacity = false;
        int draws = 0;
        void Draw(IDrawSurface& surface) override
        {
            ++draws;
            surface.GetSource().SetRGB(1, 1, 1);
            surface.Paint();
        }
        bool HitTest(const C2DPoint&) override { return false; }
        // The answer stays false for the whole test. At opacity 0.5 that means no Draw at all,
        // rather than an opaque one; at 1.0 the drawer is drawn all the same.
        bool SetOpacity(double) override { return acceptsOpacity; }
    } drawer;
    CDIBBitmap target({4, 4}, 32);
    std::unique_ptr<IDrawSurface> surface(target.CreateDrawSurface());
    DrawDrawerAt(drawer, *surface, {1, 1}, 0.5);
    EXPECT_EQ(drawer.draws, 0);
    // The part of 2 by 1 is placed at (0, 3), which is pixels 12 and 13 of the 4 by 4 bitmap. The
    // recorder paints without bounds, so only the clip keeps pixel 14 beside it and pixel 8 above
    // it empty.
    DrawDrawerPart(drawer, *surface, C2DRectangle(1, 1, 2, 1), C2DPoint(0, 3), 1.0);
    EXPECT_EQ(drawer.draws, 1);
    auto* pixels = static_cast<uint32_t*>(target.GetBits());
    EXPECT_EQ(pixels[12], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[13], 0xFFFFFFFFu);
    EXPECT_EQ(pixels[14], 0u);
    EXPECT_EQ(pixels[8], 0u);
}

TEST(C2DGraphicsBase, SizeChangesClampAndNotifyOnce)
{
    C2DEmptyGraphics graphics(true, true);
    int notified = 0;
    struct Counter final : Orlo::Core::ICommand
    {
        int* count;
        explicit Counter(int* c) : count(c) {}
        void Execute() override { ++*count; }
    } counter(&notified);
    graphics.GetSizeChangedEvent()->Connect(&counter);
    graphics.SetSize({0, 0});
    EXPECT_EQ(notified, 0);
    graphics.SetSize({-3, -4});
    // The size is 0 by 0 before and after this call, and still one notification is expected: the
    // clamped result does not decide whether there is one.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(graphics.GetSize(), C2DSize(0, 0));
    graphics.SetSize({5, 3});
    // The right and bottom edges are outside: with a size of 5 by 3 the last whole point hit is
    // (4, 2), and x = 5 misses.
    EXPECT_TRUE(graphics.HitTest({4, 2}));
    EXPECT_FALSE(graphics.HitTest({5, 0}));
    EXPECT_FALSE(graphics.HitTest({-1, 0}));
    // The event was given a pointer to the counter, which is destroyed before graphics because it
    // was declared after it.
    graphics.GetSizeChangedEvent()->Disconnect(&counter);
}

namespace {

// Each cause told, in order.
class CRefusalRecorder final : public IDrawRefusalSink
{
public:
    // Copies the text, so the pointer is not needed after the call.
    void OnDrawRefused(const char* cause) override { causes.emplace_back(cause); }
    std::vector<std::string> causes;
};

// A star of count crossing lines (count odd) over a square of side size.
void AddStar(IDrawPath& path, int count, double size)
{
    // Each line leads nearly halfway round the circle. With 5 points the step is 2 and the order
    // 0, 2, 4, 1, 3, 0. For an odd count step and count share no factor, so each point is visited
    // before the start comes round again. The lines cross count * (count - 3) / 2 times, about 4.5
    // million for 2,999.
    const int step = (count - 1) / 2;
    for (int i = 0; i <= count; ++i) {
        const double angle = 6.283185307179586 * double((int64_t(i) * step) % count) / count;
        const double x = size / 2 + size * 0.45 * std::cos(angle), y = size / 2 + size * 0.45 * std::sin(angle);
        if (i == 0)
            path.MoveTo(x, y);
        else
            path.LineTo(x, y);
    }
    path.ClosePath();
}

// A scope's trace of count jagged samples over the square's width, x never going back; a fill
// closes it along the bottom. With backAt > 0 the x steps back once, at that sample.
void AddWaveform(IDrawPath& path, int count, bool fill, int backAt = 0)
{
    if (fill)
        path.MoveTo(0, 64);
    for (int i = 0; i < count; ++i) {
        // From backAt on, the samples lie count / 8 places further left. With 4,096 samples and
        // backAt 2000, x goes from 31.23 at sample 1999 back to 23.25 at sample 2000, and then
        // rises again. The factor 37 makes y jump between neighbours: 1.5, 38.5, 14.5.
        const double x = (i - (backAt > 0 && i >= backAt ? count / 8 : 0)) * 64.0 / count, y = (i * 37 % 61) + 1.5;
        if (i == 0 && !fill)
            path.MoveTo(x, y);
        else
            path.LineTo(x, y);
    }
    if (fill) {
        path.LineTo(64, 64);
        path.ClosePath();
    }
}

void ClipToStars(IDrawSurface& s, int stars, int lines)
{
    for (int k = 0; k < stars; ++k) {
        s.GetPath().NewPath();
        AddStar(s.GetPath(), lines, 64);
        // Each Clip intersects with those before it, so after the loop all the stars are in force
        // at once.
        s.Clip();
    }
    // Leaves an empty path, so that the last star is not filled or stroked with what the case adds
    // next.
    s.GetPath().NewPath();
}

void PaintGradient(IDrawSurface& s, int stops)
{
    std::unique_ptr<IGradientDrawPattern> gradient(s.GetPatternFactory().CreateLinearGradient(0, 0, 64, 0));
    ASSERT_TRUE(gradient);
    // The stops all have the same opaque blue: only their number matters, and a gradient that is
    // drawn leaves ink wherever it reaches.
    for (int i = 0; i < stops; ++i)
        gradient->AddColorStopRGBA(double(i) / stops, 0, 0, 1, 1);
    gradient->SetAsSource();
    s.Paint();
}

// A picture of 64 by 64 pixels shrunk by the factor over the surface, repeated.
void PaintShrunkPicture(IDrawSurface& s, double shrink, int filter)
{
    CDIBBitmap picture({64, 64}, 32);
    {
        // The block ends this surface before the picture is used as a source, so its blue is in
        // the picture by then.
        std::unique_ptr<IDrawSurface> inner(picture.CreateDrawSurface());
        inner->GetSource().SetRGB(0, 0, 1);
        inner->Paint();
    }
    // At a shrink of 40 the picture covers only 1.6 pixels, so it has to repeat to fill the
    // surface. The scale stays in force until the Restore of the test.
    s.GetTransform().Scale(1 / shrink, 1 / shrink);
    s.GetSource().SetBitmap(picture, 0, 0, 1, filter);
    s.Paint();
}

} // namespace

// cairo intersects every clip path in force at each drawing call, and walks a gradient's stops and
// a shrunk picture's samples per pixel, in one call a script's time limit cannot stop: two clips
// of 5,999 crossing lines held the GUI thread 31 s for one paint. Each call is counted before it
// is made; past a bound it draws nothing and its cause is told once per call.
TEST(CairoDrawSurface, EachCallIsBoundedWithEverythingInForce)
{
    struct Case
    {
        const char* name;
        std::function<void(IDrawSurface&)> draw;
        bool drawn;
        const char* cause; // the start of the refusal told, or null
    };
    const char* path = "a path with the clip paths in force";
    const Case cases[] = {
        {"two clips of 5,999 lines", [](IDrawSurface& s) { ClipToStars(s, 2, 5999); s.Paint(); }, false, path},
        {"five clips of 2,000 lines", [](IDrawSurface& s) { ClipToStars(s, 5, 1999); s.Paint(); }, false, path},
        {"a fill of 2,999 lines under a clip of 2,999",
         [](IDrawSurface& s) {
             ClipToStars(s, 1, 2999);
             AddStar(s.GetPath(), 2999, 64);
             s.Fill();
         },
         false, path},
        {"a stroke of 2,999 lines", [](IDrawSurface& s) { AddStar(s.GetPath(), 2999, 64); s.Stroke(); }, false, path},
        {"a dashed stroke of 20,000 dashes",
         [](IDrawSurface& s) {
             // One dash and its gap take 0.1 pixels, so 1,000 pixels hold 10,000 of each, 20,000
             // pieces in all, although the bitmap is only 64 wide.
             const double dashes[] = {0.05, 0.05};
             s.GetSettings().SetDash(dashes, 2, 0);
             s.GetPath().MoveTo(0, 32);
             s.GetPath().LineTo(1000, 32);
             s.Stroke();
         },
         false, path},
        {"a text outline of 5,000 glyphs",
         [](IDrawSurface& s) {
             // At this size the text is filled as outlines, so the refusal expected is that of a
             // path, not of a text.
             s.GetFont().SetFontSize(400);
             s.GetPath().MoveTo(0, 60);
             s.ShowText(std::string(5000, 'W').c_str());
         },
         false, path},
        {"two opaque children excluded, then a fill of 3,999 lines",
         [](IDrawSurface& s) {
             // The same fill of 3,999 lines is drawn under a clip of one rectangle further down:
             // it is the two holes in the clip that take it past the bound.
             ExcludeRectFromClip(s, C2DRectangle(1, 1, 2, 2));
             ExcludeRectFromClip(s, C2DRectangle(5, 5, 2, 2));
             AddStar(s.GetPath(), 3999, 64);
             s.Fill();
         },
         false, path},
        {"a stroke of 4,096 samples whose x goes back once",
         [](IDrawSurface& s) {
             // The step back lays part of the trace over itself, so its lines no longer cross just
             // their neighbours. The same number of samples without the step is accepted below.
             AddWaveform(s.GetPath(), 4096, false, 2000);
             s.Stroke();
         },
         false, path},
        {"a fill of 10,500 samples", [](IDrawSurface& s) { AddWaveform(s.GetPath(), 10500, true); s.Fill(); }, false,
         path},
        {"a stroke of 4,096 samples under a clip of a circle",
         [](IDrawSurface& s) {
             s.GetPath().Arc(32, 32, 30, 0, 360);
             s.Clip();
             s.GetPath().NewPath();
             AddWaveform(s.GetPath(), 4096, false);
             s.Stroke();
         },
         false, path},
        {"a gradient of 60,000 stops", [](IDrawSurface& s) { PaintGradient(s, 60000); }, false,
         "a gradient has more than 1024"},
        {"a picture shrunk by 40 with the good filter", [](IDrawSurface& s) { PaintShrunkPicture(s, 40, 1); },
         false, "a picture shrunk"},
        {"a picture shrunk by 20 with the best filter", [](IDrawSurface& s) { PaintShrunkPicture(s, 20, 2); },
         false, "a picture shrunk"},
        {"a text of a million and one bytes",
         [](IDrawSurface& s) {
             s.GetPath().MoveTo(0, 32);
             s.ShowText(std::string(1000001, 'W').c_str());
         },
         false, "a text has more than"},
        // Within the bounds, and the controls of ordinary size.
        {"a clip of 3,999 lines", [](IDrawSurface& s) { ClipToStars(s, 1, 3999); s.Paint(); }, true, nullptr},
        {"two clips of 333 lines", [](IDrawSurface& s) { ClipToStars(s, 2, 333); s.Paint(); }, true, nullptr},
        {"a clip of 3,999 lines restored before the next",
         [](IDrawSurface& s) {
             s.Save();
             ClipToStars(s, 1, 3999);
             // Takes the first star out of force, so the second is counted alone. A count that
             // only grew with each Clip would refuse this case.
             s.Restore();
             ClipToStars(s, 1, 3999);
             s.Paint();
         },
         true, nullptr},
        {"200 opaque children excluded, then a fill of 501 lines",
         [](IDrawSurface& s) {
             for (int i = 0; i < 200; ++i)
                 ExcludeRectFromClip(s, C2DRectangle(i % 20, 40 + i % 7, 1, 1));
             AddStar(s.GetPath(), 501, 64);
             s.Fill();
         },
         true, nullptr},
        {"a clip of one rectangle, then a fill of 3,999 lines",
         [](IDrawSurface& s) {
             s.GetPath().Rectangle(1, 1, 62, 62);
             s.Clip();
             s.GetPath().NewPath();
             AddStar(s.GetPath(), 3999, 64);
             s.Fill();
         },
         true, nullptr},
        // A scope's trace crosses itself only between neighbours: its points count a share.
        {"a stroke of 4,096 samples", [](IDrawSurface& s) { AddWaveform(s.GetPath(), 4096, false); s.Stroke(); },
         true, nullptr},
        {"a fill of 4,096 samples", [](IDrawSurface& s) { AddWaveform(s.GetPath(), 4096, true); s.Fill(); }, true,
         nullptr},
        {"a stroke of 4,096 samples under a clip of one rectangle",
         [](IDrawSurface& s) {
             s.GetPath().Rectangle(2, 2, 60, 60);
             s.Clip();
             s.GetPath().NewPath();
             AddWaveform(s.GetPath(), 4096, false);
             s.Stroke();
         },
         true, nullptr},
        {"a fill of 4,096 samples under a clip of one rectangle",
         [](IDrawSurface& s) {
             s.GetPath().Rectangle(2, 2, 60, 60);
             s.Clip();
             s.GetPath().NewPath();
             AddWaveform(s.GetPath(), 4096, true);
             s.Fill();
         },
         true, nullptr},
        {"a gradient of 1,024 stops", [](IDrawSurface& s) { PaintGradient(s, 1024); }, true, nullptr},
        {"a picture shrunk by 2 with the good filter", [](IDrawSurface& s) { PaintShrunkPicture(s, 2, 1); }, true,
         nullptr},
        {"a picture shrunk by 16 bilinear", [](IDrawSurface& s) { PaintShrunkPicture(s, 16, 4); }, true, nullptr},
        {"a text of 300 pixels",
         [](IDrawSurface& s) {
             s.GetFont().SetFontSize(300);
             s.GetPath().MoveTo(-20, 200);
             s.ShowText("W");
         },
         true, nullptr},
        {"a dashed circle", [](IDrawSurface& s) {
             const double dashes[] = {2, 2};
             s.GetSettings().SetDash(dashes, 2, 0);
             // Half of this width is 32, twice the radius, so the dashes reach across the centre.
             // The circle is about 100 pixels long and holds only some 25 dashes.
             s.GetSettings().SetLineWidth(64);
             s.GetPath().Arc(32, 32, 16, 0, 360);
             s.Stroke();
         },
         true, nullptr},
    };
    const bool finished = FinishesWithin(std::chrono::seconds(120), [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CDIBBitmap bitmap({64, 64}, 32);
            bitmap.Clear();
            std::unique_ptr<IDrawSurface> surface(bitmap.CreateDrawSurface());
            ASSERT_TRUE(surface);
            CRefusalRecorder recorder;
            {
                // Refusals go to the recorder while this scope lives, so it encloses the whole
                // drawing and ends before the causes are read.
                CDrawRefusalScope scope(&recorder);
                // The source for the cases that set none of their own.
                surface->GetSource().SetRGB(0, 0, 1);
                surface->Save();
                c.draw(*surface);
                surface->Restore();
            }
            int ink = 0;
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    ink += Pixel(bitmap, x, y) != 0;
            // The bitmap was cleared and nothing is drawn after the case, so a refused call has to
            // leave it wholly empty, not partly drawn.
            EXPECT_EQ(ink > 0, c.drawn) << ink;
            if (c.cause) {
                // Searching backwards from position 0 can match only at the very start, so 0 means
                // that the cause begins with the expected text. With no cause told, npos makes the
                // comparison fail. Only the first cause is compared.
                EXPECT_EQ(recorder.causes.empty() ? std::string::npos : recorder.causes.front().rfind(c.cause, 0), 0u)
                    << (recorder.causes.empty() ? "none told" : recorder.causes.front());
            } else {
                // The message is evaluated only when the expectation fails, and then the list has
                // a first element.
                EXPECT_TRUE(recorder.causes.empty()) << recorder.causes.front();
            }
        }
    });
    EXPECT_TRUE(finished) << "a bounded drawing did not finish";
}

