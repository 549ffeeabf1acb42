/*
 * Paints widgets and whole window trees on request, into a device context or onto a drawing
 * surface. A widget that is opaque, or whose ApplyOpacity returns true, draws straight into the
 * DC; any other translucent one draws into a 32-bit bitmap, which is then blended with its alpha.
 * The bitmap is kept between paints and dropped when opacity returns to 1 or the visible part
 * changes size. The tree walk lets windows with a widget draw themselves and prints the rest
 * through WM_PRINT.
 */
#include "gui/widget_drawer.h"

#include <algorithm>

#include "graphics/dc_bridge.h"
#include "gui/drawing_routines.h"
#include "gui/widget_base.h"
#include "win32/gdi.h"

namespace Orlo::GUI {

using namespace Win32;

CWidgetDrawer::CWidgetDrawer(CWidgetBase& widget)
    : m_widget(widget),
      m_opacityListener(std::make_unique<Core::TCommand<CWidgetDrawer>>(this, &CWidgetDrawer::OnOpacityChanged))
{
    m_widget.GetOpacityChangedEvent().Connect(m_opacityListener.get());
}

CWidgetDrawer::~CWidgetDrawer()
{
    // Members are freed after this body, so the listener still exists while it is disconnected.
    // The widget must still exist too.
    m_widget.GetOpacityChangedEvent().Disconnect(m_opacityListener.get());
}

void CWidgetDrawer::OnOpacityChanged()
{
    // At full opacity Draw no longer needs the bitmap. Other changes keep it, because it holds
    // unblended pixels and alpha is applied only when it is copied out.
    if (m_cached && m_widget.GetOpacity() == 1.0f)
        m_cached.reset();
}

void CWidgetDrawer::Draw(HDC dc)
{
    if (!m_widget.IsVisible())
        return;
    RECT r{};
    GetWindowRect(m_widget.GetNativeHandle(), &r);
    const Core::C2DSize size(int(r.right - r.left), int(r.bottom - r.top));
    SaveDC(dc);
    IntersectClipRect(dc, 0, 0, size.width, size.height);
    // Rounds to the nearest step: 0.5 gives 128, and 0.999 gives 255, which already takes the
    // direct path.
    const int alpha = int(m_widget.GetOpacity() * 255.0 + 0.5);
    if (alpha == 255 || m_widget.ApplyOpacity()) {
        m_widget.DrawToDC(dc);
        RestoreDC(dc, -1);
        return;
    }
    // The bitmap holds the part of the window the DC draws (its clip's box), not the whole window:
    // a skin may make a widget 16384 pixels a side in a small editor, and a bitmap of all of it
    // took a gigabyte at each paint.
    HRGN clip = CreateRectRgn(0, 0, 0, 0);
    RECT box{0, 0, size.width, size.height};
    const bool clipped = GetClipRgn(dc, clip) == 1;
    if (clipped) {
        POINT origin{};
        GetViewportOrgEx(dc, &origin);
        // GetClipRgn answers in device coordinates, so the origin is taken off: with origin x 100,
        // a clip starting at 120 starts at 20 in the widget.
        OffsetRgn(clip, -int(origin.x), -int(origin.y));
        RECT clipBox{};
        GetRgnBox(clip, &clipBox);
        box = {std::max(box.left, clipBox.left), std::max(box.top, clipBox.top),
               std::min(box.right, clipBox.right), std::min(box.bottom, clipBox.bottom)};
    }
    const Core::C2DSize part(int(box.right - box.left), int(box.bottom - box.top));
    if (part.width <= 0 || part.height <= 0) {
        DeleteObject(clip);
        RestoreDC(dc, -1);
        return;
    }
    if (m_cached && m_cached->GetSize() != part)
        m_cached.reset();
    if (!m_cached) {
        m_cached = std::make_unique<Graphics::CDIBBitmap>(part, 32);
        if (!m_cached->GetHandle())
            m_cached.reset();
    }
    if (!m_cached) {
        // Refused (past the skin's memory share): drawn straight, opaque.
        DeleteObject(clip);
        m_widget.DrawToDC(dc);
        RestoreDC(dc, -1);
        return;
    }
    m_cached->Clear();

    if (HDC memory = CreateCompatibleDC(dc)) {
        HGDIOBJ previous = SelectObject(memory, m_cached->GetHandle());
        // Puts the box's corner at the bitmap's corner: with box.left 30, widget x 30 lands in
        // column 0.
        SetViewportOrgEx(memory, -int(box.left), -int(box.top), nullptr);
        if (clipped) {
            // A clip region ignores the viewport origin, so it is shifted separately.
            // SelectClipRgn copies it, which is why it is still deleted below.
            OffsetRgn(clip, -int(box.left), -int(box.top));
            SelectClipRgn(memory, clip);
        }
        m_widget.DrawToDC(memory);
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    DeleteObject(clip);
    if (std::unique_ptr<Graphics::IDrawSurface> surface{Graphics::CreateDrawSurfaceForDC(dc)}) {
        Graphics::DrawImageRegionWithOpacity(*surface, *m_cached, {}, {int(box.left), int(box.top)}, part, alpha);
        surface->Flush();
    }
    RestoreDC(dc, -1);
}

bool CWidgetDrawer::HitTest(const Core::C2DPoint& point) const
{
    HWND window = m_widget.GetNativeHandle();
    if (!window)
        return false;
    Core::C2DPoint device = ToDevicePoint(window, point);
    POINT p{device.x, device.y};
    ClientToScreen(window, &p);
    // WM_NCHITTEST takes screen coordinates, hence the two conversions above. MAKELPARAM keeps 16
    // bits of each, so -5 travels as 0xFFFB.
    const LRESULT code = SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(int(p.x), int(p.y)));
    return code != HTERROR && code != HTTRANSPARENT && code != HTNOWHERE;
}

void CRecursiveWidgetDrawer::Draw(Graphics::IDrawSurface& surface)
{
    DrawWindowTree(m_widget.GetNativeHandle(), surface);
}

bool CRecursiveWidgetDrawer::HitTest(const Core::C2DPoint& point)
{
    return m_widget.GetDrawer().HitTest(point);
}

void DrawWindowTree(HWND window, Graphics::IDrawSurface& surface)
{
    if (!window)
        return;
    if (CWidgetBase* widget = GetWidgetFromWindow(window))
        widget->DrawToSurface(surface);
    else
        PrintForeignWindow(window, surface);
    HWND first = GetWindow(window, GW_CHILD);
    // Siblings run from the bottom of the z-order to the top, so upper windows paint over lower
    // ones.
    for (HWND child = first ? GetWindow(first, GW_HWNDLAST) : nullptr; child; child = GetWindow(child, GW_HWNDPREV)) {
        if (!(DWORD(GetWindowLongW(child, GWL_STYLE)) & WS_VISIBLE))
            continue;
        surface.Save();
        const Core::C2DPoint position = GUI::GetWindowPosition(child);
        const Core::C2DSize size = GetWindowSizeInUnits(child);
        // The rectangle is in the parent's coordinates, so clipping comes before the translation.
        // Offsets add up: a child at (10, 20) puts its own child at (5, 5) at (15, 25).
        Graphics::ClipToRect(surface, {position, size});
        if (!Graphics::IsClipEmpty(surface)) {
            surface.GetTransform().Translate(position.x, position.y);
            DrawWindowTree(child, surface);
        }
        surface.Restore();
    }
}

void PrintForeignWindow(HWND window, Graphics::IDrawSurface& surface)
{
    auto* dc = static_cast<HDC>(surface.GetInterface(Graphics::kDeviceContextInterfaceId));
    if (!dc)
        return;
    // GDI is about to draw on the same DC, so pending surface drawing goes out first, and
    // MarkDirty afterwards reports the pixels changed from outside.
    surface.Flush();
    SaveDC(dc);
    if (auto* cr = static_cast<cairo_t*>(surface.GetInterface(Graphics::kCairoContextInterfaceId))) {
        Graphics::ApplyCairoOffsetToDC(cr, dc);
        Graphics::CopyCairoClipToDC(cr, dc);
    }
    SendMessageW(window, WM_PRINT, WPARAM(dc), PRF_CHECKVISIBLE | PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
    RestoreDC(dc, -1);
    surface.MarkDirty();
}

} // namespace Orlo::GUI
