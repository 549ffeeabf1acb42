/*
 * Looks up the widget attached to a window handle and, if there is none, allocates an adapter that
 * attaches itself and joins the registry. Each adapter also owns a hidden window; commands posted
 * to it arrive as kInvokerMessage with the command in wParam and run on the thread that handles
 * its messages. Walking children with wrapAll uses the same lookup, so iteration can create
 * adapters.
 */
#include "gui/widget_adapter.h"

#include <new>
#include <vector>

namespace Orlo::GUI {

using namespace Win32;

// --- CWin32ThreadInvoker ---

CWin32ThreadInvoker::CWin32ThreadInvoker(HWND owner)
{
    SetOwner(owner);
}

CWin32ThreadInvoker::~CWin32ThreadInvoker()
{
    DestroyHiddenWindow();
}

void CWin32ThreadInvoker::SetOwner(HWND owner)
{
    // An existing window keeps its owner and the calls waiting in it; only null ends it.
    if (owner && GetWindow())
        return;
    DestroyHiddenWindow();
    if (!owner)
        return;
    static const std::string className = MakeWindowClassName("_Orlo_GUI_ThreadInvokerWindow64_");
    WNDCLASSEXA description{};
    description.cbSize = 80;
    description.lpfnWndProc = &HiddenWindowProc;
    description.lpszClassName = className.c_str();
    RegisterWindowClass(description); // a second registration fails and keeps the first
    HWND window = CreateWindowExA(0, className.c_str(), nullptr, WS_DISABLED, 0, 0, 0, 0, owner, nullptr, nullptr,
                                  this);
    AttachWindow(window);
}

void CWin32ThreadInvoker::DestroyHiddenWindow()
{
    HWND window = GetWindow();
    AttachWindow(nullptr);
    DiscardPendingCommands();
    if (window) {
        // DestroyWindow still sends messages to HiddenWindowProc; with the user data zeroed they
        // find no invoker and get default handling.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

LRESULT CWin32ThreadInvoker::HiddenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        // Keeps the pointer passed to CreateWindowExA, then goes on to DefWindowProcW, whose
        // nonzero result lets the creation continue.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == kInvokerMessage) {
        auto* invoker = reinterpret_cast<CWin32ThreadInvoker*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (invoker &&
            invoker->RunPostedCommand(reinterpret_cast<CWin32ThreadInvokerBase::CPostedCommand*>(wParam), lParam))
            return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// --- CObjectAdapterRegistry ---

CObjectAdapterRegistry& GetObjectAdapterRegistry()
{
    static CObjectAdapterRegistry registry;
    return registry;
}

// --- CWidgetAdapter ---

CWidgetAdapter::CWidgetAdapter(HWND window) : m_adapterInvoker(window)
{
    AttachToWindow(window);
    GetObjectAdapterRegistry().Add(this);
}

CWidgetAdapter::~CWidgetAdapter()
{
    if (GetNativeHandle())
        GetObjectAdapterRegistry().Remove(this);
    m_adapterInvoker.SetOwner(nullptr);
}

void CWidgetAdapter::Detach()
{
    DetachFromWindow();
    m_adapterInvoker.SetOwner(nullptr);
}

void CWidgetAdapter::ProcessNativeEvent(INativeEvent& event)
{
    ++m_depth;
    CWidgetBase::ProcessNativeEvent(event);
    if (event.GetMessage() == WM_NCDESTROY)
        m_destroyed = true;
    --m_depth;
    // Handlers can nest: if one at depth 1 destroys the window, WM_NCDESTROY runs at depth 2, sets
    // the flag and returns to depth 1 without deleting. The outer call then reaches 0 and deletes,
    // so no member may be touched after this block.
    if (m_destroyed && m_depth == 0) {
        GetObjectAdapterRegistry().Remove(this);
        delete this;
    }
}

CWidgetBase* GetWidgetForWindow(HWND window)
{
    if (!window || !IsWindow(window))
        return nullptr;
    if (CWidgetBase* widget = GetWidgetFromWindow(window))
        return widget;
    return new (std::nothrow) CWidgetAdapter(window);
}

// --- CWidgetIterator ---

void CWidgetIterator::First()
{
    m_current = nullptr;
    HWND child = Win32::GetWindow(m_parent.GetNativeHandle(), GW_CHILD);
    if (!child)
        return;
    // GW_CHILD gives the topmost child, so the walk jumps to the last sibling and climbs with
    // GW_HWNDPREV.
    WalkFrom(Win32::GetWindow(child, GW_HWNDLAST));
}

void CWidgetIterator::Next()
{
    if (!m_current)
        return;
    HWND window = m_current->GetNativeHandle();
    m_current = nullptr;
    // A null handle, from a lost window or past the top sibling, leaves m_current null in both
    // modes, which IsDone reports as the end.
    WalkFrom(window ? Win32::GetWindow(window, GW_HWNDPREV) : nullptr);
}

void CWidgetIterator::WalkFrom(HWND window)
{
    if (m_wrapAll) {
        m_current = GetWidgetForWindow(window);
        return;
    }
    for (; window && IsWindow(window); window = Win32::GetWindow(window, GW_HWNDPREV)) {
        if (CWidgetBase* widget = GetWidgetFromWindow(window)) {
            m_current = widget;
            return;
        }
    }
    m_current = nullptr;
}

} // namespace Orlo::GUI
