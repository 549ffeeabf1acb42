#include "gui/drawing_routines.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <cstdint>
#include <memory>

#include "graphics/drawing_values.h"

using namespace Orlo;
using namespace Orlo::Graphics;
using Core::C2DPoint;
using Core::C2DRectangle;

namespace {

// A 32-bit canvas read back pixel by pixel as 0xAARRGGBB (premultiplied).
class CCanvas
{
public:
    CCanvas(int w, int h) : m_bitmap(CreateDIBSectionBitmap({w, h}, 32)), m_width(w)
    {
        m_bitmap.Clear();
        m_surface.reset(m_bitmap.CreateDrawSurface());
    }
    IDrawSurface& Surface() { return *m_surface; }
    CBitmap& Bitmap() { return m_bitmap; }
    uint32_t At(int x, int y)
    {
        m_surface->Flush();
        return static_cast<const uint32_t*>(m_bitmap.GetBits())[y * m_width + x];
    }
    void Fill(const C2DRectangle& rect, Core::CColor color)
    {
        SetSourceColor(*m_surface, color, 1.0);
        FillRect(*m_surface, rect);
    }

private:
    CBitmap m_bitmap;
    int m_width;
    std::unique_ptr<IDrawSurface> m_surface;
};

} // namespace

TEST(DrawingRoutinesTest, PixelLinesCoverExactlyTheirPixels)
{
    CCanvas canvas(12, 12);
    IDrawSurface& s = canvas.Surface();
    s.GetSettings().SetAntialias(1); // none: whole pixels only
    s.GetSettings().SetLineWidth(1);
    SetSourceColor(s, {255, 0, 0}, 1.0);
    DrawPixelLine(s, {0, 5}, {10, 5});
    EXPECT_EQ(canvas.At(0, 5), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(9, 5), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(0, 4), 0u);
    EXPECT_EQ(canvas.At(0, 6), 0u);
    DrawPixelLine(s, {2, 0}, {2, 3});
    EXPECT_EQ(canvas.At(2, 1), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(1, 1), 0u);
    EXPECT_EQ(canvas.At(3, 1), 0u);
}

// Colours go through the single-precision byte scale; only an opacity below 1 makes a
// translucent source. Outlines cover the outermost pixels; an empty rectangle draws nothing.
TEST(DrawingRoutinesTest, SolidSourcesAndRectangles)
{
    CCanvas canvas(12, 12);
    IDrawSurface& s = canvas.Surface();
    auto* cr = static_cast<cairo_t*>(s.GetInterface(kCairoContextInterfaceId));
    ASSERT_NE(cr, nullptr);
    struct Case
    {
        double opacity, alpha;
    };
    for (const Case c : {Case{1.0, 1.0}, Case{1.5, 1.0}, Case{0.999, 0.999}}) {
        SetSourceColor(s, {255, 128, 0}, c.opacity);
        double r = -1, g = -1, b = -1, a = -1;
        ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(r, 1.0);
        EXPECT_EQ(g, double(128 * 0.003921569f));
        EXPECT_NE(g, 128.0 / 255.0);
        EXPECT_EQ(b, 0.0);
        EXPECT_EQ(a, c.alpha) << c.opacity;
    }

    s.GetSettings().SetAntialias(1); // none: whole pixels only
    s.GetSettings().SetLineWidth(1);
    SetSourceColor(s, {255, 0, 0}, 1.0);
    StrokeRect(s, {1, 1, 0, 5});
    StrokeRect(s, {1, 1, 5, -1});
    EXPECT_EQ(canvas.At(1, 1), 0u);
    StrokeRect(s, {0, 0, 10, 5});
    EXPECT_EQ(canvas.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(9, 4), 0xFFFF0000u);
    EXPECT_EQ(canvas.At(1, 1), 0u); // inside stays empty
    EXPECT_EQ(canvas.At(10, 5), 0u);

    // A fill keeps its rectangle as the path: a following stroke outlines it.
    SetSourceColor(s, {0, 0, 255}, 1.0);
    FillRect(s, {2, 7, 3, 3});
    SetSourceColor(s, {0, 255, 0}, 1.0);
    s.Stroke();
    EXPECT_EQ(canvas.At(3, 8), 0xFF0000FFu);
    EXPECT_EQ(canvas.At(1, 6), 0xFF00FF00u);
}

TEST(DrawingRoutinesTest, ClipsNarrowAndExcludeAndEmptyClipsAreSeen)
{
    CCanvas canvas(10, 10);
    IDrawSurface& s = canvas.Surface();
    s.Save();
    ClipToRect(s, {2, 2, 4, 4});
    EXPECT_FALSE(IsClipEmpty(s));
    canvas.Fill({0, 0, 10, 10}, {0, 0, 255});
    s.Restore();
    EXPECT_EQ(canvas.At(2, 2), 0xFF0000FFu);
    EXPECT_EQ(canvas.At(1, 2), 0u);
    EXPECT_EQ(canvas.At(6, 6), 0u);

    s.Save();
    s.GetSettings().SetFillRule(1);
    ExcludeClipRect(s, {0, 0, 10, 10});
    EXPECT_TRUE(IsClipEmpty(s));
    auto* cr = static_cast<cairo_t*>(s.GetInterface(kCairoContextInterfaceId));
    ASSERT_NE(cr, nullptr);
    EXPECT_EQ(cairo_get_fill_rule(cr), CAIRO_FILL_RULE_WINDING); // left at winding
    s.Restore();
    s.Save();
    ExcludeClipRect(s, {20, 20, 5, 5}); // outside: the clip stays whole
    EXPECT_FALSE(IsClipEmpty(s));
    s.Restore();
}

TEST(DrawingRoutinesTest, ImagesBlendWithOpacityAndScaleOntoTheirRectangle)
{
    CCanvas image(2, 2);
    image.Fill({0, 0, 1, 2}, {255, 255, 255}); // left column white
    image.Fill({1, 0, 1, 2}, {0, 255, 0});     // right column green

    CCanvas target(10, 10);
    IDrawSurface& s = target.Surface();
    DrawImageRegionWithOpacity(s, image.Bitmap(), {1, 0}, {0, 0}, {1, 1}, 255);
    EXPECT_EQ(target.At(0, 0), 0xFF00FF00u);
    EXPECT_EQ(target.At(1, 0), 0u); // clipped to the region's size
    DrawImageRegionWithOpacity(s, image.Bitmap(), {0, 0}, {5, 5}, {1, 1}, 0);
    EXPECT_EQ(target.At(5, 5), 0u);

    DrawImageRect(s, image.Bitmap(), {0, 0, 2, 2}, {2, 2, 8, 8}, 3 /* nearest */, 1.0, false);
    EXPECT_EQ(target.At(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(target.At(5, 9), 0xFFFFFFFFu);
    EXPECT_EQ(target.At(6, 2), 0xFF00FF00u);
    EXPECT_EQ(target.At(9, 9), 0xFF00FF00u);

    // Empty source or destination rectangles draw nothing and leave the surface usable.
    DrawImageRect(s, image.Bitmap(), {0, 0, 0, 2}, {0, 0, 2, 2}, 3, 1.0, false);
    DrawImageRect(s, image.Bitmap(), {0, 0, 2, 2}, {0, 0, 0, 2}, 3, 1.0, false);
    EXPECT_EQ(target.At(1, 1), 0u);
    target.Fill({1, 1, 1, 1}, {255, 0, 0});
    EXPECT_EQ(target.At(1, 1), 0xFFFF0000u);

    // The image routines leave the transformation and clip as they were.
    EXPECT_FALSE(IsClipEmpty(s));
    target.Fill({0, 9, 1, 1}, {0, 0, 255});
    EXPECT_EQ(target.At(0, 9), 0xFF0000FFu);
}
