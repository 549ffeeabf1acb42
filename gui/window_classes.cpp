/*
 * Creates the framework's top-level native windows and turns their messages into calls on an
 * events target and a keyboard target. The creation helpers choose styles and a class suffix and
 * meet in CreateWithClass, which registers the class and passes the object to CreateWindowExA.
 * ClassWindowProc picks the object up again in WM_CREATE, applies its stored state, attaches it
 * and dispatches the message, so the events target can still refuse the window before it is shown.
 * Keys the keyboard target declines can go on to the owner window, while a pressed Tab moves the
 * focus.
 */
#include "gui/window_classes.h"

#include "gui/light_widget.h"
#include "gui/native_events.h"
#include "gui/widget.h"

namespace Orlo::GUI {

using namespace Win32;

CWindow::CWindow() : m_eventsHandler(*this), m_keyboardTarget(*this) {}

// --- Creation ---

bool CWindow::CreateWithClass(HWND owner, const char* suffix, UINT classStyle, int brushColor, DWORD style,
                              DWORD exStyle)
{
    m_closedByUser = false;
    // The old window goes before the checks below, so a refused or failed creation leaves the
    // object without it.
    if (m_window)
        DestroyNativeWindow();
    if (owner && IsNullWindow(owner))
        return false; // nothing shows over a window the user never sees
    // An owner of this class is dropped rather than refused: the new window is created without an
    // owner.
    if (owner && IsMessageClassWindow(owner))
        owner = nullptr;
    const std::string className = MakeWindowClassName(suffix);
    WNDCLASSEXA description{};
    description.cbSize = 80;
    description.style = classStyle;
    description.lpfnWndProc = &ClassWindowProc;
    description.hbrBackground = GetSysColorBrush(brushColor);
    description.lpszClassName = className.c_str();
    // Later registrations of a name fail and the result is ignored, so the first one fixes style
    // and brush. Each combination of the two therefore needs its own suffix.
    RegisterWindowClass(description); // registered once per module and name
    if (!m_enabled)
        style |= WS_DISABLED;
    // ClassWindowProc casts the creation parameter back to CWindowBase, so exactly that base
    // pointer must be passed; its address may differ from this. WM_CREATE runs inside the call,
    // and an answer of -1 there makes it return null.
    HWND window = CreateWindowExA(exStyle, className.c_str(), nullptr, style, 0, 0, m_size.width, m_size.height, owner,
                                  nullptr, nullptr, static_cast<CWindowBase*>(this));
    return window != nullptr;
}

bool CWindow::CreateDialogWindow(HWND owner, DWORD extraStyle)
{
    return CreateWithClass(owner, "_Orlo_GUI_DialogWindowClass64_", 0, COLOR_BTNFACE,
                           extraStyle | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW, 0);
}

bool CWindow::CreateFrameWindow(HWND owner, DWORD extraStyle, DWORD exStyle)
{
    return CreateWithClass(owner, "_Orlo_GUI_FrameWindowClass_", 0, COLOR_WINDOW,
                           extraStyle | WS_CLIPCHILDREN | WS_OVERLAPPEDWINDOW, exStyle);
}

bool CWindow::CreateToolFrameWindow(HWND owner)
{
    return CreateFrameWindow(owner, 0, WS_EX_TOOLWINDOW);
}

// Builds the style from the flags. For example, 0x21 (close and title bar) gives WS_CLIPCHILDREN |
// WS_BORDER and the closable class, while 0 adds WS_POPUP and takes the NoClose class.
bool CWindow::CreateGenericWindow(HWND owner, uint32_t flags)
{
    using G = CGenericWindow;
    // The minimize and maximize boxes need WS_SYSMENU beside them, so either flag brings it in
    // even without kEnableSysMenu.
    DWORD style = (flags & G::kEnableMaximize) ? WS_CLIPCHILDREN | WS_SYSMENU | WS_MAXIMIZEBOX : WS_CLIPCHILDREN;
    if (flags & G::kEnableMinimize)
        style |= WS_SYSMENU | WS_MINIMIZEBOX;
    if (!(flags & G::kBorderless))
        style |= WS_BORDER;
    if (flags & G::kEnableSysMenu)
        style |= WS_SYSMENU;
    if (!(flags & G::kEnableTitlebar))
        style |= WS_POPUP;
    if (flags & G::kEnableResize)
        style |= WS_THICKFRAME;
    // CS_NOCLOSE belongs to the window class, not to a single window, hence two class names.
    const bool close = (flags & G::kEnableClose) != 0;
    return CreateWithClass(owner, close ? "_Orlo_GUI_GenericWindowClass_" : "_Orlo_GUI_GenericWindowClass_NoClose",
                           close ? 0 : CS_NOCLOSE, COLOR_BTNFACE, style,
                           (flags & G::kFloating) ? WS_EX_TOOLWINDOW : 0);
}

bool CWindow::CreateIn(IWindow& parent)
{
    return Create(parent.GetNativeHandle());
}

bool CWindow::CreateIn(IWidget& parent)
{
    return Create(parent.GetParentWindow());
}

bool CWindow::CreateIn(ILightWidget& parent)
{
    // Owned by the top-level window the light widget is shown in; not before it is hosted.
    const HWND host = parent.GetParentWindow();
    const HWND owner = host ? GetTopLevelWindow(host) : nullptr;
    return owner && Create(owner);
}

LRESULT CWindow::ClassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // Takes effect only while WM_NCCREATE is handled; the message then goes on to
        // DefWindowProcW, whose answer lets creation continue.
        EnableWindowNonClientDpiScaling(window);
    } else if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        if (auto* object = create ? static_cast<CWindowBase*>(create->lpCreateParams) : nullptr) {
            // Position, title and opacity are set before the object is attached and before the
            // window is shown, so it first appears in its final state.
            SetWindowScreenPosition(window, object->GetPosition());
            SetWindowTextUtf8(window, object->GetTitle());
            SetLayeredOpacity(window, object->GetOpacity());
            object->AttachToWindow(window);
            CWin32NativeEvent event(window, message, wParam, lParam);
            object->DispatchNativeEvent(event);
            // A result of -1 makes the system destroy the window, so it must not be shown first.
            if (event.GetResult() != -1 && object->IsVisible())
                ShowWindow(window, object->GetShowCommand());
            return event.GetResult();
        }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// --- The class stage ---

void CWindow::HandleNativeEvent(INativeEvent& event)
{
    const UINT message = event.GetMessage();
    switch (message) {
    case WM_CREATE:
        // OnOpen decides whether the window may exist: false becomes -1, which fails the creation.
        if (GetEventsTarget()->OnOpen(CWin32OpenEvent(event))) {
            event.SetResult(0);
            m_defaultButton.SetDefaultButton(m_defaultButton.GetDefaultButton());
        } else {
            event.SetResult(-1);
        }
        return;
    case WM_DESTROY:
        GetEventsTarget()->OnClose(Private::CEvent(event));
        return;
    case WM_MOVE:
        GetPosition();
        GetEventsTarget()->OnMove(CWin32PositionEvent(event));
        return;
    case WM_SIZE:
        GetSize();
        GetEventsTarget()->OnSize(CWin32SizeEvent(event));
        return;
    case WM_SETFOCUS:
        GetKeyboardTarget()->OnFocusGained(Private::CEvent(event));
        return;
    case WM_KILLFOCUS:
        GetKeyboardTarget()->OnFocusLost(Private::CEvent(event));
        return;
    case WM_ENABLE:
        GetEventsTarget()->OnEnable(CWin32EnableEvent(event));
        return;
    case WM_GETDLGCODE:
        // With its own default target the window keeps the base answer. A replaced target asks for
        // all keys, so that dialog handling does not take them first.
        if (GetKeyboardTarget() == &m_keyboardTarget)
            CWindowBase::HandleNativeEvent(event);
        else
            event.SetResult(4); // DLGC_WANTALLKEYS
        return;
    case WM_KEYDOWN:
    case WM_CHAR: {
        CWin32KeyEvent key(event);
        IKeyboardTarget* target = GetKeyboardTarget();
        // Tab is taken before the target is asked, so WantsKey never sees its WM_KEYDOWN.
        if (key.GetKeyCode() == Keys::kTab && message == WM_KEYDOWN) {
            MoveFocusToNextTabStop();
            return;
        }
        if (target->WantsKey(key)) {
            target->OnKeyDown(key);
            return;
        }
        HWND owner = m_window ? GetWindow(m_window, GW_OWNER) : nullptr;
        // Before a declined key goes to the owner, it is translated to see whether the target
        // wants the character instead. If so, nothing is forwarded, because the WM_CHAR for it
        // arrives as a message of its own. A declined WM_CHAR goes to the base class, not to the
        // owner.
        if (message == WM_KEYDOWN && owner) {
            char16_t characters[4] = {};
            if (TranslateKeyToUnicode(event.GetWParam(), event.GetLParam(), characters, 4) > 0) {
                CWin32NativeEvent character(m_window, WM_CHAR, WPARAM(characters[0]), event.GetLParam());
                if (target->WantsKey(CWin32KeyEvent(character)))
                    return;
            }
            PostMessageW(owner, message, event.GetWParam(), event.GetLParam());
            return;
        }
        CWindowBase::HandleNativeEvent(event);
        return;
    }
    case WM_KEYUP: {
        CWin32KeyEvent key(event);
        if (GetKeyboardTarget()->WantsKey(key)) {
            GetKeyboardTarget()->OnKeyUp(key);
            return;
        }
        if (HWND owner = m_window ? GetWindow(m_window, GW_OWNER) : nullptr) {
            PostMessageW(owner, WM_KEYUP, event.GetWParam(), event.GetLParam());
            return;
        }
        CWindowBase::HandleNativeEvent(event);
        return;
    }
    case 0x0312: // WM_HOTKEY
        GetKeyboardTarget()->OnHotKey(CWin32HotKeyEvent(event));
        return;
    default:
        // Without a native handle only WM_NCDESTROY still reaches the base class; other messages
        // handled here are dropped.
        if (m_window || message == WM_NCDESTROY)
            CWindowBase::HandleNativeEvent(event);
        return;
    }
}

// Plain Tab walks towards the front of the Z-order and Shift+Tab towards the back. With siblings
// A, B, C from front to back, Tab on C tries B, and Tab on A wraps to C. Without a focused window
// nothing happens.
void CWindow::MoveFocusToNextTabStop()
{
    // The mask tests the pressed state and leaves out the low toggle bit: a value of 1 counts as
    // not pressed.
    const bool shift = (GetKeyState(VK_LSHIFT) & 0xFF80) || (GetKeyState(VK_RSHIFT) & 0xFF80) ||
                       (GetKeyState(VK_SHIFT) & 0xFF80);
    const UINT step = shift ? GW_HWNDNEXT : GW_HWNDPREV;
    const UINT wrap = shift ? GW_HWNDFIRST : GW_HWNDLAST;
    HWND focus = GetFocus();
    HWND start = nullptr;
    // When the window itself has the focus, the search enters its children at the frontmost one.
    if (focus == m_window) {
        start = GetWindow(m_window, GW_CHILD);
    } else if (focus) {
        start = GetWindow(focus, step);
        if (!start)
            start = GetWindow(focus, wrap);
    }
    HWND candidate = start;
    while (candidate) {
        if (IsWindowEnabled(candidate) && IsTabStopWindow(candidate))
            break;
        HWND next = GetWindow(candidate, step);
        candidate = next ? next : GetWindow(candidate, wrap);
        // Back at the start after a full round; without this check the loop would not end when no
        // sibling qualifies.
        if (candidate == start)
            break;
    }
    if (candidate)
        Win32::SetFocus(candidate);
}

} // namespace Orlo::GUI
