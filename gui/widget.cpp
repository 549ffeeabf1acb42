/*
 * Gives a widget its native window and turns that window's messages into calls on its graphics and
 * its event, mouse and keyboard targets. ChildWindowProc ties a new window to its widget at
 * WM_CREATE, and WindowProc sorts the messages to the On... methods. Painting runs from OnPaint
 * through Paint, which first draws what lies behind a transparent child, either onto the window or
 * through an offscreen buffer. Redraw and OnPaint share m_accumulated, the part of the buffer that
 * is out of date. Targets may delete the widget, so handlers that go on after a call test the
 * alive flag.
 */
#include "gui/widget.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "graphics/dc_bridge.h"
#include "gui/drawing_routines.h"
#include "gui/light_widget.h"
#include "gui/native_events.h"
#include "gui/widget_adapter.h"
#include "gui/widget_drawer.h"
#include "win32/gdi.h"

namespace Orlo::GUI {

using namespace Win32;
using Core::C2DPoint;

namespace {

constexpr UINT kHotKeyMessage = 0x0312; // WM_HOTKEY
constexpr LRESULT kWantAllKeys = 4;     // DLGC_WANTALLKEYS
// Only the z-order changes, to the top.
constexpr UINT kToTopFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOCOPYBITS |
                             SWP_NOOWNERZORDER | SWP_DEFERERASE | SWP_ASYNCWINDOWPOS;

// The region comes in the coordinates the drawing uses, but clip regions are in device units, so
// it is shifted by the viewport origin and shifted back for the caller. With the origin at (-300,
// -200), a region starting at (300, 200) clips from pixel (0, 0). The AND keeps a clip the DC
// already has.
void SelectClipRegion(HDC dc, HRGN region)
{
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    OffsetRgn(region, int(origin.x), int(origin.y));
    ExtSelectClipRgn(dc, region, RGN_AND);
    OffsetRgn(region, -int(origin.x), -int(origin.y));
}

} // namespace

void CNativeMouseTarget::Forward(const IEvent& event)
{
    if (INativeEvent* native = event.GetNativeEvent())
        m_windowProc.CallDefaultProcedure(*native);
}

// Bits 16 to 23 of keyData are the scan code, so 0x001E0001 gives 0x1E. The result is the number
// of characters written, 0 when the key has none and negative for a dead key, which is why OnKey
// tests for more than 0.
int TranslateKeyToUnicode(WPARAM virtualKey, LPARAM keyData, char16_t* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    BYTE state[256] = {};
    GetKeyboardState(state);
    return ToUnicode(UINT(virtualKey), UINT((keyData >> 16) & 0xFF), state, buffer, size, 0);
}

// --- Construction ---

CWidget::CWidget() : m_nativeMouseTarget(*this), m_nativeKeyboardTarget(*this)
{
    m_cursor.reset(CreateStandardCursor(0));
}

CWidget::~CWidget()
{
    // The region is a raw GDI handle, which no member destructor would free.
    DeleteAccumulatedRegion();
}

// --- Creation ---

bool CWidget::CreateChildWindow(HWND parent, bool clipChildren, bool doubleClicks, UINT classStyle)
{
    // A widget has one native window at a time, so creating again replaces the old one.
    if (GetNativeHandle())
        DestroyNativeWindow();
    // The two kinds need two class names because double clicks are a class style: without
    // CS_DBLCLKS Windows reports the second press as another plain button-down message.
    const std::string className = MakeWindowClassName(doubleClicks ? "_Orlo_GUI_DoubleClickChildWindowClass64_"
                                                                   : "_Orlo_GUI_ChildWindowClass64_");
    WNDCLASSEXA description{};
    description.cbSize = 80;
    description.style = doubleClicks ? classStyle | CS_DBLCLKS : classStyle;
    description.lpfnWndProc = &ChildWindowProc;
    description.lpszClassName = className.c_str();
    RegisterWindowClass(description); // a name registered before keeps its first class style

    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    if (clipChildren)
        style |= WS_CLIPCHILDREN;
    if (IsVisible())
        style |= WS_VISIBLE;
    if (!IsEnabled())
        style |= WS_DISABLED;
    const Core::C2DPoint position = ToDevicePoint(parent, GetPositionInWindow());
    const Core::C2DSize size = ToDeviceSize(parent, m_size);
    // ChildWindowProc reads the last argument back as a CWidgetBase pointer. The cast here has to
    // name that same type, since a void pointer loses the adjustment between a class and its base.
    HWND window = CreateWindowExA(0, className.c_str(), nullptr, style, position.x, position.y, size.width,
                                  size.height, parent, nullptr, nullptr, static_cast<CWidgetBase*>(this));
    if (window)
        ReadBackGeometry();
    return window != nullptr;
}

bool CWidget::CreateChildWindowIn(IWidget& parent, bool clipChildren, bool doubleClicks, UINT classStyle)
{
    return CreateChildWindow(parent.GetNativeHandle(), clipChildren, doubleClicks, classStyle);
}

bool CWidget::CreateSystemWindow(DWORD exStyle, const char* className, const char* title, DWORD style,
                                 IWidget* parent)
{
    if (GetNativeHandle())
        DestroyNativeWindow();
    if (IsVisible())
        style |= WS_VISIBLE;
    if (!IsEnabled())
        style |= WS_DISABLED;
    HWND parentWindow = parent ? parent->GetNativeHandle() : nullptr;
    const Core::C2DPoint position = ToDevicePoint(parentWindow, GetPositionInWindow());
    const Core::C2DSize size = ToDeviceSize(parentWindow, m_size);
    HWND window = CreateWindowExA(exStyle, className, title, style, position.x, position.y, size.width,
                                  size.height, parentWindow, nullptr, nullptr, nullptr);
    if (!window)
        return false;
    // A system class has its own window procedure, which knows nothing of widgets, so the widget
    // is attached only after the window exists and does not see the messages sent during creation.
    AttachToWindow(window);
    ReadBackGeometry();
    if (IsChildWindow(window))
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, kToTopFlags);
    return true;
}

// Windows may give a window another rectangle than the one asked for, so the members take the real
// one. They are written directly, not through SetSize, because the window is already there.
void CWidget::ReadBackGeometry()
{
    HWND window = GetNativeHandle();
    Core::C2DPoint position = GUI::GetWindowPosition(window);
    Core::C2DPoint offset = LightParentOffset();
    // The window's position counts from its native parent, the widget's from its light parent: a
    // window at (50, 40) with an offset of (20, 10) is stored as (30, 30).
    position = {position.x - offset.x, position.y - offset.y};
    if (position != m_position)
        m_position = position;
    RECT r{};
    GetWindowRect(window, &r);
    Core::C2DSize size = ToFrameworkUnits(window, Core::C2DSize(int(r.right - r.left), int(r.bottom - r.top)));
    if (size != m_size)
        m_size = size;
}

// WM_CREATE arrives while CreateWindowExA is still running, so the widget is attached and has
// handled its first event before the creating method gets its handle. The event's result goes back
// to Windows, where -1 cancels the creation.
LRESULT CWidget::ChildWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        if (auto* widget = create ? static_cast<CWidgetBase*>(create->lpCreateParams) : nullptr) {
            widget->AttachToWindow(window);
            CWin32NativeEvent event(window, message, wParam, lParam);
            widget->ProcessNativeEvent(event);
            if (IsChildWindow(window))
                SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, kToTopFlags);
            return event.GetResult();
        }
    }
    // Messages that come ahead of WM_CREATE, such as WM_NCCREATE, have no widget yet and get the
    // default treatment, as does a window created without a widget pointer.
    return CallWindowProcW(&DefWindowProcW, window, message, wParam, lParam);
}

bool CWidget::CreateInWindow(IWindow& parent)
{
    CWidgetBase* host = GetWidgetForWindow(parent.GetNativeHandle());
    const bool created = host && CreateInWidget(*host);
    if (host)
        parent.SetContent(this, 0);
    return created;
}

bool CWidget::CreateInLightWidget(ILightWidget& parent)
{
    return CreateInLightParent(parent);
}

bool CWidget::CreateInLightParent(IWidgetBase& lightParent)
{
    // A light parent has no window to be a native parent, so the window is made in the widget that
    // hosts it. The light parent is set first because the geometry depends on its offset; without
    // a host nothing is changed.
    IWidget* host = lightParent.GetParentWidget();
    if (!host)
        return false;
    SetLightParent(&lightParent);
    return CreateInWidget(*host);
}

// --- State ---

bool CWidget::IsTransparent() const
{
    // Only a child window can count as transparent, as its background is painted from its parent.
    // An opacity below 1 decides without asking the graphics; otherwise the graphics answer for
    // their whole area, and a widget without graphics is opaque.
    HWND window = GetNativeHandle();
    if (!window || !IsChildWindow(window))
        return false;
    if (GetOpacity() < 1.0f)
        return true;
    auto* graphics = const_cast<CWidget*>(this)->GetGraphics();
    return graphics && graphics->IsTransparent(Graphics::GetScratchDrawSurface(), {},
                                               {Core::C2DPoint(), graphics->GetSize()});
}

void CWidget::SetSize(const Core::C2DSize& size)
{
    // Once there is a window, the graphics get their size from WM_SIZE in OnMoveOrSize instead.
    if (!GetNativeHandle()) {
        if (auto* graphics = GetGraphics())
            graphics->SetSize(size);
    }
    CWidgetBase::SetSize(size);
}

// Answers WM_NCHITTEST: false makes WindowProc return HTTRANSPARENT, which passes the mouse to the
// window beneath. The graphics' shape is asked only for a mouse-sensitive, transparent child;
// other widgets take the mouse over their whole rectangle.
bool CWidget::AcceptsMouseAt(const Core::C2DPoint& point)
{
    if (!IsMouseSensitive())
        return true;
    if (IsTransparent() && IsChildWindow(GetNativeHandle()))
        return HitTestGraphics(point);
    return true;
}

bool CWidget::HitTestGraphics(const Core::C2DPoint& point)
{
    auto* graphics = GetGraphics();
    if (!graphics)
        return true;
    // While this window holds the capture each point counts as a hit, so a drag may leave the
    // shape it began on.
    if (GetCapture() == GetNativeHandle())
        return true;
    return graphics->HitTest(point);
}

// Undoes the SetCapture of EnterOnPress once no button is down, so the caller must clear its
// button flag first. With left and right both pressed, letting go of one keeps the capture for the
// other. The native mouse target is left out because EnterOnPress takes no capture for it.
void CWidget::ReleaseMouseCapture()
{
    // ReleaseCapture sends WM_CAPTURECHANGED before it returns; while the flag is set OnMouse does
    // not take the missing capture for a loss.
    m_releasingCapture = true;
    if (GetMouseTarget() != &m_nativeMouseTarget && !m_leftDown && !m_rightDown && !m_middleDown)
        ReleaseCapture();
    m_releasingCapture = false;
}

// --- Drawing ---

void CWidget::DrawToDC(HDC dc)
{
    auto* graphics = GetGraphics();
    if (!graphics) {
        CWidgetBase::DrawToDC(dc);
        return;
    }
    // False means the graphics cannot draw this opacity themselves; they are then drawn opaque,
    // not with an opacity left from an earlier call. ApplyOpacity reports which of the two cases
    // holds.
    if (!graphics->SetOpacity(GetOpacity()))
        graphics->SetOpacity(1.0);
    std::unique_ptr<Graphics::IDrawSurface> surface(Graphics::CreateDrawSurfaceForDC(dc));
    if (!surface)
        return;
    const Core::C2DSize size = graphics->GetSize();
    if (size != Core::C2DSize()) {
        HWND window = GetNativeHandle();
        // The graphics draw in framework units, the DC counts device pixels. At a factor of 1.5 a
        // graphic 200 wide covers 300 pixels.
        surface->GetTransform().Scale(GetWindowScaleFactorForWidth(window, size),
                                      GetWindowScaleFactorForHeight(window, size));
        graphics->Draw(*surface);
        surface->Flush();
    }
}

bool CWidget::DrawToSurface(Graphics::IDrawSurface& surface)
{
    auto* graphics = GetGraphics();
    if (!graphics)
        return CWidgetBase::DrawToSurface(surface);
    // The surface belongs to the caller, so unlike DrawToDC this adds no window scale and leaves
    // the flushing to the caller.
    if (!graphics->SetOpacity(GetOpacity()))
        graphics->SetOpacity(1.0);
    graphics->Draw(surface);
    return true;
}

bool CWidget::ApplyOpacity()
{
    auto* graphics = GetGraphics();
    return graphics && graphics->SetOpacity(GetOpacity());
}

namespace {

// Paints a widget's framework children from the bottom of the z-order up to (not including)
// upTo, each where it meets the region (device pixels, parent coordinates).
void PaintChildrenOf(CWidgetBase& parent, HDC dc, const Graphics::ISimple2DRegion& region, HWND upTo)
{
    RECT own{};
    GetWindowRect(parent.GetNativeHandle(), &own);
    CWidgetIterator children(parent, false);
    for (children.First(); !children.IsDone(); children.Next()) {
        IWidget* child = children.GetValue();
        HWND childWindow = child->GetNativeHandle();
        // Siblings from here upwards lie over the widget being painted and must not get into its
        // background. PaintTree passes null to have the children painted without such a stop.
        if (childWindow == upTo)
            break;
        if (!child->IsVisible())
            continue;
        RECT r{};
        GetWindowRect(childWindow, &r);
        // With the parent at (100, 100) and the child at (130, 120) this is (30, 20). The region
        // moves by (-30, -20) into the child's coordinates and is cut to its size, so a child
        // outside it is skipped.
        const C2DPoint at(int(r.left - own.left), int(r.top - own.top));
        std::unique_ptr<Graphics::ISimple2DRegion> part(region.Clone());
        part->Offset({-at.x, -at.y});
        const Core::C2DSize size = ToDeviceSize(childWindow, child->GetSize());
        part->IntersectWith({0, 0, size.width, size.height});
        if (part->IsEmpty())
            continue;
        SaveDC(dc);
        POINT origin{};
        GetViewportOrgEx(dc, &origin);
        OffsetViewportOrgEx(dc, at.x, at.y, nullptr);
        // A CWidget goes on to its own children with the narrowed region; other widgets draw just
        // themselves.
        if (auto* widget = dynamic_cast<CWidget*>(child))
            widget->PaintTree(dc, *part);
        else if (auto* base = dynamic_cast<CWidgetBase*>(child))
            base->GetDrawer().Draw(dc);
        SetViewportOrgEx(dc, int(origin.x), int(origin.y), nullptr);
        RestoreDC(dc, -1);
    }
}

} // namespace

// Draws a transparent child over a freshly painted background. The parent is painted by this same
// method, so a transparent parent first paints what lies behind it, and the chain ends at an
// opaque widget or one without a framework parent. The region only chooses which siblings take
// part; cutting off pixels is left to the DC's clip. The widget's own children are not painted
// here.
void CWidget::Paint(HDC dc, const Graphics::ISimple2DRegion& region)
{
    HWND window = GetNativeHandle();
    CWidgetBase* parent = GetWidgetFromWindow(GetParent(window));
    if (IsTransparent() && IsChildWindow(window) && parent) {
        // The background: the parent, then the siblings below this widget, where they meet the region.
        RECT own{}, outer{};
        GetWindowRect(window, &own);
        GetWindowRect(parent->GetNativeHandle(), &outer);
        // For a child at (130, 120) in a parent at (100, 100) this is (30, 20). Moving the
        // viewport origin by (-30, -20) puts the parent's point (30, 20) on this widget's (0, 0),
        // while the region moves the other way, into the parent's coordinates.
        const C2DPoint offset(int(own.left - outer.left), int(own.top - outer.top));
        SaveDC(dc);
        POINT previous{};
        OffsetViewportOrgEx(dc, -offset.x, -offset.y, &previous);
        std::unique_ptr<Graphics::ISimple2DRegion> inParent(region.Clone());
        inParent->Offset({offset.x, offset.y});
        if (auto* widget = dynamic_cast<CWidget*>(parent))
            widget->Paint(dc, *inParent);
        else
            parent->GetDrawer().Draw(dc);
        PaintChildrenOf(*parent, dc, *inParent, window);
        SetViewportOrgEx(dc, int(previous.x), int(previous.y), nullptr);
        RestoreDC(dc, -1);
    }
    GetDrawer().Draw(dc);
}

// Unlike Paint this skips the background, which the caller has already drawn, and includes the
// children, so that a widget behind a transparent one shows with its whole content.
void CWidget::PaintTree(HDC dc, const Graphics::ISimple2DRegion& region)
{
    GetDrawer().Draw(dc);
    PaintChildrenOf(*this, dc, region, nullptr);
}

void CWidget::SetOffscreenMode(int mode)
{
    // Mode 0 paints straight onto the window, 1 uses a bitmap compatible with it and 2 a 24-bit
    // DIB. Turning buffering off frees the buffers and the region now; turning it on allocates
    // nothing until the next paint.
    m_offscreenMode = mode;
    if (mode == 0)
        UpdateOffscreenBuffer({});
}

void CWidget::DeleteAccumulatedRegion()
{
    if (m_accumulated)
        DeleteObject(m_accumulated);
    m_accumulated = nullptr;
}

namespace {

bool BufferHolds(const Core::C2DRectangle& outer, const Core::C2DRectangle& inner)
{
    // The sums are made in 64 bits so that an edge near the end of int does not wrap. Shared edges
    // count as inside: a buffer 100 wide at 0 holds an area 50 wide at 50, but not one at 60.
    return inner.x >= outer.x && inner.y >= outer.y &&
           int64_t(inner.x) + inner.width <= int64_t(outer.x) + outer.width &&
           int64_t(inner.y) + inner.height <= int64_t(outer.y) + outer.height;
}

} // namespace

void CWidget::UpdateOffscreenBuffer(const Core::C2DRectangle& area)
{
    // Keeps a buffer that still covers the area and replaces one that does not, so m_bufferArea
    // may be larger than the area of the present paint. At most one of the two buffers exists
    // afterwards. An empty area creates none.
    const bool wanted = area.width > 0 && area.height > 0;
    const Core::C2DSize size(area.width, area.height);
    bool made = false;
    if (m_offscreenMode == 1) {
        m_dibBuffer.reset();
        if (m_compatibleBuffer && !BufferHolds(m_bufferArea, area))
            m_compatibleBuffer.reset();
        if (!m_compatibleBuffer && wanted) {
            HDC windowDC = GetDC(GetNativeHandle());
            std::unique_ptr<Graphics::IDrawSurface> reference(Graphics::CreateDrawSurfaceForDC(windowDC));
            m_compatibleBuffer = std::make_unique<Graphics::CDDBOffscreen>(size, reference.get());
            // The reference surface draws on windowDC, so it has to be gone before that DC is
            // released.
            reference.reset();
            ReleaseDC(GetNativeHandle(), windowDC);
            // A buffer without a bitmap is dropped, and OnPaint then finds none and paints
            // directly onto the window.
            if (!m_compatibleBuffer->GetHandle())
                m_compatibleBuffer.reset();
            made = m_compatibleBuffer != nullptr;
        }
    } else if (m_offscreenMode == 2) {
        m_compatibleBuffer.reset();
        if (m_dibBuffer && !BufferHolds(m_bufferArea, area))
            m_dibBuffer.reset();
        if (!m_dibBuffer && wanted) {
            m_dibBuffer = std::make_unique<Graphics::CDIBBitmap>(size, 24);
            if (!m_dibBuffer->GetHandle())
                m_dibBuffer.reset();
            made = m_dibBuffer != nullptr;
        }
    } else {
        m_dibBuffer.reset();
        m_compatibleBuffer.reset();
        DeleteAccumulatedRegion();
    }
    // A new buffer holds nothing yet: all of it must be painted before it is shown.
    if (made) {
        m_bufferArea = area;
        DeleteAccumulatedRegion();
        m_accumulated = CreateRectRgn(area.x, area.y, area.x + area.width, area.y + area.height);
    }
}

// Besides invalidating the window, a buffered widget notes the area as out of date in the buffer.
// OnPaint redraws only noted areas; a part that Windows merely uncovered is copied from the buffer
// without drawing it again.
void CWidget::Redraw(const Core::C2DRectangle& area, bool allChildren)
{
    CWidgetBase::Redraw(area, allChildren);
    if (area.width == 0 || area.height == 0 || m_offscreenMode == 0)
        return;
    if (!m_accumulated)
        m_accumulated = CreateRectRgn(0, 0, 0, 0);
    // An area laid out near the coordinates' end is cut there.
    const auto end = [](int start, int length) {
        // A start of 2,000,000,000 with a length of 1,000,000,000 would wrap in int; in 64 bits
        // the sum is 3,000,000,000 and is cut to 2,147,483,647.
        return int(std::clamp<int64_t>(int64_t(start) + length, INT_MIN, INT_MAX));
    };
    HRGN added = CreateRectRgn(area.x, area.y, end(area.x, area.width), end(area.y, area.height));
    CombineRgn(m_accumulated, m_accumulated, added, RGN_OR);
    DeleteObject(added);
}

void CWidget::OnPaint(INativeEvent&)
{
    HWND window = GetNativeHandle();
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    // Has to be read before BeginPaint, which marks the window as valid and so empties its update
    // region.
    GetUpdateRgn(window, update, FALSE);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    HRGN paintRect = CreateRectRgn(int(paint.rcPaint.left), int(paint.rcPaint.top), int(paint.rcPaint.right),
                                   int(paint.rcPaint.bottom));
    CombineRgn(update, update, paintRect, RGN_AND);
    DeleteObject(paintRect);
    Graphics::CSimple2DRegion region(update, 0);
    if (dc && !region.IsEmpty()) {
        if (m_offscreenMode == 0) {
            SaveDC(dc);
            SelectClipRegion(dc, update);
            Paint(dc, region);
            RestoreDC(dc, -1);
        } else {
            // The buffer holds the part of the window a paint shows (the box of its update within
            // what is visible), not the whole client area: a skin may make a window 16384 pixels a
            // side in a small editor, and a buffer of all of it took most of a gigabyte. A paint
            // inside that part copies from it; one reaching past it makes a new one.
            const RECT& box = paint.rcPaint;
            UpdateOffscreenBuffer(
                {int(box.left), int(box.top), int(box.right - box.left), int(box.bottom - box.top)});
            HBITMAP buffer = m_dibBuffer ? m_dibBuffer->GetHandle()
                                         : m_compatibleBuffer ? m_compatibleBuffer->GetHandle() : nullptr;
            HDC memory = nullptr;
            HGDIOBJ previous = nullptr;
            if (buffer) {
                memory = CreateCompatibleDC(dc);
                previous = SelectObject(memory, buffer);
                // Lets Paint go on using window coordinates: with the buffer's area at (300, 200),
                // the window's point (310, 220) falls on the bitmap's pixel (10, 20).
                SetViewportOrgEx(memory, -m_bufferArea.x, -m_bufferArea.y, nullptr);
            } else {
                // Refused (past the skin's memory share): painted straight onto the window.
                SaveDC(dc);
                SelectClipRegion(dc, update);
                Paint(dc, region);
                RestoreDC(dc, -1);
            }
            if (m_accumulated) {
                // Only what is both out of date and about to be shown is drawn into the buffer.
                // What is out of date elsewhere stays noted for a later paint.
                HRGN common = CreateRectRgn(0, 0, 0, 0);
                const int kind = CombineRgn(common, m_accumulated, update, RGN_AND);
                if (kind != NULLREGION && kind != ERROR && memory) {
                    SaveDC(memory);
                    SelectClipRegion(memory, common);
                    Graphics::CSimple2DRegion commonRegion(common, 0);
                    Paint(memory, commonRegion);
                    RestoreDC(memory, -1);
                }
                // The part is taken off even when there was no buffer to draw it into: it went
                // straight onto the window, and a buffer made later starts with its whole area
                // noted.
                CombineRgn(m_accumulated, m_accumulated, common, RGN_DIFF);
                if (Graphics::IsRegionEmpty(m_accumulated))
                    DeleteAccumulatedRegion();
                DeleteObject(common);
            }
            if (memory) {
                // A bitmap can be selected into only one DC at a time, so the buffer is let go
                // before its handle is passed on for the copy.
                SelectObject(memory, previous);
                DeleteDC(memory);
                if (m_dibBuffer) {
                    // The first call returns the size needed and the second fills the block with
                    // the region's rectangles, so only the updated pixels are copied, not their
                    // common box.
                    const DWORD bytes = GetRegionData(update, 0, nullptr);
                    std::vector<char> block(bytes);
                    auto* data = reinterpret_cast<RGNDATA*>(block.data());
                    if (bytes && GetRegionData(update, bytes, data)) {
                        const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
                        for (DWORD i = 0; i < data->rdh.nCount; ++i) {
                            const RECT& r = rects[i];
                            Graphics::BlitBitmap(
                                dc, buffer, {int(r.left) - m_bufferArea.x, int(r.top) - m_bufferArea.y},
                                {int(r.left), int(r.top)}, {int(r.right - r.left), int(r.bottom - r.top)});
                        }
                    }
                } else {
                    // The whole bitmap is copied in one go, although parts of it may be out of
                    // date. The DC from BeginPaint is clipped to the update region, which keeps
                    // those parts off the window.
                    Graphics::BlitBitmap(dc, buffer, {}, {m_bufferArea.x, m_bufferArea.y},
                                         m_compatibleBuffer->GetSize());
                }
            }
        }
    }
    EndPaint(window, &paint);
    DeleteObject(update);
}

void CWidget::OnEraseBackground(INativeEvent& event)
{
    // Answers that the background is erased, so Windows does not fill it with the class brush;
    // this also holds when the flag below skips the painting.
    event.SetResult(1);
    if (!m_eraseBackground)
        return;
    m_eraseBackground = false; // the paint below may erase again
    auto dc = reinterpret_cast<HDC>(event.GetWParam());
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    GetClipRgn(dc, region);
    SaveDC(dc);
    POINT origin{};
    GetViewportOrgEx(dc, &origin);
    // Turns the clip from device units into the widget's coordinates, the reverse of
    // SelectClipRegion: with the origin at (30, 20) a clip starting at x 35 starts at 5.
    OffsetRgn(region, -int(origin.x), -int(origin.y));
    Graphics::CSimple2DRegion clip(region, 0);
    Paint(dc, clip);
    RestoreDC(dc, -1);
    DeleteObject(region);
    m_eraseBackground = true;
}

// --- Messages ---

void CWidget::OnMoveOrSize(INativeEvent& event)
{
    HWND window = GetNativeHandle();
    const bool size = event.GetMessage() == WM_SIZE;
    IWidgetEventsTarget* target = GetEventsTarget();
    if (size) {
        // The graphics are resized ahead of OnSize, so the target already finds them at the new
        // size.
        if (auto* graphics = GetGraphics())
            graphics->SetSize(GetSize());
        if (m_offscreenMode == 1 || m_offscreenMode == 2) {
            RECT client{};
            GetClientRect(window, &client);
            // A buffered picture of the old size is of no use, so the whole client area is noted
            // for drawing again, replacing what was noted before.
            DeleteAccumulatedRegion();
            m_accumulated = CreateRectRgn(0, 0, int(client.right), int(client.bottom));
        }
        target->OnSize(CWin32SizeEvent(event));
    } else {
        target->OnMove(CWin32PositionEvent(event));
    }
    // The target may have destroyed the window in its handler, and then there is nothing to
    // invalidate.
    if (!GetNativeHandle())
        return;
    if (IsChildWindow(window) && (size || IsVisible())) {
        if (size)
            Invalidate({Core::C2DPoint(), GetSize()});
        else
            CWidgetBase::Invalidate({Core::C2DPoint(), GetSize()});
        if (IsVisible()) {
            // The last rectangle is still the place the widget had before this message; the parent
            // has to repaint it or the old picture would stay there. It is replaced only after
            // this, at the end.
            if (CWidgetBase* parent = GetWidgetFromWindow(GetParent(window)))
                parent->Invalidate(m_lastRectangle);
        }
    }
    m_lastRectangle = {GetPositionInWindow(), GetSize()};
}

// Offers a key to the keyboard target, then to the key manager for its direction, and passes on to
// the parent window what neither takes. Only WM_KEYDOWN and WM_KEYUP are passed on; characters and
// system keys end here.
void CWidget::OnKey(INativeEvent& event, bool down)
{
    const UINT message = event.GetMessage();
    CWin32KeyEvent key(event);
    IKeyboardTarget* target = GetKeyboardTarget();
    CKeyEventsManager& manager = down ? m_keyDown : m_keyUp;
    bool handled = false;
    if (target->WantsKey(key)) {
        // The flag is shared, so it can still be read after the handler has deleted the widget; no
        // member may be touched then.
        const std::shared_ptr<const bool> alive = GetAliveFlag();
        if (down)
            target->OnKeyDown(key);
        else
            target->OnKeyUp(key);
        if (!*alive)
            return;
        handled = true;
    } else {
        handled = manager.AcceptsKeyEvent(key);
    }
    HWND window = GetNativeHandle();
    HWND parent = window ? GetParent(window) : nullptr;
    if (!down) {
        if (!handled && message == WM_KEYUP && parent)
            PostMessageW(parent, message, event.GetWParam(), event.GetLParam());
        return;
    }
    if (handled || message != WM_KEYDOWN || !parent)
        return;
    // A key whose character this widget handles stays here; any other goes to the parent, so
    // that shortcuts of enclosing windows work while a child widget has the focus.
    char16_t characters[4] = {};
    if (TranslateKeyToUnicode(event.GetWParam(), event.GetLParam(), characters, 4) > 0) {
        // The character message for this key has not been handled yet, so a stand-alone WM_CHAR
        // event is made up to ask about it. Only the first character is tried, and both the target
        // and the manager have to accept it for the key to stay.
        CWin32NativeEvent character(window, WM_CHAR, WPARAM(characters[0]), event.GetLParam());
        CWin32KeyEvent characterKey(character);
        if (target->WantsKey(characterKey) && m_keyDown.AcceptsKeyEvent(characterKey))
            return;
    }
    // Posted, not sent, so the parent handles the key after this handler has returned.
    PostMessageW(parent, WM_KEYDOWN, event.GetWParam(), event.GetLParam());
}

void CWidget::EnterOnPress(const IMouseEvent& event)
{
    // A press can come without a move before it, so the enter is made up for here and the target
    // sees it ahead of the press. The flag is set before the call so that a nested message does
    // not enter twice.
    if (!m_mouseOver) {
        const std::shared_ptr<const bool> alive = GetAliveFlag();
        m_mouseOver = true;
        GetMouseTarget()->OnMouseEnter(event);
        if (!*alive)
            return;
        m_mouseOverChanged.Notify();
        if (!*alive)
            return;
    }
    if (IsMouseSensitive() && GetAcceptFocus())
        SetFocus(true);
    // With the capture, the button-up reaches this window even when the mouse has left it by then.
    if (GetMouseTarget() != &m_nativeMouseTarget)
        SetCapture(GetNativeHandle());
}

// Follows the buttons through m_leftDown, m_rightDown and m_middleDown and turns native messages
// into enter, move, drag, press and click calls. A click needs its press to have been seen here: a
// button-up alone gives only the up call. The middle button takes part in dragging and capture but
// has no calls of its own.
void CWidget::OnMouse(INativeEvent& event)
{
    CWin32MouseEvent mouse(event);
    IMouseTarget* target = GetMouseTarget();
    // The target may delete the widget (a click that closes what it clicked).
    const std::shared_ptr<const bool> alive = GetAliveFlag();
    switch (event.GetMessage()) {
    case WM_MOUSEMOVE:
        if (!m_mouseOver) {
            m_mouseOver = true;
            target->OnMouseEnter(mouse);
            if (!*alive)
                return;
            m_mouseOverChanged.Notify();
            if (!*alive)
                return;
        }
        target->OnMouseMove(mouse);
        if (!*alive)
            return;
        // The order matters: the target gets the drag first, and only if it declines does the
        // drag-and-drop helper see the move. The alive flag is tested after each call, before the
        // next member is used.
        if ((m_leftDown || m_rightDown || m_middleDown) && !target->OnMouseDrag(mouse) && *alive &&
            m_dragDrop.OnMouseMove(mouse) && *alive) {
            // The drag ran to its end inside the helper: the press that started it is over.
            m_leftDown = false;
            if (GetCapture() != GetNativeHandle() && !m_releasingCapture)
                OnCaptureLost();
        }
        break;
    case WM_LBUTTONDOWN:
        m_leftDown = true;
        EnterOnPress(mouse);
        if (!*alive)
            return;
        target->OnLeftButtonDown(mouse);
        if (*alive)
            m_dragDrop.OnMouseDown(mouse);
        break;
    case WM_LBUTTONUP: {
        const bool was = m_leftDown;
        // Cleared before ReleaseMouseCapture, which keeps the capture as long as one button counts
        // as down; the old value is kept to tell a click from a stray button-up.
        m_leftDown = false;
        m_dragDrop.OnMouseUp();
        ReleaseMouseCapture();
        if (!*alive)
            return;
        target->OnLeftButtonUp(mouse);
        if (was && *alive)
            target->OnLeftClick(mouse);
        break;
    }
    case WM_RBUTTONDOWN:
        m_rightDown = true;
        EnterOnPress(mouse);
        if (*alive)
            target->OnRightButtonDown(mouse);
        break;
    case WM_RBUTTONUP: {
        const bool was = m_rightDown;
        m_rightDown = false;
        ReleaseMouseCapture();
        if (!*alive)
            return;
        target->OnRightButtonUp(mouse);
        if (was && *alive)
            target->OnRightClick(mouse);
        break;
    }
    case WM_MBUTTONDOWN:
        m_middleDown = true;
        EnterOnPress(mouse);
        break;
    case WM_MBUTTONUP:
        m_middleDown = false;
        ReleaseMouseCapture();
        break;
    default:
        break;
    }
}

void CWidget::WindowProc(INativeEvent& event)
{
    HWND window = GetNativeHandle();
    auto* graphics = GetGraphics();
    switch (event.GetMessage()) {
    case WM_CREATE:
        // The scale is set first, so OnOpen already finds the graphics at the window's scale.
        if (graphics)
            graphics->SetScale(GetWindowScaleFactor(window));
        if (GetEventsTarget()->OnOpen(CWin32OpenEvent(event))) {
            DeleteAccumulatedRegion();
            event.SetResult(0);
        } else {
            // Answering WM_CREATE with -1 makes Windows destroy the window and the creating call
            // return null, so a target refuses to open by returning false.
            event.SetResult(-1);
        }
        break;
    case WM_DESTROY:
        GetEventsTarget()->OnClose(Private::CEvent(event));
        DeleteAccumulatedRegion();
        event.SetResult(0);
        break;
    case WM_MOVE:
    case WM_SIZE:
        OnMoveOrSize(event);
        event.SetResult(0);
        break;
    case WM_SETFOCUS:
        GetKeyboardTarget()->OnFocusGained(Private::CEvent(event));
        event.SetResult(0);
        break;
    case WM_KILLFOCUS:
        GetKeyboardTarget()->OnFocusLost(Private::CEvent(event));
        event.SetResult(0);
        break;
    case WM_ENABLE:
        GetEventsTarget()->OnEnable(CWin32EnableEvent(event));
        event.SetResult(0);
        break;
    case WM_PAINT:
        // A transparent child without graphics is painted here too, because its background has to
        // come from its parent.
        if (graphics || (IsTransparent() && IsChildWindow(window))) {
            OnPaint(event);
            event.SetResult(0);
        } else {
            CallDefaultProcedure(event);
        }
        break;
    case WM_ERASEBKGND:
        if (graphics)
            OnEraseBackground(event);
        else
            CallDefaultProcedure(event);
        break;
    case WM_NCHITTEST: {
        const LPARAM l = event.GetLParam();
        // The screen coordinates are signed 16-bit halves, negative on a monitor left of or above
        // the main one: 0xFFF6 has to become -10, not 65526.
        POINT p{short(LOWORD(uintptr_t(l))), short(HIWORD(uintptr_t(l)))};
        ScreenToClient(window, &p);
        if (AcceptsMouseAt(ToFrameworkUnits(window, Core::C2DPoint(int(p.x), int(p.y)))))
            CallDefaultProcedure(event);
        else
            event.SetResult(HTTRANSPARENT);
        break;
    }
    case WM_GETDLGCODE:
        // With a keyboard target of its own the widget asks for all keys; otherwise dialog
        // handling would keep Tab, Enter and the arrows for itself.
        if (GetKeyboardTarget() != &m_nativeKeyboardTarget)
            event.SetResult(kWantAllKeys);
        else
            CallDefaultProcedure(event);
        break;
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
        OnKey(event, true);
        event.SetResult(0);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        OnKey(event, false);
        event.SetResult(0);
        break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        OnMouse(event);
        event.SetResult(0);
        break;
    case WM_LBUTTONDBLCLK:
        // The second press of a double click comes as this message and does not set m_leftDown, so
        // the button-up after it gives OnLeftButtonUp but no second OnLeftClick.
        GetMouseTarget()->OnLeftDoubleClick(CWin32MouseEvent(event));
        event.SetResult(0);
        break;
    case WM_RBUTTONDBLCLK:
        GetMouseTarget()->OnRightDoubleClick(CWin32MouseEvent(event));
        event.SetResult(0);
        break;
    case WM_MOUSEWHEEL:
        GetMouseTarget()->OnMouseWheel(CWin32MouseWheelEvent(event));
        event.SetResult(0);
        break;
    case WM_CAPTURECHANGED:
        event.SetResult(0);
        break;
    case WM_MOUSEHOVER:
        GetMouseTarget()->OnMouseHover(CWin32MouseEvent(event));
        event.SetResult(0);
        break;
    case WM_MOUSELEAVE:
        // Makes the next move or press count as a new enter.
        m_mouseOver = false;
        GetMouseTarget()->OnMouseLeave(CWin32MouseEvent(event));
        event.SetResult(0);
        break;
    case WM_DPICHANGED_AFTERPARENT:
        // Limits nesting: the first message raises the depth to 1, one arriving inside it raises
        // it to 2, and a third inside that is ignored.
        if (m_dpiDepth > 1)
            break;
        ++m_dpiDepth;
        if (graphics)
            graphics->SetScale(GetWindowScaleFactor(window));
        CallDefaultProcedure(event);
        --m_dpiDepth;
        break;
    case kHotKeyMessage:
        GetKeyboardTarget()->OnHotKey(CWin32HotKeyEvent(event));
        event.SetResult(0);
        break;
    case WM_PRINTCLIENT:
        if (graphics) {
            auto dc = reinterpret_cast<HDC>(event.GetWParam());
            HRGN clip = CreateRectRgn(0, 0, 0, 0);
            // A DC without a clip of its own is drawn whole; an empty clip draws nothing.
            const int state = GetClipRgn(dc, clip);
            // An error result of -1 draws nothing either.
            if (state == 0 || (state == 1 && !Graphics::IsRegionEmpty(clip)))
                DrawToDC(dc);
            DeleteObject(clip);
            event.SetResult(0);
        } else {
            CallDefaultProcedure(event);
        }
        break;
    default:
        if (window)
            CallDefaultProcedure(event);
        break;
    }
}

} // namespace Orlo::GUI
