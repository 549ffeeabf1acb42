/*
 * Draws one picture into an area at natural size, repeated or stretched. The picture sits in slot
 * 0 of a one-slot catalog, which also does the hit test. At natural size the picture draws itself
 * onto the surface; the other two modes first bring one shared cache bitmap up to date and then
 * paint that. Setters that change what the cache should show raise a dirty flag, and the rebuild
 * waits for the next draw, when the device scale is known.
 */
#include "graphics/image_graphics.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Orlo::Graphics {

namespace {

bool IsWhole(double value)
{
    return std::floor(value) == value;
}

} // namespace

void SnapRectToDevicePixels(IDrawSurface& surface, Geometry::Rectangle<double>& area, int edges)
{
    if (edges == 0)
        return;
    const auto [sx, sy] = surface.GetDeviceScale();
    if (IsWhole(sx) || IsWhole(sy))
        return;
    double x1 = area.x;
    double y1 = area.y;
    double x2 = area.x + area.width;
    double y2 = area.y + area.height;
    surface.SnapToDevicePixel(x1, y1);
    surface.SnapToDevicePixel(x2, y2);
    double top = area.y;
    double left = area.x;
    double bottom = area.y + area.height;
    double right = area.x + area.width;
    // Each bit replaces one edge and the opposite one stays, so snapping can change the size: 9
    // moves top and right, while left and bottom keep their values.
    if (edges & 1)
        top = y1;
    if (edges & 2)
        left = x1;
    if (edges & 4)
        bottom = y2;
    if (edges & 8)
        right = x2;
    area = {left, top, right - left, bottom - top};
}

CImageGraphics::CImageGraphics()
{
    // Slot 0 holds an element from the start. The placeholder's size of (0, 0) makes Draw return
    // before it touches the picture.
    m_images.SetImage(0, new CEmptyResource, nullptr);
}

void CImageGraphics::SetImage(ISharedImageResource* image, ISharedImageResource* mouseMask)
{
    m_images.SetImage(0, image, mouseMask);
    // The caches compare size or scale, so a new picture of the same size would go unnoticed
    // without the flag.
    m_cacheDirty = true;
}

Core::C2DSize CImageGraphics::GetImageSize() const
{
    return m_images.GetImageSize(0);
}

void CImageGraphics::FitSizeToImage()
{
    SetSize(GetImageSize());
}

void CImageGraphics::SetSize(const Core::C2DSize& size)
{
    // The repeat cache covers the whole area, so a tile grid made for the old size would be stretched.
    if (size != GetSize())
        m_cacheDirty = true;
    C2DGraphicsBase::SetSize(size);
}

void CImageGraphics::SetFillMode(int mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    // Both covering modes share m_cache, so after a switch it still holds the other mode's pixels.
    m_cacheDirty = true;
    InvalidateAll();
}

void CImageGraphics::SetFitWidth(bool fit)
{
    if (fit == m_fitWidth)
        return;
    // The fit flags act on the transform while drawing; the cache does not depend on them and
    // stays valid.
    m_fitWidth = fit;
    InvalidateAll();
}

void CImageGraphics::SetFitHeight(bool fit)
{
    if (fit == m_fitHeight)
        return;
    m_fitHeight = fit;
    InvalidateAll();
}

void CImageGraphics::SetSnapEdges(int edges)
{
    if (edges == m_snapEdges)
        return;
    m_snapEdges = edges;
    InvalidateAll();
}

// Fills the cache with as many repeats of the picture as the area holds, at the bitmap's own
// resolution; the larger scale serves both axes. For a 10x10 picture in a 25x20 area at scale 2, a
// 20x20 bitmap gives a target of 25 * 20 / 10 = 50 by 40 pixels, which is two and a half tiles by
// two.
CDIBBitmap& CImageGraphics::UpdateRepeatCache(double sx, double sy)
{
    const double scale = std::max(sx, sy);
    if (scale == m_lastRepeatScale && !m_cacheDirty)
        return m_cache;
    m_lastRepeatScale = scale;
    ISharedImageResource* image = m_images.GetImage(0);
    std::unique_ptr<IBitmap> bitmap(image->GetBitmap(scale));
    const Core::C2DSize imageSize = GetImageSize();
    const Core::C2DSize own = GetSize();
    if (bitmap && imageSize.width != 0 && imageSize.height != 0) {
        const Core::C2DSize b = bitmap->GetSize();
        const Core::C2DSize target(RoundToInt(double(own.width) * b.width / imageSize.width),
                                   RoundToInt(double(own.height) * b.height / imageSize.height));
        if (m_cache.GetSize() != target) {
            m_cache.Resize(target);
            m_cacheDirty = true;
        }
    }
    if (m_cacheDirty) {
        // A redrawn cache starts transparent, so a translucent new picture does not show the old one;
        // without a bitmap it stays transparent instead of taking the surface's default black.
        m_cache.Clear();
        std::unique_ptr<IDrawSurface> surface(m_cache.CreateDrawSurface());
        if (surface && bitmap) {
            surface->GetSource().SetBitmap(*bitmap, 0, 0, 1, 4);
            surface->Paint();
        }
        // Lowered even when there was nothing to paint, so a missing bitmap is not asked for again
        // until the scale, size, mode or picture changes.
        m_cacheDirty = false;
    }
    return m_cache;
}

// Renders the picture once at the device size of the area, with the two scales used separately: an
// area of 10x10 at 1.5 and 2 gives a 15x20 cache. The target size reveals a changed scale, so no
// last scale is kept here.
CDIBBitmap& CImageGraphics::UpdateStretchCache(double sx, double sy)
{
    const Core::C2DSize own = GetSize();
    const Core::C2DSize target(RoundToInt(own.width * sx), RoundToInt(own.height * sy));
    if (m_cache.GetSize() != target) {
        m_cache.Resize(target);
        m_cacheDirty = true;
    }
    if (m_cacheDirty) {
        m_cache.Clear(); // see UpdateRepeatCache
        std::unique_ptr<IDrawSurface> surface(m_cache.CreateDrawSurface());
        const Core::C2DSize imageSize = GetImageSize();
        const Core::C2DSize cache = m_cache.GetSize();
        if (surface && imageSize.width != 0 && imageSize.height != 0) {
            ISharedImageResource* image = m_images.GetImage(0);
            surface->GetTransform().Scale(double(cache.width) / imageSize.width, double(cache.height) / imageSize.height);
            image->SetPadEdges(true);
            image->Draw(*surface);
            image->SetPadEdges(false);
        }
        m_cacheDirty = false;
    }
    return m_cache;
}

void CImageGraphics::Draw(IDrawSurface& surface)
{
    const Core::C2DSize imageSize = GetImageSize();
    const Core::C2DSize own = GetSize();
    if (imageSize.width == 0 || imageSize.height == 0 || own.width == 0 || own.height == 0)
        return;
    Geometry::Rectangle<double> area{0, 0, double(own.width), double(own.height)};
    SnapRectToDevicePixels(surface, area, m_snapEdges);
    surface.Save();
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    path.Rectangle(area.x, area.y, area.width, area.height);
    surface.Clip();
    if (IsClipEmpty(surface)) {
        surface.Restore();
        return;
    }
    IDrawTransform& transform = surface.GetTransform();
    transform.Translate(area.x, area.y);
    ISharedImageResource* image = m_images.GetImage(0);
    switch (m_fillMode) {
    case 0:
        if (m_fitWidth)
            transform.Scale(area.width / imageSize.width, 1);
        if (m_fitHeight)
            transform.Scale(1, area.height / imageSize.height);
        if (m_fitWidth || m_fitHeight)
            image->SetPadEdges(true);
        image->Draw(surface);
        image->SetPadEdges(false);
        break;
    case 1: {
        const auto [sx, sy] = surface.GetDeviceScale();
        CDIBBitmap& cache = UpdateRepeatCache(sx, sy);
        const Core::C2DSize c = cache.GetSize();
        if (c.width == 0 || c.height == 0)
            break;
        // Cache pixels are mapped back to area units: an own width of 100 and a cache of 200 give
        // 0.5. If snapping made the area 100.5 wide, the rectangle becomes 201 cache pixels; with
        // the fit flag the picture is stretched by 1.005 instead and the rectangle stays at 200.
        const double kx = double(own.width) / c.width;
        const double ky = double(own.height) / c.height;
        transform.Scale(kx, ky);
        double w = area.width;
        double h = area.height;
        if (m_fitWidth) {
            transform.Scale(area.width / own.width, 1);
            w = own.width;
        }
        if (m_fitHeight) {
            transform.Scale(1, area.height / own.height);
            h = own.height;
        }
        surface.GetSource().SetBitmap(cache, 0, 0, 3, 4);
        path.NewPath();
        path.Rectangle(0, 0, w / kx, h / ky);
        surface.Clip();
        if (m_opacity == 1)
            surface.Paint();
        else
            surface.PaintWithAlpha(m_opacity);
        break;
    }
    case 2: {
        const auto [sx, sy] = surface.GetDeviceScale();
        CDIBBitmap& cache = UpdateStretchCache(sx, sy);
        const Core::C2DSize c = cache.GetSize();
        if (c.width == 0 || c.height == 0)
            break;
        transform.Scale(area.width / c.width, area.height / c.height);
        surface.GetSource().SetBitmap(cache, 0, 0, 0, 4);
        path.Rectangle(0, 0, c.width, c.height);
        surface.Clip();
        surface.PaintWithAlpha(m_opacity);
        break;
    }
    default:
        break;
    }
    surface.Restore();
}

bool CImageGraphics::HitTest(const Core::C2DPoint& point)
{
    const Core::C2DSize imageSize = GetImageSize();
    if (m_fillMode == 1) {
        if (imageSize.width == 0 || imageSize.height == 0)
            return false;
        // Folds the point into the first tile: x = 23 on a picture 10 wide tests x = 3. Points
        // beyond the area are not refused here.
        return m_images.HitTest(0, {point.x % imageSize.width, point.y % imageSize.height}, {0, 0});
    }
    if (m_fillMode == 2) {
        const Core::C2DSize own = GetSize();
        if (own.width == 0 || own.height == 0)
            return false;
        // Maps the shown position back to the picture: with a width of 10 stretched to 40, x = 20
        // tests x = 5.
        const double fx = double(imageSize.width) / own.width;
        const double fy = double(imageSize.height) / own.height;
        Core::C2DPoint q = point;
        if (fx != 0 && fy != 0)
            q = {RoundToInt(point.x * fx), RoundToInt(point.y * fy)};
        return m_images.HitTest(0, q, {0, 0});
    }
    return m_images.HitTest(0, point, {0, 0});
}

bool CImageGraphics::SetOpacity(double opacity)
{
    // The covering modes apply the opacity when they paint the cache, so it need not be rebuilt.
    // At natural size the picture must fade itself, and one that refuses, as SVG resources do,
    // leaves 1.0 here.
    if (m_fillMode != 0) {
        m_opacity = opacity;
        return true;
    }
    const bool accepted = m_images.SetOpacity(0, opacity);
    m_opacity = accepted ? opacity : 1.0;
    return accepted;
}

bool CImageGraphics::IsTransparent(IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&)
{
    const bool transparent = m_images.IsTransparent(0);
    if (m_fillMode != 0)
        return transparent;
    const Core::C2DSize imageSize = GetImageSize();
    const Core::C2DSize own = GetSize();
    // At natural size a picture smaller than the area leaves a strip uncovered, which counts as
    // transparent even if the picture is opaque.
    return transparent || imageSize.width < own.width || imageSize.height < own.height;
}

} // namespace Orlo::Graphics
