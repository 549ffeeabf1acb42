/*
 * Ties a window object to a native top-level window and keeps its state usable while there is
 * none. AttachToWindow installs WindowProc, which finds the object for a window and passes
 * messages to DispatchNativeEvent: pre-handling, the class stage, then notification. WM_NCDESTROY
 * releases the binding, so the object can outlive its window. Handlers and listeners may delete
 * the object midway, so the dispatcher and the modal loop hold a copy of m_alive and test it
 * before touching members again. Enabling and showing are queued through m_invoker, while the
 * stored state changes at once.
 */
#include "gui/window_base.h"

#include <algorithm>
#include <cmath>

#include "gui/cursors.h"
#include "gui/native_events.h"
#include "gui/widget_adapter.h"

namespace Orlo::GUI {

using namespace Win32;

namespace {

// For calls that change only the z-order: the zeros passed as position and size are ignored, and
// the window is not activated.
constexpr UINT kNoMoveSize = SWP_NOOWNERZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE;

int RoundHalfAway(double v)
{
    // The cast cuts toward zero, so the half is added with the value's sign: 2.5 gives 3, -2.5
    // gives -3 and 2.4 gives 2.
    return int(v >= 0 ? v + 0.5 : v - 0.5);
}

} // namespace

// --- CWindowRoot ---

CWindowRoot::CWindowRoot() : m_resizeCommand(this, &CWindowRoot::OnContentSizeChanged) {}

CWindowRoot::~CWindowRoot()
{
    m_defaultButton.ClearWatches();
    // Listeners run while the members here still exist, but the CWindowBase part is already gone,
    // so virtual calls they make no longer reach its overrides.
    m_deleted.Notify();
    m_window = nullptr;
}

HWND CWindowRoot::GetParentWindow() const
{
    return m_window ? GetWindow(m_window, GW_OWNER) : nullptr;
}

bool CWindowRoot::IsShown() const
{
    // Asks the system, whereas IsVisible returns the wanted state. The two can differ between
    // SetVisible and the queued ShowWindow.
    return IsWindowVisible(m_window) == 1;
}

void CWindowRoot::SetPosition(const Core::C2DPoint& position)
{
    m_position = position;
    if (!m_window)
        return;
    // Stored positions are DPI-unaware, so the window is read and moved in the same units. With
    // the primary monitor at 150%, a physical left edge of 300 reads as 200.
    CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
    RECT r{};
    GetWindowRect(m_window, &r);
    if (Core::C2DPoint(int(r.left), int(r.top)) != position)
        SetWindowScreenPosition(m_window, position);
}

void CWindowRoot::Move(const Core::C2DPoint& delta)
{
    if (m_window)
        MoveWindowBy(m_window, delta);
    else
        m_position = {m_position.x + delta.x, m_position.y + delta.y};
}

Core::C2DPoint CWindowRoot::GetPosition() const
{
    if (m_window) {
        CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
        RECT r{};
        GetWindowRect(m_window, &r);
        // Refreshes the stored position, so the last one read remains available after the window
        // is gone.
        m_position = {int(r.left), int(r.top)};
    }
    return m_position;
}

void CWindowRoot::BringToFront()
{
    SetWindowPos(m_window, HWND_TOP, 0, 0, 0, 0, kNoMoveSize);
}

bool CWindowRoot::IsTransparent() const
{
    return m_window && !IsNotLayeredWindow(m_window);
}

void CWindowRoot::SetFocus(bool take)
{
    SetNativeFocus(m_window, take);
}

bool CWindowRoot::HasFocus() const
{
    return HasKeyboardFocus(m_window);
}

void CWindowRoot::SetOpacity(float opacity)
{
    if (std::isnan(opacity))
        return; // no opacity: kept, as every widget keeps its own
    // Clamping before the comparison means that 1.5 on an opaque window counts as no change and
    // sends no event.
    opacity = std::clamp(opacity, 0.0f, 1.0f);
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    if (m_window)
        SetLayeredOpacity(m_window, opacity);
    m_opacityChanged.Notify();
}

Core::C2DSize CWindowRoot::GetSize() const
{
    if (!m_window)
        return {};
    // The stored copy outlives the window: GetStoredSize still returns it when this method returns
    // (0, 0).
    m_size = GetWindowOuterSize(m_window);
    return m_size;
}

void CWindowRoot::SetSize(const Core::C2DSize& size)
{
    // GetSize overwrites m_size, so it has to run before the new size is stored.
    const Core::C2DSize current = m_window ? GetSize() : m_size;
    m_size = size;
    if (m_window && current != size)
        SetWindowSizeNoFrame(m_window, size);
}

Core::C2DSize CWindowRoot::GetSystemSize() const
{
    return m_window ? GetClientSize(m_window) : Core::C2DSize();
}

Core::C2DRectangle CWindowRoot::GetSystemBounds() const
{
    return GetClientBounds(m_window);
}

double CWindowRoot::GetScaleFactor() const
{
    return GetWindowScaleFactor(m_window);
}

void CWindowRoot::SendNativeEvent(INativeEvent& event)
{
    if (m_window)
        SendNativeMessage(m_window, event);
}

void CWindowRoot::DestroyNativeWindow()
{
    // DestroyWindow sends its messages before it returns. Afterwards m_window may be null, and a
    // listener may even have deleted the object.
    if (m_window)
        DestroyWindow(m_window);
}

void CWindowRoot::MakeTopMost()
{
    SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, kNoMoveSize);
}

void CWindowRoot::SetTitle(const char* title)
{
    m_title = title ? title : "";
    if (m_window)
        SetWindowTextUtf8(m_window, m_title.c_str());
}

const char* CWindowRoot::GetTitle()
{
    // The returned pointer refers to m_title, so it holds only until the title is next read or
    // set.
    if (m_window)
        m_title = GetWindowTextUtf8(m_window);
    return m_title.c_str();
}

void CWindowRoot::OnContentSizeChanged()
{
    if (m_content && m_window)
        SetWindowSize(m_window, m_content->GetSize());
}

// --- CWindowBase ---

CWindowBase::CWindowBase() : m_timers(*this) {}

CWindowBase::~CWindowBase()
{
    *m_alive = false;
    // The alive flag went false first, so a dispatch or modal loop further up the stack stops
    // without touching members.
    m_modalLoopRunning = false;
    if (m_modal)
        SetModal(false);
    // The handle is kept because ReleaseWindow clears m_window. The window is unbound before it is
    // destroyed, so its last messages do not reach this half-destroyed object and the destroyed
    // event is not sent on this path.
    HWND window = m_window;
    ReleaseWindow();
    DestroyWindowIfAny(window);
}

void CWindowBase::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    // Stored before the native change, so that the resulting WM_ENABLE finds the same value and
    // does not notify again.
    m_enabled = enabled;
    if (m_window) {
        // Applied later on the window's thread, also when the caller runs on it.
        m_invoker.InvokeAsync(Core::MakeCommand([this, enabled] {
                                  // Tested again when the command runs, since the window may have
                                  // gone after it was queued.
                                  if (m_window)
                                      EnableWindow(m_window, enabled);
                              }).release(),
                              true);
    }
    m_enableChanged.Notify();
}

int CWindowBase::GetShowCommand() const
{
    // A modal window activates even when m_showActivates is off, since it has to take the
    // keyboard.
    return m_showActivates || m_modal ? SW_SHOW : SW_SHOWNA;
}

void CWindowBase::SetVisible(bool visible)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (m_window) {
        // The show command is chosen when the queued command runs, so a SetModal made right after
        // SetVisible(true) still counts.
        m_invoker.InvokeAsync(Core::MakeCommand([this, visible] {
                                  if (m_window)
                                      ShowWindow(m_window, visible ? GetShowCommand() : SW_HIDE);
                              }).release(),
                              true);
    }
    m_visibleChanged.Notify();
}

void CWindowBase::UnlinkContent()
{
    if (!m_content)
        return;
    // The event is reached through m_content, so disconnecting must come before the pointer may be
    // cleared below.
    if (m_contentLinked) {
        m_content->GetSizeChangedEvent()->Disconnect(&m_resizeCommand);
        m_contentLinked = false;
    }
    // An adapter over the window itself ends with the window.
    if (m_window && m_content->GetNativeHandle() == m_window)
        m_content.Set(nullptr, 0);
}

void CWindowBase::SetContent(IWidget* content, int ownership)
{
    // The old content is disconnected while it surely exists; replacing it in m_content may end
    // its life, depending on the ownership.
    if (m_content && m_contentLinked) {
        m_content->GetSizeChangedEvent()->Disconnect(&m_resizeCommand);
        m_contentLinked = false;
    }
    m_content.Set(content, ownership);
    if (!content)
        return;
    if (m_window) {
        // The content moves under the window's own widget, unless it is that widget, which cannot
        // be its own parent.
        if (CWidgetBase* host = GetWidgetForWindow(m_window); host && host != content)
            content->Reparent(*host);
        OnContentSizeChanged();
    }
    // Content that stands for the window itself is not linked: its size is the window's size, and
    // resizing one from the other would go round in a circle.
    if (content->GetNativeHandle() == m_window)
        return;
    if (m_window) {
        content->GetSizeChangedEvent()->Connect(&m_resizeCommand);
        m_contentLinked = true;
    }
}

void CWindowBase::SetOwner(HWND owner)
{
    // For a top-level window this index sets the owner, not a parent.
    SetWindowLongPtrW(m_window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

void CWindowBase::EndModal()
{
    // Only clears the flag. When called from a message RunModal dispatched, the loop ends once
    // that handler returns.
    if (m_modalLoopRunning)
        m_modalLoopRunning = false;
}

void CWindowBase::SetModal(bool modal)
{
    if (modal == m_modal)
        return;
    m_modal = modal;
    // Disables or enables the owner only; waiting for the dialog to end is RunModal's work.
    if (HWND owner = m_window ? GetWindow(m_window, GW_OWNER) : nullptr)
        EnableWindow(owner, !modal);
}

// Escape and Enter on any window of a modal dialog, as dialogs take them on every desktop: the
// focused control would keep them (a skin's content takes every key). Escape closes a dialog that
// closes on Escape; Enter presses the default button unless the focused control wants the key.
bool CWindowBase::HandleDialogKey(const MSG& message)
{
    if (message.message != WM_KEYDOWN || !m_window ||
        (message.hwnd != m_window && !IsChild(m_window, message.hwnd)))
        return false;
    if (message.wParam == VK_ESCAPE && m_closeOnEscape) {
        // Set before the window is destroyed, because WM_DESTROY arrives inside the next call and
        // reads it. After that call the object may be deleted, so no member is touched.
        m_closedByUser = true;
        DestroyNativeWindow();
        return true;
    }
    constexpr LRESULT kWantAllKeys = 0x4, kButton = 0x2000;
    // Enter on the window itself is left to the WM_KEYDOWN case in PreHandleNativeEvent.
    if (message.wParam == VK_RETURN && m_defaultButton.GetDefaultButton() && message.hwnd != m_window) {
        const LRESULT code = SendMessageW(message.hwnd, WM_GETDLGCODE, message.wParam, 0);
        // A focused button answers with 0x2000, which shares a bit with the mask 0x2004, so it
        // gets Enter itself. An answer of 0 lets the default button be clicked.
        if (code & (kWantAllKeys | kButton))
            return false;
        m_defaultButton.GetDefaultButton()->Click();
        return true;
    }
    return false;
}

void CWindowBase::RunModal(bool disableOwner)
{
    HWND owner = m_window ? GetWindow(m_window, GW_OWNER) : nullptr;
    bool disabled = false;
    bool ownerWasEnabled = false;
    if (owner && disableOwner) {
        // Remembered so that an owner that was already disabled, for instance by SetModal(true),
        // stays disabled after the loop.
        ownerWasEnabled = IsWindowEnabled(owner) != 0;
        EnableWindow(owner, FALSE);
        disabled = true;
    }
    m_modalLoopRunning = true;
    // What the loop dispatches may delete this object; the owner is then still re-enabled.
    const std::shared_ptr<const bool> alive = m_alive;
    if (m_window) {
        while (m_modalLoopRunning) {
            MSG message{};
            // The inner loop empties the queue and the outer one sleeps until more arrives. Both
            // flags are read for each message, so a handler that ends the dialog leaves later
            // messages in the queue.
            while (m_window && m_modalLoopRunning && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                // WM_QUIT ends the loop and goes on to the loop outside, as under Windows.
                if (message.message == WM_QUIT) {
                    PostQuitMessage(int(message.wParam));
                    m_modalLoopRunning = false;
                    break;
                }
                if (HandleDialogKey(message)) {
                    // The key may have closed and deleted the window, and continuing would read
                    // members in the loop condition.
                    if (!*alive)
                        break;
                    continue;
                }
                TranslateMessage(&message);
                DispatchMessageW(&message);
                if (!*alive)
                    break;
            }
            // The inner loop also ends when the queue is merely empty, and only then may the code
            // wait. The alive flag is tested first because the other two are members.
            if (!*alive || !m_window || !m_modalLoopRunning)
                break;
            WaitMessage();
            if (!*alive || !m_window)
                break;
        }
    }
    if (*alive)
        m_modalLoopRunning = false;
    // Uses locals only, since the object may be gone by now. Win32::SetFocus is qualified because
    // the member of that name would be found first.
    if (disabled) {
        EnableWindow(owner, ownerWasEnabled);
        Win32::SetFocus(owner);
    }
}

void CWindowBase::CallDefaultProcedure(INativeEvent& event)
{
    CallPreviousProcedure(m_window, m_savedProcedure, event);
}

void CWindowBase::AttachToWindow(HWND window)
{
    CWidgetBase* widget = GetWidgetForWindow(window);
    if (!m_content && widget)
        SetContent(widget, 0);
    auto previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc)));
    SetWindowObjectOfWindow(window, this);
    // When the object is attached a second time, the previous procedure is WindowProc itself.
    // Saving it would make default handling call back into this class without end.
    if (previous != &WindowProc)
        m_savedProcedure = previous;
    m_window = window;
    m_invoker.AttachWindow(window);
}

void CWindowBase::ReleaseWindow()
{
    // Must run while m_window is still set, because it compares the content's handle with it.
    UnlinkContent();
    if (m_window && IsWindow(m_window)) {
        if (m_savedProcedure)
            SetWindowLongPtrW(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_savedProcedure));
        SetWindowObjectOfWindow(m_window, nullptr);
    }
    m_window = nullptr;
    m_invoker.AttachWindow(nullptr);
    m_invoker.DiscardPendingCommands();
}

LRESULT CWindowBase::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A high word of 1 with a zero lParam marks a command from an accelerator: wParam 0x00010064
    // carries command 0x64. A table that handles it ends the message here.
    if ((message == WM_COMMAND || message == WM_SYSCOMMAND) && lParam == 0 && HIWORD(wParam) == 1) {
        if (CAcceleratorTable* table = GetAcceleratorTable(); table && table->HandleAcceleratorCommand(LOWORD(wParam)))
            return 0;
    }
    if (CWindowBase* object = GetWindowObjectFromWindow(window)) {
        CWin32NativeEvent event(window, message, wParam, lParam);
        object->DispatchNativeEvent(event);
        // The event is a local, so its result can be read even if the dispatch deleted the object.
        return event.GetResult();
    }
    return CallWindowProcW(&DefWindowProcW, window, message, wParam, lParam);
}

void CWindowBase::DispatchNativeEvent(INativeEvent& event)
{
    Core::IEventProvider* notifyTarget = nullptr;
    const std::shared_ptr<const bool> alive = m_alive;
    // A false answer skips only the class stage; listeners are still notified below, as long as
    // the object lives.
    if (PreHandleNativeEvent(event, &notifyTarget) && *alive)
        HandleNativeEvent(event);
    if (*alive)
        NotifyNativeEvent(event, notifyTarget);
}

bool CWindowBase::PreHandleNativeEvent(INativeEvent& event, Core::IEventProvider** notifyTarget)
{
    switch (event.GetMessage()) {
    case WM_DESTROY:
        m_invoker.DetachWindow();
        break;
    case WM_MOVE:
        // Called for its side effect: it refreshes the stored position, as GetSize does for the
        // size under WM_SIZE.
        GetPosition();
        break;
    case WM_SIZE:
        GetSize();
        // Content that is the window itself already has the right size; setting the client size on
        // it would resize the window from its own WM_SIZE.
        if (m_content && m_content->GetNativeHandle() != m_window)
            m_content->SetSize(GetClientSize(m_window));
        break;
    case WM_ENABLE:
        // Differs when something other than SetEnabled changed the window, such as another
        // dialog's modal loop disabling its owner. The event is then sent after the class stage.
        if ((event.GetWParam() == 1) != m_enabled) {
            m_enabled = event.GetWParam() == 1;
            *notifyTarget = &m_enableChanged;
        }
        break;
    case WM_CLOSE:
        if (m_hideOnClose) {
            // The owner is enabled again before the window hides, so that Windows can activate it.
            // Returning false keeps the message from the default procedure, which would destroy
            // the window.
            EndModal();
            SetModal(false);
            SetVisible(false);
            event.SetResult(1);
            return false;
        }
        break;
    case WM_NCDESTROY:
        SetModal(false);
        if (m_content && m_contentLinked) {
            m_content->GetSizeChangedEvent()->Disconnect(&m_resizeCommand);
            m_contentLinked = false;
        }
        break;
    case WM_KEYDOWN: {
        const Keys::EVirtualKey key = CWin32KeyEvent(event).GetKeyCode();
        if (key == Keys::kEnter && m_defaultButton.GetDefaultButton()) {
            m_defaultButton.GetDefaultButton()->Click();
            return false;
        }
        if (key == Keys::kEscape && m_closeOnEscape) {
            m_closedByUser = true;
            DestroyNativeWindow();
            return false;
        }
        break;
    }
    case WM_SYSCOMMAND:
        // Windows uses the low four bits itself, so they are masked off: 0xF063 becomes 0xF060,
        // SC_CLOSE. Any other system command clears the flag.
        m_closedByUser = (event.GetWParam() & 0xFFF0) == SC_CLOSE;
        break;
    case WM_TIMER:
        m_timers.RunTimer(event.GetWParam());
        break;
    case kInvokerMessage:
        // GetThreadInvoker is virtual, so the message is taken here only while it still returns
        // this object's own invoker.
        if (GetThreadInvoker() == &m_invoker && RunInvokerMessage(m_invoker, event))
            return false;
        break;
    default:
        break;
    }
    return true;
}

void CWindowBase::HandleNativeEvent(INativeEvent& event)
{
    const UINT message = event.GetMessage();
    if (message == WM_NCDESTROY) {
        HWND window = event.GetWindowHandle();
        WNDPROC saved = m_savedProcedure;
        // Clears m_window, which CallDefaultProcedure relies on, so the last message goes to the
        // saved procedure directly through the copied handle.
        ReleaseWindow();
        event.SetResult(CallWindowProcW(saved ? saved : &DefWindowProcW, window, message, event.GetWParam(),
                                        event.GetLParam()));
        m_savedProcedure = nullptr;
        return;
    }
    // The default handling of WM_CLOSE destroys the window, and a listener may then delete the
    // object. The tests below look at the local message first, so no member is read in that case.
    CallDefaultProcedure(event);
    if (message == WM_DPICHANGED) {
        // Resizing below can itself bring another WM_DPICHANGED. The first and one nested inside
        // it are handled; a third level is ignored, which stops windows from bouncing between two
        // scales.
        if (m_dpiDepth >= 2)
            return;
        ++m_dpiDepth;
        // The size calls below send WM_SIZE, which overwrites m_size through GetSize. The kept
        // value sets the final size and is put back at the end, so rounding does not build up over
        // DPI changes.
        const Core::C2DSize kept = m_size;
        if (!NeedsChildDpiNotification()) {
            const auto* suggested = reinterpret_cast<const RECT*>(event.GetLParam());
            if (suggested)
                SetWindowPos(m_window, nullptr, int(suggested->left), int(suggested->top),
                             int(suggested->right - suggested->left), int(suggested->bottom - suggested->top),
                             SWP_NOZORDER | SWP_NOACTIVATE);
        }
        SetWindowSize(m_window, GetClientSizeForOuterSize(m_window, kept));
        --m_dpiDepth;
        m_size = kept;
    } else if (message == WM_GETDPISCALEDSIZE && IsDpiAware()) {
        const int dpi = int(event.GetWParam());
        const Core::C2DSize client = GetClientSizeForOuterSize(m_window, m_size);
        // Scales the client area from 96 DPI, then the frame for the new DPI is added: at 144 DPI
        // a width of 400 becomes 600, and 401 becomes 601.5, rounded to 602.
        RECT r{0, 0, RoundHalfAway(client.width * dpi / 96.0), RoundHalfAway(client.height * dpi / 96.0)};
        AdjustWindowRectForDpi(m_window, r, dpi);
        if (auto* size = reinterpret_cast<SIZE*>(event.GetLParam())) {
            size->cx = r.right - r.left;
            size->cy = r.bottom - r.top;
        }
        // A nonzero result tells Windows to use the size written above instead of its own linear
        // scaling.
        event.SetResult(1);
    }
}

void CWindowBase::NotifyNativeEvent(INativeEvent& event, Core::IEventProvider* notifyTarget)
{
    const std::shared_ptr<const bool> alive = m_alive;
    if (auto* notify = dynamic_cast<Core::INotify*>(notifyTarget))
        notify->Notify();
    if (!*alive)
        return;
    switch (event.GetMessage()) {
    case WM_CREATE:
        m_timers.RearmTimers();
        m_created.Notify();
        break;
    case WM_DESTROY:
        // Closed-by-user goes before destroyed, and either listener may delete the object, hence a
        // test after each. The flag is reset last, so a window created later starts without it.
        if (m_closedByUser)
            m_closedByUserEvent.Notify();
        if (!*alive)
            return;
        m_destroyed.Notify();
        if (!*alive)
            return;
        m_closedByUser = false;
        break;
    case WM_MOVE:
        m_move.Notify();
        break;
    case WM_SIZE:
        m_sizeChanged.Notify();
        break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        m_focusChanged.Notify();
        break;
    case WM_CLOSE:
        // If the window really closed, WM_DESTROY came inside the class stage and has already read
        // the flag. If the close was refused, this keeps a later destruction from counting as the
        // user's.
        if (event.GetResult() == 0)
            m_closedByUser = false;
        break;
    default:
        break;
    }
    // Goes last, after the specific event. The wrapper is a temporary, so listeners must not keep
    // a reference to it after the call.
    if (*alive)
        m_anyEvent.Notify(Private::CEvent(event));
}

} // namespace Orlo::GUI
