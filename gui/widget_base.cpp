/*
 * Turns the messages of a Win32 window into widget state and events, and widget calls into window
 * operations. SubclassWindowProc finds the widget through the window and hands the message to
 * ProcessNativeEvent, which runs three stages: TranslateNativeEvent updates the cached state,
 * WindowProc calls the previous procedure unless the message was consumed, and DispatchNativeEvent
 * notifies listeners. Setters often cause messages that come back through this path before the
 * call returns, so the order in which they write the cached members matters. The shared m_alive
 * flag tells the running stages when a listener has deleted the widget.
 */
#include "gui/widget_base.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "graphics/dc_bridge.h"
#include "gui/cursors.h"
#include "gui/native_events.h"
#include "gui/widget_adapter.h"
#include "gui/widget_drawer.h"
#include "win32/window_driver.h"
#include "system/shell.h"

namespace Orlo::GUI {

using namespace Win32;

namespace {

// Sums are formed in 64 bits and cut here, so INT_MAX + 10 gives INT_MAX instead of overflowing.
int Saturated(int64_t value)
{
    return int(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// A light parent's place comes from a skin up to int's range: positions add up saturating.
Core::C2DPoint ShiftedClamped(const Core::C2DPoint& point, const Core::C2DPoint& by, int sign)
{
    // A sign of 1 goes from light-parent coordinates to window coordinates, -1 goes back: (30, 40)
    // by (10, 5) with -1 gives (20, 35).
    return {Saturated(int64_t(point.x) + sign * int64_t(by.x)), Saturated(int64_t(point.y) + sign * int64_t(by.y))};
}

constexpr UINT kNotifyMessage = 0x004E; // WM_NOTIFY
// A WM_NOTIFY thus returns to its control as 0xBC4E, a number the control can tell from a
// notification sent by its own children.
constexpr UINT kReflectBase = 0xBC00;   // reflected notifications: 0xBC00 + message

// Laid over the memory that WM_NOTIFY's lParam points to, so the order and types of the fields
// must stay those of the system's NMHDR.
struct CNotifyHeader
{
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

} // namespace

void CNativeWidgetEventsHandler::Forward(const IEvent& event)
{
    // An event with no native message behind it has nothing for the default procedure and is
    // dropped.
    if (INativeEvent* native = event.GetNativeEvent())
        m_windowProc.CallDefaultProcedure(*native);
}

// --- CWidgetRoot ---

CWidgetRoot::~CWidgetRoot()
{
    // Derived parts are already destroyed at this point, so a listener can rely only on the root's
    // own state.
    m_deleting.Notify();
}

Core::TIArgEventProvider<const IKeyEvent&>* CWidgetRoot::GetKeyDownEvent(const IKeyEventFilter* filter)
{
    return m_keyDown.GetKeyEvent(filter);
}

Core::TIArgEventProvider<const IKeyEvent&>* CWidgetRoot::GetKeyUpEvent(const IKeyEventFilter* filter)
{
    return m_keyUp.GetKeyEvent(filter);
}

void CWidgetRoot::SetCursor(const ICursor* cursor)
{
    // The widget owns a clone, so the caller keeps its cursor. Null removes the cursor, and
    // WM_SETCURSOR then goes on to the default procedure.
    m_cursor.reset(cursor ? cursor->Clone() : nullptr);
}

Core::C2DPoint CWidgetRoot::LightParentOffset() const
{
    // The parent's place already includes the offset of its own light parent when it is computed
    // as in CWidgetBase::GetPositionInWindow, so nested light parents add up.
    return m_lightParent ? m_lightParent->GetPositionInWindow() : Core::C2DPoint();
}

// --- CWidgetBase ---

CWidgetBase::CWidgetBase()
    : m_timers(*this), m_drawer(std::make_unique<CWidgetDrawer>(*this)),
      m_recursiveDrawer(std::make_unique<CRecursiveWidgetDrawer>(*this)),
      m_updateCommand(this, &CWidgetBase::RunUpdate), m_eventsHandler(*this)
{
}

// The alive flag falls first, so that message handling still on the stack stops touching the
// members.
CWidgetBase::~CWidgetBase()
{
    *m_alive = false;
    // ReleaseWindow clears m_window, so the handle is kept aside. Releasing before destroying also
    // means that the messages of the destruction no longer reach this half-destroyed object.
    HWND window = m_window;
    ReleaseWindow();
    DestroyWindowIfAny(window);
    m_drawer.reset(); // it listens to the opacity event, which dies with the root
}

CWidgetDrawer& CWidgetBase::GetDrawer()
{
    return *m_drawer;
}

const CWidgetDrawer& CWidgetBase::GetDrawer() const
{
    return *m_drawer;
}

void CWidgetBase::DrawToDC(HDC dc)
{
    // Without PRF_CHILDREN the print covers this window's frame and client area only, and
    // PRF_CHECKVISIBLE makes it draw nothing for a hidden window.
    if (m_window && dc)
        SendMessageW(m_window, WM_PRINT, WPARAM(dc), PRF_CHECKVISIBLE | PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND);
}

// Draws through the surface's device context and returns false, with nothing drawn, when the
// surface offers none.
bool CWidgetBase::DrawToSurface(Graphics::IDrawSurface& surface)
{
    auto* dc = static_cast<HDC>(surface.GetInterface(Graphics::kDeviceContextInterfaceId));
    if (!dc)
        return false;
    // Drawing still held by the surface has to land before GDI paints over it, and MarkDirty
    // afterwards tells the surface that its pixels changed behind its back.
    surface.Flush();
    Graphics::SaveDCState(dc);
    // A surface backed by cairo keeps its offset and clip outside the DC, so both are copied over.
    // The saved DC state undoes them after the drawing.
    if (auto* cr = static_cast<cairo_t*>(surface.GetInterface(Graphics::kCairoContextInterfaceId))) {
        Graphics::ApplyCairoOffsetToDC(cr, dc);
        Graphics::CopyCairoClipToDC(cr, dc);
    }
    GetDrawer().Draw(dc);
    Graphics::RestoreLastDC(dc);
    surface.MarkDirty();
    return true;
}

void CWidgetBase::AttachToWindow(HWND window)
{
    auto previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassWindowProc)));
    SetWidgetOfWindow(window, this);
    // On a window that already carries this procedure, storing it as the previous one would make
    // CallDefaultProcedure call itself without end.
    if (previous != &SubclassWindowProc)
        m_previousProcedure = previous;
    m_window = window;
    m_topLevelSeen = GetParentWindow();
    m_parentWindow = GetParent(window);
    m_invoker.AttachWindow(window);
    m_size = GetWindowSizeInUnits(window);
    Core::C2DPoint position = GUI::GetWindowPosition(window);
    // The window knows its place in the native parent, while m_position is relative to the light
    // parent, hence the subtraction.
    m_position = ShiftedClamped(position, LightParentOffset(), -1);
    // Zero means that DPI is not tracked, and CheckTrackedDpi then returns at once. Only child
    // windows are tracked, and only where NeedsChildDpiNotification asks for it.
    m_trackedDpi = IsChildWindow(window) && NeedsChildDpiNotification() ? GetWindowDpi(window) : 0;
}

void CWidgetBase::ReleaseWindow()
{
    // The window may have been destroyed already, and then there is no procedure or widget link
    // left to restore.
    if (m_window && IsWindow(m_window)) {
        if (m_previousProcedure)
            SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProcedure));
        SetWidgetOfWindow(m_window, nullptr);
    }
    m_previousProcedure = nullptr;
    m_window = nullptr;
    m_invoker.AttachWindow(nullptr);
    // Commands queued for the old window must not run against a widget that has let go of it.
    m_invoker.DiscardPendingCommands();
}

void CWidgetBase::DetachFromWindow()
{
    ReleaseWindow();
}

bool CWidgetBase::IsWindowThread()
{
    return m_invoker.IsInvokerThread();
}

LRESULT CWidgetBase::SubclassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWidgetBase* widget = GetWidgetFromWindow(window);
    // The link alone is not enough: a widget that does not hold this handle gets no messages from
    // it, and they take the default procedure below.
    if (widget && widget->GetNativeHandle() == window) {
        CWin32NativeEvent event(window, message, wParam, lParam);
        widget->ProcessNativeEvent(event);
        return event.GetResult(); // the event outlives a widget that deleted itself
    }
    return CallWindowProcW(&DefWindowProcW, window, message, wParam, lParam);
}

namespace {

bool IsUserInput(UINT message)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        return true;
    default:
        return false;
    }
}

// The user's hand on the wheel or dragging: input, though it opens nothing.
bool IsOtherUserInput(INativeEvent& event)
{
    switch (event.GetMessage()) {
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        return true;
    // Plain pointer movement is not counted as input; it needs at least one of the three buttons
    // held.
    case WM_MOUSEMOVE:
        return (event.GetWParam() & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) != 0;
    default:
        return false;
    }
}

// A key press (down, character, up) is one gesture.
System::CUserGestureScope::EInput GestureInput(UINT message)
{
    using EInput = System::CUserGestureScope::EInput;
    if (message == WM_KEYDOWN)
        return EInput::kKeyDown;
    // Typing a letter gives WM_KEYDOWN as kKeyDown, then WM_CHAR and WM_KEYUP as kKeyRest, so the
    // later messages can be joined to the press.
    return message == WM_CHAR || message == WM_KEYUP ? EInput::kKeyRest : EInput::kOther;
}

// Ctrl+V and Shift+Insert: the user pastes.
bool IsPasteKey(INativeEvent& event)
{
    if (event.GetMessage() != WM_KEYDOWN)
        return false;
    // GetKeyState returns a negative value while the key is down, as of the message being handled.
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const WPARAM key = event.GetWParam();
    // Ctrl+Shift+V also counts as a paste, but Ctrl+Shift+Insert does not.
    return (key == 'V' && control) || (key == VK_INSERT && shift && !control);
}

} // namespace

void CWidgetBase::ProcessNativeEvent(INativeEvent& event)
{
    if (IsOtherUserInput(event))
        System::NoteUserInput();
    // What a click or key runs (actions, scripts, menus) may open one document or web page, until
    // a loop runs something else.
    const System::CUserGestureScope gesture(IsUserInput(event.GetMessage()), &GetDispatchSerial,
                                            GestureInput(event.GetMessage()), IsPasteKey(event));
    Core::IEventProvider* notifyAfter = nullptr;
    // A copy of the shared pointer keeps the flag readable after the widget itself is gone.
    const std::shared_ptr<const bool> alive = m_alive;
    // A false answer skips only WindowProc. Dispatch still runs, so a consumed WM_SETCURSOR still
    // reaches the listeners of the any event.
    if (TranslateNativeEvent(event, &notifyAfter) && *alive)
        WindowProc(event);
    if (*alive)
        DispatchNativeEvent(event, notifyAfter);
}

// Brings the cached state up to date before the default procedure and the listeners see the
// message. The caller fires the event named in notifyAfter only once WindowProc has run.
bool CWidgetBase::TranslateNativeEvent(INativeEvent& event, Core::IEventProvider** notifyAfter)
{
    bool goOn = true;
    const UINT message = event.GetMessage();
    switch (message) {
    case WM_CREATE:
        m_trackedDpi = m_window && IsChildWindow(m_window) && NeedsChildDpiNotification() ? GetWindowDpi(m_window) : 0;
        break;
    case WM_DESTROY:
        m_invoker.DetachWindow();
        // An update queued for the dying window will not run, and a flag left set would keep
        // Redraw from queueing one for the next window.
        m_updatePending = false;
        break;
    case WM_MOVE: {
        Core::C2DPoint p = CWin32PositionEvent(event).GetPosition();
        m_position = ShiftedClamped(p, LightParentOffset(), -1);
        break;
    }
    case WM_SIZE:
        // The size is read from the window in units, since the message carries client pixels.
        m_size = GetWindowSizeInUnits(m_window);
        *notifyAfter = &m_sizeChanged;
        break;
    case WM_ENABLE:
        // SetEnabled stores the new state before it calls EnableWindow, so its own WM_ENABLE finds
        // no difference here and the change is notified once. A change made from outside does
        // notify.
        if ((event.GetWParam() == 1) != m_enabled) {
            m_enabled = event.GetWParam() == 1;
            *notifyAfter = &m_enableChanged;
        }
        break;
    case WM_SETCURSOR:
        if (const ICursor* cursor = GetCursor()) {
            SetMouseCursor(cursor->GetHandle());
            // The result 1 tells Windows that the cursor is set. Letting the default procedure run
            // would replace it with the class cursor.
            event.SetResult(1);
            goOn = false;
        }
        break;
    case kNotifyMessage:
        // The notification goes back to the control that sent it, so the control's own widget can
        // handle it.
        if (auto* header = reinterpret_cast<CNotifyHeader*>(event.GetLParam()); header && header->hwndFrom)
            event.SetResult(SendMessageW(header->hwndFrom, kReflectBase + message, event.GetWParam(), event.GetLParam()));
        break;
    case WM_COMMAND:
        // Menu and accelerator commands have a zero lParam and no control to send them back to.
        if (event.GetLParam())
            event.SetResult(SendMessageW(reinterpret_cast<HWND>(event.GetLParam()), kReflectBase + message,
                                         event.GetWParam(), event.GetLParam()));
        break;
    case WM_TIMER:
        m_timers.RunTimer(event.GetWParam());
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
        auto control = reinterpret_cast<HWND>(event.GetLParam());
        // Only a different window that has a widget is asked for its colours. Its answer is the
        // background brush, and stopping here keeps the default procedure from overwriting it.
        if (control && control != m_window && GetWidgetFromWindow(control)) {
            event.SetResult(SendMessageW(control, kReflectBase + message, event.GetWParam(), event.GetLParam()));
            goOn = false;
        }
        break;
    }
    case WM_MOUSEMOVE: {
        if (GetAutoFocus() && GetAcceptFocus()) {
            // A child window takes the focus only while its top-level window is the active one, so
            // that pointing at an editor does not steal the focus from another application.
            if (!IsChildWindow(m_window) || GetActiveWindow() == GetTopLevelWindow(m_window))
                SetFocus(true);
        }
        // Windows drops a tracking request once it has delivered the leave or hover message, so
        // every move renews it. The 24 is the structure's size in 64-bit code: 4 + 4 + 8 + 4 bytes
        // and 4 of padding.
        TRACKMOUSEEVENT request{24, TME_HOVER | TME_LEAVE, m_window, m_hoverTime};
        TrackMouseEvent(&request);
        break;
    }
    case WM_DPICHANGED:
        // The depth counter is shared with the case below and lets DPI handling nest at most
        // twice, since resizing can itself bring on further DPI messages.
        if (m_dpiDepth < 2) {
            ++m_dpiDepth;
            if (NeedsChildDpiNotification() && m_window)
                SendToWindowTree(m_window, WM_DPICHANGED_AFTERPARENT);
            --m_dpiDepth;
        }
        break;
    case WM_DPICHANGED_AFTERPARENT:
        // Updated before the resize, so that the messages SetSize causes do not find an old value
        // in CheckTrackedDpi and send this message again.
        if (m_trackedDpi)
            m_trackedDpi = GetWindowDpi(m_window);
        if (m_dpiDepth < 2) {
            ++m_dpiDepth;
            // Size and position are kept in units, so applying the same values again yields the
            // pixel sizes of the new DPI.
            SetSize(m_size);
            SetPosition(m_position);
            InvalidateAll();
            --m_dpiDepth;
        }
        break;
    case kInvokerMessage:
        // A subclass that returns another invoker from GetThreadInvoker handles this message
        // itself. A message the invoker does not accept goes on to WindowProc.
        if (GetThreadInvoker() == &m_invoker && RunInvokerMessage(m_invoker, event))
            goOn = false;
        break;
    default:
        break;
    }
    // WM_DPICHANGED_AFTERPARENT is the very message the check sends, and a window in WM_DESTROY is
    // no longer worth rescaling.
    if (message != WM_DPICHANGED_AFTERPARENT && message != WM_DESTROY)
        CheckTrackedDpi(event);
    CheckParentWindowChanged(event);
    return goOn;
}

// Detects a DPI change by comparing on nearly every message, for child windows that may get no
// notice. With 96 tracked and 144 found, it stores 144 and then sends the message; storing first
// lets nested messages see equal values.
void CWidgetBase::CheckTrackedDpi(INativeEvent&)
{
    if (!m_window || !m_trackedDpi)
        return;
    const unsigned dpi = GetWindowDpi(m_window);
    if (dpi != m_trackedDpi) {
        m_trackedDpi = dpi;
        SendMessageW(m_window, WM_DPICHANGED_AFTERPARENT, 0, 0);
    }
}

// A change of top-level window is noticed at the next message of any kind, by comparing with the
// one last seen.
void CWidgetBase::CheckParentWindowChanged(INativeEvent& event)
{
    HWND top = GetParentWindow();
    if (top == m_topLevelSeen)
        return;
    // Stored before anyone is told, so messages arriving during the notifications do not report
    // the same change again.
    m_topLevelSeen = top;
    CWin32NativeEvent copy(event);
    if (IWidgetEventsTarget* target = GetEventsTarget())
        target->OnParentWindowChanged(copy);
    m_parentWindowChanged.Notify();
}

// Notifies in a fixed order: the change event named by the translation, the event of the message
// itself, then the any event. The alive flag is tested between the steps.
void CWidgetBase::DispatchNativeEvent(INativeEvent& event, Core::IEventProvider* notifyAfter)
{
    // Any listener may delete the widget.
    const std::shared_ptr<const bool> alive = m_alive;
    // The provider interface only allows subscribing, so firing needs the INotify side. A null
    // notifyAfter casts to null and is skipped.
    if (auto* notify = dynamic_cast<Core::INotify*>(notifyAfter))
        notify->Notify();
    if (!*alive)
        return;
    switch (event.GetMessage()) {
    case WM_CREATE:
        m_dragDrop.SetWindow(m_window);
        // Timers added while there was no window exist only as records and are started here.
        m_timers.RearmTimers();
        m_created.Notify();
        break;
    case WM_DESTROY:
        m_dragDrop.SetWindow(nullptr);
        // The light parent is forgotten with the window, so later positions are taken without its
        // offset.
        m_lightParent = nullptr;
        m_destroyed.Notify();
        break;
    case WM_SIZE:
        // By now m_sizeChanged has already fired through notifyAfter, so listeners of m_resized
        // hear of a size change second.
        m_resized.Notify();
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        m_focusChanged.Notify();
        break;
    case WM_KEYDOWN:
    // Characters share the key-down event with key presses, so a listener may be called twice for
    // one typed letter.
    case WM_CHAR:
        m_keyDown.Notify(CWin32KeyEvent(event));
        break;
    case WM_KEYUP:
        m_keyUp.Notify(CWin32KeyEvent(event));
        break;
    case WM_MOUSEMOVE:
        m_mouseMove.Notify(CWin32MouseEvent(event).GetPosition());
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        m_button.Notify(CWin32MouseEvent(event));
        break;
    case WM_LBUTTONDBLCLK:
        m_doubleClick.Notify(CWin32MouseEvent(event));
        break;
    case WM_MOUSEWHEEL:
        m_wheel.Notify(CWin32MouseWheelEvent(event));
        break;
    case WM_MOUSEHOVER:
        m_hover.Notify(CWin32PositionEvent(event).GetPosition());
        break;
    case WM_MOUSELEAVE:
        m_mouseOverChanged.Notify();
        break;
    default:
        break;
    }
    if (!*alive)
        return;
    m_anyEvent.Notify(Private::CEvent(event));
    // WM_NCDESTROY is the last message a window receives. Letting go only after the any event
    // means its listeners still find the handle.
    if (*alive && event.GetMessage() == WM_NCDESTROY) {
        ReleaseWindow();
        m_topLevelSeen = nullptr;
        m_parentWindow = nullptr;
    }
}

void CWidgetBase::RunUpdate()
{
    // Cleared before painting, because a redraw requested during the synchronous WM_PAINT must be
    // able to queue another update.
    m_updatePending = false;
    if (m_window)
        UpdateWindow(m_window);
}

// --- IObject ---

HWND CWidgetBase::GetParentWindow() const
{
    return GetTopLevelWindow(m_window);
}

// Listeners are told before the window changes, and also when there is no window yet.
void CWidgetBase::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    m_visibleChanged.Notify();
    if (!m_window)
        return;
    if (!visible) {
        InvalidateAll();
        ShowWindow(m_window, SW_HIDE);
    } else {
        // The window must be shown before it is invalidated: Invalidate and Redraw skip siblings
        // and children while it is not visible.
        ShowWindow(m_window, SW_SHOW);
        InvalidateAll();
    }
}

bool CWidgetBase::IsShown() const
{
    // Asks the window itself, while IsVisible returns the state last set on the widget.
    return m_window && IsNativeWindowVisible(m_window);
}

void CWidgetBase::SetPosition(const Core::C2DPoint& position)
{
    const Core::C2DPoint target = ShiftedClamped(position, LightParentOffset(), 1);
    if (m_window && GUI::GetWindowPosition(m_window) != target)
        SetChildWindowPosition(m_window, target);
    // Moving the window sends WM_MOVE, which writes a position read back from the window. Storing
    // the caller's value last keeps exactly what was asked for.
    m_position = position;
}

void CWidgetBase::Move(const Core::C2DPoint& delta)
{
    if (m_window)
        MoveChildWindowBy(m_window, delta);
    m_position.x += delta.x;
    m_position.y += delta.y;
}

void CWidgetBase::BringToFront()
{
    PlaceWindowAtTop(m_window);
}

void CWidgetBase::SetFocus(bool take)
{
    SetNativeFocus(m_window, take);
}

bool CWidgetBase::HasFocus() const
{
    return HasKeyboardFocus(m_window);
}

void CWidgetBase::SetOpacity(float opacity)
{
    if (std::isnan(opacity))
        return; // no opacity, and unequal to every value: it would notify at every call
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    // Done before the equality test, so repeating the current opacity still applies it to a
    // top-level window created since the last call.
    if (m_window && !IsChildWindow(m_window))
        SetLayeredOpacity(m_window, opacity);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    InvalidateAll();
    m_opacityChanged.Notify();
}

void CWidgetBase::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Must precede EnableWindow, whose WM_ENABLE arrives before it returns and would otherwise
    // fire m_enableChanged a second time.
    m_enabled = enabled;
    if (m_window) {
        EnableWindow(m_window, enabled);
        InvalidateAll();
    }
    m_enableChanged.Notify();
}

void CWidgetBase::SetSize(const Core::C2DSize& size)
{
    m_requestedSize = size;
    if (m_window)
        SetWindowSize(m_window, size);
    // Resizing can run a listener that calls SetSize again. If the outer call asks for a width of
    // 100 and the listener for 80, m_requestedSize holds 80 here, so the later request wins over
    // the outer one.
    m_size = m_requestedSize;
}

// --- IWidgetBase ---

bool CWidgetBase::HasMouseCapture() const
{
    return m_window && GetCapture() == m_window;
}

bool CWidgetBase::HitTest(const Core::C2DPoint& point) const
{
    return IsWindowOpaqueAt(m_window, point);
}

// Takes the area in units and scales it to pixels, with separate factors for width and height,
// because Redraw works in pixels.
void CWidgetBase::Invalidate(const Core::C2DRectangle& area)
{
    if (!m_window)
        return;
    const Core::C2DSize units = GetWindowSizeInUnits(m_window);
    Core::C2DRectangle pixels = ScaleRectangle(area, GetWindowScaleFactorForWidth(m_window, units),
                                               GetWindowScaleFactorForHeight(m_window, units));
    Redraw(pixels, false);
    // Nothing shows through a window that is not on screen (an ancestor hidden): no sibling
    // needs a redraw, and a page showing many controls under a hidden parent stays linear.
    if (m_visible && IsWindowVisible(m_window))
        RedrawTransparentSiblings(area);
}

// A transparent window shows what lies below it, so it has to repaint when that changes. The walk
// covers the siblings above this window, then those above each ancestor, since they may overlap it
// as well.
void CWidgetBase::RedrawTransparentSiblings(const Core::C2DRectangle& area)
{
    // The area in screen pixels of this widget's window.
    Core::C2DSize units = GetWindowSizeInUnits(m_window);
    Core::C2DRectangle pixels = ScaleRectangle(area, GetWindowScaleFactorForWidth(m_window, units),
                                               GetWindowScaleFactorForHeight(m_window, units));
    RECT own{};
    GetWindowRect(m_window, &own);
    Core::C2DRectangle screenArea(int(own.left) + pixels.x, int(own.top) + pixels.y, pixels.width, pixels.height);
    HWND level = m_window;
    while (level && IsChildWindow(level)) {
        // GW_HWNDPREV steps towards the top of the stacking order, so only windows above this
        // level are visited.
        for (HWND sibling = GetWindow(level, GW_HWNDPREV); sibling; sibling = GetWindow(sibling, GW_HWNDPREV)) {
            CWidgetBase* widget = GetWidgetFromWindow(sibling);
            if (!widget || !IsWindowVisible(sibling) || !widget->IsTransparent())
                continue;
            RECT r{};
            GetWindowRect(sibling, &r);
            Core::C2DSize size = GetWindowSizeInPixels(sibling);
            Core::C2DRectangle overlap =
                Core::Intersect(screenArea, Core::C2DRectangle(int(r.left), int(r.top), size.width, size.height));
            // The overlap is moved into the sibling's coordinates. A window at (100, 50) with area
            // (10, 10, 40, 20) covers (110, 60, 40, 20) on screen; a 50 by 50 sibling at (130, 60)
            // overlaps in (130, 60, 20, 20) and redraws (0, 0, 20, 20).
            if (overlap.width > 0 && overlap.height > 0)
                widget->Redraw({overlap.x - int(r.left), overlap.y - int(r.top), overlap.width, overlap.height}, false);
        }
        HWND parent = GetParent(level);
        // The climb ends at the first parent that has no widget.
        if (!GetWidgetFromWindow(parent))
            break;
        level = parent;
    }
}

void CWidgetBase::InvalidateAll()
{
    if (m_window)
        Invalidate({Core::C2DPoint(), m_size});
}

IWidget* CWidgetBase::GetParentWidget() const
{
    return GetWidgetForWindow(GUI::GetParentWindow(m_window));
}

Core::C2DPoint CWidgetBase::GetPositionInWindow() const
{
    return ShiftedClamped(m_position, LightParentOffset(), 1);
}

// --- ISystemObject ---

void CWidgetBase::DestroyNativeWindow()
{
    DestroyWindowIfAny(m_window);
    // Covers a window that was not released through WM_NCDESTROY, so IsCreated is false afterwards
    // in either case.
    m_window = nullptr;
}

Core::C2DSize CWidgetBase::GetSystemSize() const
{
    // Without a window there is no frame to subtract, and the outer size stands in for the client
    // size.
    return m_window ? GetClientSizeForOuterSize(m_window, m_size) : m_size;
}

Core::C2DRectangle CWidgetBase::GetSystemBounds() const
{
    return m_window ? GetFrameMargins(m_window, m_size) : Core::C2DRectangle(Core::C2DPoint(), m_size);
}

double CWidgetBase::GetScaleFactor() const
{
    return m_window ? GetWindowScaleFactor(m_window) : 1.0;
}

void CWidgetBase::SendNativeEvent(INativeEvent& event)
{
    if (m_window)
        SendNativeMessage(m_window, event);
}

// --- IWidget ---

void CWidgetBase::Redraw(const Core::C2DRectangle& area, bool allChildren)
{
    // The area is in pixels from the window's outer corner. The window is invalidated first, then
    // the children that need it, each with its share of the area.
    if (!m_window)
        return;
    Core::C2DRectangle client = area;
    // RedrawWindow expects client coordinates. With a border 2 pixels wide the outer corner lies
    // at (-2, -2) in the client area, so an x of 10 becomes 8. For a top-level window the area is
    // used as client coordinates already.
    if (IsChildWindow(m_window)) {
        RECT outer{};
        GetWindowRect(m_window, &outer);
        POINT corner{outer.left, outer.top};
        ScreenToClient(m_window, &corner);
        client.x = Saturated(int64_t(client.x) + corner.x);
        client.y = Saturated(int64_t(client.y) + corner.y);
    }
    // An area laid out near the coordinates' end is cut there.
    RECT r{client.x, client.y, Saturated(int64_t(client.x) + client.width),
           Saturated(int64_t(client.y) + client.height)};
    // RDW_NOCHILDREN leaves the children to the loop below, which picks them by transparency and
    // allChildren.
    RedrawWindow(m_window, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_NOCHILDREN);
    // One pending update serves every redraw made before it runs, so a burst of calls queues a
    // single command.
    if (m_asyncRedraw && !m_updatePending)
        m_updatePending = m_invoker.InvokeAsync(&m_updateCommand, false);
    // Children of a window that is not on screen show nothing either: a hidden page that places
    // many windowless widgets over many native controls stays linear.
    if (!IsWindowVisible(m_window))
        return;

    RECT own{};
    GetWindowRect(m_window, &own);
    std::unique_ptr<Containers::IIterator<IWidget>> children(CreateChildIterator(false));
    for (children->First(); !children->IsDone(); children->Next()) {
        IWidget* child = children->GetValue();
        // An opaque child keeps its own pixels and is skipped unless the caller wants all
        // children.
        if (!child || !child->IsVisible() || !(child->IsTransparent() || allChildren))
            continue;
        RECT r{};
        GetWindowRect(child->GetNativeHandle(), &r);
        Core::C2DSize size = GetWindowSizeInPixels(child->GetNativeHandle());
        Core::C2DRectangle childRect(int(r.left - own.left), int(r.top - own.top), size.width, size.height);
        Core::C2DRectangle overlap = Core::Intersect(childRect, area);
        // The recursion passes allChildren on and uses the child's own corner as origin, so only
        // the overlapping part is repainted further down.
        if (overlap.width > 0 && overlap.height > 0)
            child->Redraw({overlap.x - childRect.x, overlap.y - childRect.y, overlap.width, overlap.height}, allChildren);
    }
}

void CWidgetBase::Reparent(IWidget& newParent)
{
    if (m_window)
        ReparentNativeWindow(m_window, newParent.GetNativeHandle());
}

// The caller owns the returned iterator and must delete it, as Redraw does through its unique_ptr.
Containers::IIterator<IWidget>* CWidgetBase::CreateChildIterator(bool wrapAll)
{
    return new CWidgetIterator(*this, wrapAll);
}

void CWidgetBase::PlaceBefore(IWidget& other)
{
    PlaceWindowBefore(m_window, other.GetNativeHandle());
}

void CWidgetBase::SendToBack()
{
    PlaceWindowAtBottom(m_window);
}

void CWidgetBase::PlaceAfter(IWidget& other)
{
    PlaceWindowAfter(m_window, other.GetNativeHandle());
}

bool CWidgetBase::IsTabStop() const
{
    return HasWindowStyle(m_window, WS_TABSTOP);
}

void CWidgetBase::SetTabStop(bool tabStop)
{
    SetWindowStyleBits(m_window, WS_TABSTOP, tabStop);
}

Core::C2DPoint CWidgetBase::GetScreenPosition() const
{
    return GetWindowScreenPosition(m_window);
}

Graphics::I2DDrawer& CWidgetBase::GetRecursiveDrawer()
{
    return *m_recursiveDrawer;
}

void CWidgetBase::CallDefaultProcedure(INativeEvent& event)
{
    CallPreviousProcedure(m_window, m_previousProcedure, event);
}

void SetNativeFocus(HWND window, bool take)
{
    if (take)
        Win32::SetFocus(window);
    else if (HasKeyboardFocus(window))
        Win32::SetFocus(nullptr);
}

void CallPreviousProcedure(HWND window, WNDPROC previous, INativeEvent& event)
{
    LRESULT result = 0;
    // CallWindowProcW is needed rather than a direct call, since the value saved when subclassing
    // may be a special handle and not a plain function address.
    if (window && event.GetWindowHandle() == window)
        result = CallWindowProcW(previous ? previous : &DefWindowProcW, window, event.GetMessage(), event.GetWParam(),
                                 event.GetLParam());
    event.SetResult(result);
}

bool RunInvokerMessage(CWin32ThreadInvokerBase& invoker, INativeEvent& event)
{
    // The posted message carries the command in wParam. On refusal the event's result stays
    // untouched for whoever handles it next.
    if (!invoker.RunPostedCommand(reinterpret_cast<CWin32ThreadInvokerBase::CPostedCommand*>(event.GetWParam()),
                                  event.GetLParam()))
        return false;
    event.SetResult(0);
    return true;
}

// Each child receives the message before its own descendants, so in a DPI change a parent is
// resized before the windows inside it.
void SendToWindowTree(HWND window, UINT message)
{
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, message, 0, 0);
        SendToWindowTree(child, message);
    }
}

} // namespace Orlo::GUI
