#pragma once

#include "core/geometry.h"
#include "graphics/bitmap.h"
#include "graphics/draw_surface.h"

// The drawing steps that widget graphics repeat, in the names the toolkit uses. Routines that
// build a path start with NewPath and leave it on the surface; only the image routines save and
// restore the drawing state.
namespace Orlo::Graphics {

inline void FillRect(IDrawSurface& surface, const Core::C2DRectangle& rect)
{
    FillRectangle(surface, rect);
}

// Outlines the outermost pixels; nothing for a width or height of 0 or less.
inline void StrokeRect(IDrawSurface& surface, const Core::C2DRectangle& rect)
{
    StrokeRectangle(surface, rect);
}

inline void DrawLine(IDrawSurface& surface, const Graphics::C2DDoublePoint& from, const Graphics::C2DDoublePoint& to)
{
    StrokeLine(surface, {from.x, from.y}, {to.x, to.y});
}

// Removes the rectangle from the clip; leaves the fill rule at winding.
inline void ExcludeClipRect(IDrawSurface& surface, const Core::C2DRectangle& rect)
{
    ExcludeRectFromClip(surface, rect);
}

inline void DrawImageRegion(IDrawSurface& surface, IBitmap& image, const Core::C2DPoint& source,
                            const Core::C2DPoint& destination, const Core::C2DSize& size)
{
    DrawBitmapAt(surface, image, source, destination, size);
}

// Graphics answer their transparency on a surface; widgets that ask without one use this small
// surface of the calling thread.
IDrawSurface& GetScratchDrawSurface();
// A line along pixel centres; a horizontal line starts at the exact x.
void DrawPixelLine(IDrawSurface& surface, const Core::C2DPoint& from, const Core::C2DPoint& to);
// Narrows the clip; callers bracket it with Save and Restore.
void ClipToRect(IDrawSurface& surface, const Core::C2DRectangle& rect);
// DrawImageRegion blended with alpha 0 to 255.
void DrawImageRegionWithOpacity(IDrawSurface& surface, IBitmap& image, const Core::C2DPoint& source,
                                const Core::C2DPoint& destination, const Core::C2DSize& size, int alpha);
// Scales the source rectangle of the bitmap onto the destination; pad continues the edge pixels.
// Nothing for an empty source or destination.
void DrawImageRect(IDrawSurface& surface, IBitmap& image, const Core::C2DRectangle& source,
                   const Core::C2DRectangle& destination, int filter, double alpha, bool pad);

} // namespace Orlo::Graphics
