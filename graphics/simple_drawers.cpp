/*
 * Paints the simple drawers: an outline, a filled rectangle, one image of a catalogue, and one
 * frame of a film strip. A setter that changes a colour or an index asks for a repaint, and Draw
 * then works from the stored state and the drawer's size. The two image drawers hand drawing, hit
 * tests, opacity and transparency to their catalogue under the current index. For a strip, Draw
 * and HitTest must shift by the same frame offset, or clicks would test another frame than the one
 * shown.
 */
#include "graphics/simple_drawers.h"

#include <algorithm>
#include <cstdint>

namespace Orlo::Graphics {

void C2DRectangleGraphics::SetColor(const Core::CColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    InvalidateAll();
}

void C2DRectangleGraphics::Draw(IDrawSurface& surface)
{
    const Core::C2DSize size = GetSize();
    // Only a size with both sides zero is skipped: 10 by 0 still gets its stroke.
    if (size.width == 0 && size.height == 0)
        return;
    SetSourceColor(surface, m_color, m_opacity);
    surface.GetSettings().SetLineWidth(1.0);
    StrokeRectangle(surface, {0, 0, size.width, size.height});
}

bool C2DRectangleGraphics::HitTest(const Core::C2DPoint&)
{
    // The outline takes no hits, not even on its own line.
    return false;
}

bool C2DRectangleGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

bool C2DRectangleGraphics::IsTransparent(IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&)
{
    // Only the edge is painted, so what lies beneath shows through the inside.
    return true;
}

CColorDrawer::CColorDrawer(const Core::CColor& color, bool hitTestable) : m_color(color), m_hitTestable(hitTestable) {}

void CColorDrawer::SetColor(const Core::CColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    InvalidateAll();
}

void CColorDrawer::Draw(IDrawSurface& surface)
{
    const Core::C2DSize size = GetSize();
    SetSourceColor(surface, m_color, m_opacity);
    FillRectangle(surface, {0, 0, size.width, size.height});
}

bool CColorDrawer::HitTest(const Core::C2DPoint&)
{
    return m_hitTestable;
}

bool CColorDrawer::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

bool CColorDrawer::IsTransparent(IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&)
{
    return false;
}

void CMultiImageDrawer::SetImageIndex(int index)
{
    if (index == m_index)
        return;
    m_index = index;
    InvalidateAll();
}

Core::C2DSize CMultiImageDrawer::GetMaxImageSize() const
{
    return m_images.GetMaxImageSize();
}

void CMultiImageDrawer::UpdateSize()
{
    SetSize(GetMaxImageSize());
}

void CMultiImageDrawer::Draw(IDrawSurface& surface)
{
    const Core::C2DSize size = GetSize();
    // The part asked for has the drawer's size, not the image's, and starts at the image's top
    // left corner.
    m_images.DrawPart(m_index, surface, Core::C2DRectangle(0, 0, size.width, size.height), Core::C2DPoint(0, 0));
}

bool CMultiImageDrawer::HitTest(const Core::C2DPoint& point)
{
    return m_images.HitTest(m_index, point, {0, 0});
}

bool CMultiImageDrawer::SetOpacity(double opacity)
{
    // The opacity goes to the catalogue under the current index; the drawer keeps no copy of it.
    return m_images.SetOpacity(m_index, opacity);
}

bool CMultiImageDrawer::IsTransparent(IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&)
{
    return m_images.IsTransparent(m_index);
}

void CMultiFilmStripDrawer::SetImageIndex(int index)
{
    if (index == m_imageIndex)
        return;
    const int previous = m_imageIndex;
    m_imageIndex = index;
    // Two indices can stand for the same image; switching between them changes nothing on screen
    // and needs no repaint.
    if (!m_images.IsSameImage(previous, index))
        InvalidateAll();
}

void CMultiFilmStripDrawer::SetFrameIndex(int index)
{
    if (index == m_frameIndex)
        return;
    m_frameIndex = index;
    InvalidateAll();
}

void CMultiFilmStripDrawer::UpdateSize()
{
    // The largest strip sets the size, divided along its direction in whole pixels: 100 high with
    // 3 frames gives 33.
    Core::C2DSize largest = m_images.GetMaxImageSize();
    if (m_vertical)
        largest.height /= m_frameCount;
    else
        largest.width /= m_frameCount;
    SetSize(largest);
}

void CMultiFilmStripDrawer::Draw(IDrawSurface& surface)
{
    const Core::C2DSize size = GetSize();
    const Core::C2DSize strip = m_images.GetImageSize(m_imageIndex);
    // The frame's offset stays fractional, unlike the size: frame 2 of 3 in a strip 100 high
    // starts at 66.67.
    Geometry::Rectangle<double> source{0, 0, double(size.width), double(size.height)};
    if (m_vertical)
        source.y += double(m_frameIndex) * strip.height / m_frameCount;
    else
        source.x += double(m_frameIndex) * strip.width / m_frameCount;
    m_images.DrawPart(m_imageIndex, surface, source, DoublePair(0, 0));
}

bool CMultiFilmStripDrawer::HitTest(const Core::C2DPoint& point)
{
    const Core::C2DSize size = GetSize();
    // The strip goes on past the frame, so a point outside must be refused here or it would hit a
    // neighbouring frame.
    if (point.x < 0 || point.y < 0 || point.x >= size.width || point.y >= size.height)
        return false;
    const Core::C2DSize strip = m_images.GetImageSize(m_imageIndex);
    // Moves the point from the frame into the strip, with the offset cut to whole pixels: frame 2
    // of 3 in a height of 100 adds 66.
    Core::C2DPoint shifted = point;
    // In 64 bits: many small frames of a tall strip take the product past the int range.
    if (m_vertical)
        shifted.y += int(int64_t(m_frameIndex) * strip.height / m_frameCount);
    else
        shifted.x += int(int64_t(m_frameIndex) * strip.width / m_frameCount);
    return m_images.HitTest(m_imageIndex, shifted, {0, 0});
}

bool CMultiFilmStripDrawer::SetOpacity(double opacity)
{
    return m_images.SetOpacity(m_imageIndex, opacity);
}

bool CMultiFilmStripDrawer::IsTransparent(IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&)
{
    return m_images.IsTransparent(m_imageIndex);
}

} // namespace Orlo::Graphics
