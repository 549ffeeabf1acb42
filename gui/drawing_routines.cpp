/*
 * Draws lines, clips and bitmap regions by setting up a surface's path, transform, source and clip
 * in turn. The image routines first move the origin to the destination, so ClipToRect can bound
 * the paint with a rectangle at 0, 0.
 */
#include "gui/drawing_routines.h"

#include <memory>

namespace Orlo::Graphics {

IDrawSurface& GetScratchDrawSurface()
{
    struct CScratch
    {
        // Declared before the surface made from it, so it is built first and destroyed last.
        CDIBBitmap bitmap{{1, 1}, 32};
        std::unique_ptr<IDrawSurface> surface{bitmap.CreateDrawSurface()};
    };
    thread_local CScratch scratch;
    return *scratch.surface;
}

void DrawPixelLine(IDrawSurface& surface, const Core::C2DPoint& from, const Core::C2DPoint& to)
{
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    // From (2, 5) to (6, 5) the path runs from x 2 to 6.5 at y 5.5.
    if (from.y == to.y)
        path.MoveTo(from.x, from.y + 0.5);
    else
        path.MoveTo(from.x + 0.5, from.y + 0.5);
    path.LineTo(to.x + 0.5, to.y + 0.5);
    surface.Stroke();
}

void ClipToRect(IDrawSurface& surface, const Core::C2DRectangle& rect)
{
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    path.Rectangle(rect.x, rect.y, rect.width, rect.height);
    surface.Clip();
}

void DrawImageRegionWithOpacity(IDrawSurface& surface, IBitmap& image, const Core::C2DPoint& source,
                                const Core::C2DPoint& destination, const Core::C2DSize& size, int alpha)
{
    surface.Save();
    surface.GetTransform().Translate(destination.x, destination.y);
    surface.GetSource().SetBitmap(image, source.x, source.y, 0, 4);
    ClipToRect(surface, {0, 0, size.width, size.height});
    // The factor is 1/255: alpha 128 paints at about 0.502.
    surface.PaintWithAlpha(alpha * 0.00392156862745098);
    surface.Restore();
}

void DrawImageRect(IDrawSurface& surface, IBitmap& image, const Core::C2DRectangle& source,
                   const Core::C2DRectangle& destination, int filter, double alpha, bool pad)
{
    // A zero scale would put the cairo context into an error state that stops all later drawing.
    if (source.width == 0 || source.height == 0 || destination.width == 0 || destination.height == 0)
        return;
    surface.Save();
    surface.GetTransform().Translate(destination.x, destination.y);
    // A source 20 wide on a destination 50 wide scales by 2.5. Scaling comes after the
    // translation, which would otherwise be multiplied too.
    surface.GetTransform().Scale(double(destination.width) / source.width, double(destination.height) / source.height);
    surface.GetSource().SetBitmap(image, source.x, source.y, pad ? 3 : 0, filter);
    // Given in source units, since the scale already applies: 20 wide here covers the
    // destination's 50.
    ClipToRect(surface, {0, 0, source.width, source.height});
    if (alpha == 1.0)
        surface.Paint();
    else
        surface.PaintWithAlpha(alpha);
    surface.Restore();
}

} // namespace Orlo::Graphics
