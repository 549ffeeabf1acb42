#include "gui/drawing_routines.h"

#include <gtest/gtest.h>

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
    ExcludeClipRect(s, {0, 0, 10, 10});
    EXPECT_TRUE(IsClipEmpty(s));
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
