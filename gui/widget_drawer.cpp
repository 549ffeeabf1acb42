#include "gui/widget_drawer.h"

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
    m_widget.GetOpacityChangedEvent().Disconnect(m_opacityListener.get());
}

void CWidgetDrawer::OnOpacityChanged()
{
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
    const int alpha = int(m_widget.GetOpacity() * 255.0 + 0.5);
    if (alpha == 255 || m_widget.ApplyOpacity()) {
        m_widget.DrawToDC(dc);
        RestoreDC(dc, -1);
        return;
    }
    if (m_cached && m_cached->GetSize() != size)
        m_cached.reset();
    if (!m_cached)
        m_cached = std::make_unique<Graphics::CDIBBitmap>(size, 32);
    m_cached->Clear();

    if (HDC memory = CreateCompatibleDC(dc)) {
        HGDIOBJ previous = SelectObject(memory, m_cached->GetHandle());
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        if (GetClipRgn(dc, clip) == 1) {
            POINT origin{};
            GetViewportOrgEx(dc, &origin);
            OffsetRgn(clip, -int(origin.x), -int(origin.y));
            SelectClipRgn(memory, clip);
        }
        DeleteObject(clip);
        m_widget.DrawToDC(memory);
        SelectObject(memory, previous);
        DeleteDC(memory);
    }
    if (std::unique_ptr<Graphics::IDrawSurface> surface{Graphics::CreateDrawSurfaceForDC(dc)}) {
        Graphics::DrawImageRegionWithOpacity(*surface, *m_cached, {}, {}, size, alpha);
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
    for (HWND child = first ? GetWindow(first, GW_HWNDLAST) : nullptr; child; child = GetWindow(child, GW_HWNDPREV)) {
        if (!(DWORD(GetWindowLongW(child, GWL_STYLE)) & WS_VISIBLE))
            continue;
        surface.Save();
        const Core::C2DPoint position = GUI::GetWindowPosition(child);
        const Core::C2DSize size = GetWindowSizeInUnits(child);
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
