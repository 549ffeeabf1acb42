/*
 * Supplies the common base of drawable objects and small drawing helpers over IDrawSurface. The
 * base stores a size, raises events on resize and redraw, and can cut its opaque area out of the
 * clip so that what lies behind is not painted. Helpers that move the origin or draw bitmaps save
 * and restore the surface, while the fill, stroke, colour and clip helpers leave their changes in
 * place. A per-thread sink receives reports of refused drawing.
 */
#include "graphics/graphics_base.h"

#include <algorithm>

namespace Orlo::Graphics {

namespace {

thread_local IDrawRefusalSink* t_refusalSink = nullptr;

} // namespace

// Scopes nest: each remembers the sink it replaced and puts it back. They must end in reverse
// order on the thread that opened them, since the sink is thread-local.
CDrawRefusalScope::CDrawRefusalScope(IDrawRefusalSink* sink) : m_previous(t_refusalSink)
{
    t_refusalSink = sink;
}

CDrawRefusalScope::~CDrawRefusalScope()
{
    t_refusalSink = m_previous;
}

// Without an open scope on this thread the report is dropped.
void ReportDrawRefusal(const char* cause)
{
    if (t_refusalSink)
        t_refusalSink->OnDrawRefused(cause);
}

void C2DGraphicsBase::InvalidateAll()
{
    m_redraw.Notify(Core::C2DRectangle(0, 0, m_size.width, m_size.height));
}

Core::C2DSize C2DGraphicsBase::GetSize() const
{
    return m_size;
}

Core::IEventProvider* C2DGraphicsBase::GetSizeChangedEvent()
{
    return &m_sizeChanged;
}

// Negative sides are raised to 0 before listeners run, so (-5, 10) is stored as (0, 10).
void C2DGraphicsBase::SetSize(const Core::C2DSize& size)
{
    if (size == m_size)
        return;
    m_size = size;
    m_size.width = std::max(m_size.width, 0);
    m_size.height = std::max(m_size.height, 0);
    m_sizeChanged.Notify();
}

// Refuses by default, which makes DrawDrawerAt and DrawDrawerPart skip the object below full
// opacity unless a subclass overrides this.
bool C2DGraphicsBase::SetOpacity(double)
{
    return false;
}

Core::TIArgEventProvider<const Core::C2DRectangle&>& C2DGraphicsBase::GetRedrawEvent()
{
    return m_redraw;
}

// The origin and the update area share one coordinate system. At origin (10, 10) with size 100 by
// 50, an update of (0, 0, 60, 40) excludes (10, 10, 50, 30).
void C2DGraphicsBase::ClipOutOpaqueArea(IDrawSurface& surface, const Core::C2DPoint& origin,
                                        const Core::C2DRectangle& update)
{
    if (IsTransparent(surface, origin, update))
        return;
    const Core::C2DRectangle own(origin.x, origin.y, m_size.width, m_size.height);
    const Core::C2DRectangle overlap = Core::Intersect(own, update); // safe up to int's range
    if (overlap.width > 0 && overlap.height > 0)
        ExcludeRectFromClip(surface, overlap);
}

void C2DGraphicsBase::SetScale(double) {}

C2DEmptyGraphics::C2DEmptyGraphics(bool transparent, bool hitTestable)
    : m_transparent(transparent), m_hitTestable(hitTestable)
{
}

void C2DEmptyGraphics::Draw(IDrawSurface&) {}

// The right and bottom edges are outside: a width of 100 accepts x from 0 to 99, and an empty size
// accepts nothing.
bool C2DEmptyGraphics::HitTest(const Core::C2DPoint& point)
{
    const Core::C2DSize size = GetSize();
    return m_hitTestable && point.x >= 0 && point.x < size.width && point.y >= 0 && point.y < size.height;
}

// There is nothing to blend, so any opacity is accepted.
bool C2DEmptyGraphics::SetOpacity(double)
{
    return true;
}

bool C2DEmptyGraphics::IsTransparent(IDrawSurface&, const Core::C2DPoint&, const Core::C2DRectangle&)
{
    return m_transparent;
}

// Helpers ---------------------------------------------------------------------------------------

void DrawDrawerAt(I2DDrawer& drawer, IDrawSurface& surface, const Core::C2DPoint& position, double opacity)
{
    // A drawer that cannot apply the opacity is not drawn at all. Returning before Save keeps
    // saves and restores paired.
    if (opacity < 1 && !drawer.SetOpacity(opacity))
        return;
    surface.Save();
    surface.GetTransform().Translate(position.x, position.y);
    drawer.Draw(surface);
    surface.Restore();
}

void DrawDrawerPart(I2DDrawer& drawer, IDrawSurface& surface, const Geometry::Rectangle<double>& source, double x,
                    double y, double opacity)
{
    if (opacity < 1 && !drawer.SetOpacity(opacity))
        return;
    surface.Save();
    // Together the two moves bring the source corner to (x, y): with source (20, 10) and target
    // (100, 50) the net shift is (80, 40). The clip below is then given in the drawer's own
    // coordinates.
    surface.GetTransform().Translate(x, y);
    surface.GetTransform().Translate(-source.x, -source.y);
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    path.Rectangle(source.x, source.y, source.width, source.height);
    surface.Clip();
    drawer.Draw(surface);
    surface.Restore();
}

void DrawDrawerPart(I2DDrawer& drawer, IDrawSurface& surface, const Core::C2DRectangle& source,
                    const Core::C2DPoint& position, double opacity)
{
    DrawDrawerPart(drawer, surface, Geometry::Rectangle<double>{double(source.x), double(source.y),
                                                                double(source.width), double(source.height)},
                   position.x, position.y, opacity);
}

void FillRectangle(IDrawSurface& surface, const Core::C2DRectangle& rect)
{
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    path.Rectangle(rect.x, rect.y, rect.width, rect.height);
    surface.Fill();
}

void StrokeRectangle(IDrawSurface& surface, const Core::C2DRectangle& rect)
{
    if (rect.width < 1 || rect.height < 1)
        return;
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    // The half-unit inset keeps a line one unit wide inside the rectangle: a width of 10 at x 0
    // strokes from 0.5 to 9.5 and covers 0 to 10.
    path.Rectangle(rect.x + 0.5, rect.y + 0.5, rect.width - 1, rect.height - 1);
    surface.Stroke();
}

void SetSourceColor(IDrawSurface& surface, const Core::CColor& color, double opacity)
{
    const double r = color.red * kColorByteScale;
    const double g = color.green * kColorByteScale;
    const double b = color.blue * kColorByteScale;
    if (opacity >= 1)
        surface.GetSource().SetRGB(r, g, b);
    else
        surface.GetSource().SetRGBA(r, g, b, opacity);
}

// Narrows the current clip and does not restore it, so a caller that needs the old clip must save
// the surface first.
void ExcludeRectFromClip(IDrawSurface& surface, const Core::C2DRectangle& rect)
{
    surface.GetSettings().SetFillRule(0);
    const Geometry::Rectangle<double> clip = surface.GetClipping().GetClipExtents();
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    path.Rectangle(clip.x, clip.y, clip.width, clip.height);
    // Starting at the right edge with a negative width runs this rectangle the opposite way round,
    // so the windings cancel inside it: (10, 0, 30, 20) starts at x 40 with width -30. Adding as
    // doubles avoids integer overflow.
    path.Rectangle(double(rect.x) + rect.width, rect.y, -double(rect.width), rect.height);
    surface.Clip();
}

void DrawBitmapAt(IDrawSurface& surface, const IBitmap& bitmap, const Core::C2DPoint& source,
                  const Core::C2DPoint& target, const Core::C2DSize& size)
{
    surface.Save();
    surface.GetTransform().Translate(target.x, target.y);
    surface.GetSource().SetBitmap(bitmap, source.x, source.y, 0, 4);
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    path.Rectangle(0, 0, size.width, size.height);
    // Paint covers the whole clip, so the clip is what limits the bitmap to the requested size.
    surface.Clip();
    surface.Paint();
    surface.Restore();
}

bool IsClipEmpty(IDrawSurface& surface)
{
    const Geometry::Rectangle<double> clip = surface.GetClipping().GetClipExtents();
    return clip.width == 0 || clip.height == 0;
}

// Coordinates are used as given, without the half-unit inset of StrokeRectangle.
void StrokeLine(IDrawSurface& surface, const DoublePair& from, const DoublePair& to)
{
    IDrawPath& path = surface.GetPath();
    path.NewPath();
    path.MoveTo(from.first, from.second);
    path.LineTo(to.first, to.second);
    surface.Stroke();
}

} // namespace Orlo::Graphics
