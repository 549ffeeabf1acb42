/*
 * Registers the window classes of the standard controls and supplies the notification and drawing
 * helpers they share. Painting goes through a cairo context made for a device context: BeginCairo
 * carries over the clip and the viewport origin, and EndCairo releases the context. Registration
 * runs once per process and fills one class record in steps, so the order of its assignments
 * decides what a class gets.
 */
#include "win32/standard_controls.h"

#include <cairo.h>

#include <mutex>
#include <vector>

#include "win32/cairo_bridge.h"
#include "win32/combo_box.h"
#include "win32/standard_controls_internal.h"

namespace Orlo::Win32 {

LRESULT ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace Controls {

// The id goes into the low word and the code into the high word, so an id above 65535 loses its
// upper bits. The parent handles the message before this returns and may have destroyed the
// control by then.
void NotifyParent(HWND control, WORD code)
{
    HWND parent = GetParent(control);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(int(GetWindowLongPtrW(control, GWLP_ID)), code),
                     LPARAM(control));
}

RECT ClientRect(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return r;
}

void PaintParentBackground(HWND control, HDC dc)
{
    HWND parent = GetParent(control);
    if (!parent)
        return;
    const RECT r = ClientRect(control);
    POINT offset{0, 0};
    // For a control at (30, 40) in its parent the viewport moves by (-30, -40), so what the parent
    // draws at its own (30, 40) lands on the control's top left corner.
    MapWindowPoints(control, parent, &offset, 1);
    const int saved = SaveDC(dc);
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    // The clip has to be set before the viewport moves, because the rectangle is in the control's
    // coordinates.
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    SetViewportOrgEx(dc, origin.x - offset.x, origin.y - offset.y, nullptr);
    SendMessageW(parent, WM_ERASEBKGND, WPARAM(dc), 0);
    // The parent's erase handler may have destroyed the parent.
    if (IsWindow(parent))
        SendMessageW(parent, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT);
    RestoreDC(dc, saved);
}

cairo_t* BeginCairo(HDC dc)
{
    cairo_surface_t* surface = CreateCairoSurfaceForDC(dc);
    if (!surface)
        return nullptr;
    cairo_t* cr = cairo_create(surface);
    // The context holds its own reference to the surface.
    cairo_surface_destroy(surface);
    ClipCairoToSystemRegion(dc, cr);
    if (HRGN clip = CreateRectRgn(0, 0, 0, 0)) {
        // The region is in device coordinates, so it is applied before the translation below. A
        // region without rectangles leaves the path empty, and clipping to an empty path hides
        // everything.
        if (GetClipRgn(dc, clip) == 1) {
            const DWORD size = GetRegionData(clip, 0, nullptr);
            std::vector<char> data(size);
            auto* region = reinterpret_cast<RGNDATA*>(data.data());
            if (size && GetRegionData(clip, size, region)) {
                const auto* rects = reinterpret_cast<const RECT*>(region->Buffer);
                for (DWORD i = 0; i < region->rdh.nCount; ++i)
                    cairo_rectangle(cr, rects[i].left, rects[i].top, rects[i].right - rects[i].left,
                                    rects[i].bottom - rects[i].top);
                cairo_clip(cr);
            }
        }
        DeleteObject(clip);
    }
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    cairo_translate(cr, origin.x, origin.y);
    return cr;
}

void EndCairo(cairo_t* cr)
{
    if (cr)
        cairo_destroy(cr);
}

void SetSourceColour(cairo_t* cr, COLORREF colour)
{
    cairo_set_source_rgb(cr, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

void DrawFocusFrame(HDC dc, const RECT& rect)
{
    cairo_t* cr = BeginCairo(dc);
    if (!cr)
        return;
    const double dash = 1.0;
    cairo_set_dash(cr, &dash, 1, 0);
    cairo_set_line_width(cr, 1);
    SetSourceColour(cr, RGB(0, 0, 0));
    // The half pixel puts the one pixel line on pixel centres: a rectangle from 0 to 10 is stroked
    // from 0.5 to 9.5 and covers pixels 0 to 9.
    cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.right - rect.left - 1, rect.bottom - rect.top - 1);
    cairo_stroke(cr);
    EndCairo(cr);
}

} // namespace Controls

void RegisterStandardControls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.style = CS_DBLCLKS;
        c.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
        c.lpfnWndProc = ButtonProc;
        c.lpszClassName = u"Button";
        RegisterClassExW(&c);
        // The record is reused: Static keeps the arrow cursor set above but drops the double-click
        // style.
        c.style = 0;
        c.lpfnWndProc = StaticProc;
        c.lpszClassName = u"Static";
        RegisterClassExW(&c);
        c.style = CS_DBLCLKS;
        c.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_IBEAM));
        c.lpfnWndProc = EditProc;
        c.lpszClassName = u"Edit";
        RegisterClassExW(&c);
        Controls::RegisterCommonControls();
        RegisterComboBox();
    });
}

} // namespace Orlo::Win32
