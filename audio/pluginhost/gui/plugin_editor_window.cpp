/*
 * Hosts a plug-in's editor in a frame window, with the native window's life driving the editor's.
 * SetEditor stores the editor and creates the window, whose OnOpen opens the editor in it, fits
 * the size and starts the idle timer; OnClose undoes this. Size changes reach ResizeToEditor
 * directly on the window's thread and through a posted message from other threads. The scope
 * callbacks hide the window, show it again or close it.
 */
#include "audio/pluginhost/gui/plugin_editor_window.h"

#include <cstdint>
#include <utility>

#include "datamodel/editor_timer.h"
#include "datamodel/object_info.h"
#include "gui/gui_events.h"
#include "win32/window.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::PluginHost {

namespace {

// Posted to the window when the editor's size changed on another thread.
constexpr Win32::UINT kEditorResizeMessage = Win32::WM_APP + 0x155;

// The native window of an owner: a window or a widget.
Win32::HWND NativeHandleOf(GUI::ISystemObject* owner)
{
    if (auto* window = dynamic_cast<GUI::IWindow*>(owner))
        return window->GetNativeHandle();
    if (auto* widget = dynamic_cast<GUI::IWidget*>(owner))
        return widget->GetNativeHandle();
    return nullptr;
}

} // namespace

// The qualified call takes the frame's own target; the virtual one would answer this very object,
// and the chain would lead back to itself.
CPluginEditorWindow::CWindowEvents::CWindowEvents(CPluginEditorWindow& window)
    : GUI::CWidgetEventsTarget(*window.CFrameWindow::GetEventsTarget()), m_window(window)
{
}

bool CPluginEditorWindow::CWindowEvents::OnOpen(const GUI::IWindowCreateEvent&)
{
    bool opened = false;
    if (Plugin::IPluginEditor* editor = m_window.m_editor) {
        // On X11 the editor is given the X window id; elsewhere the window's own handle.
        Win32::HWND window = m_window.GetNativeHandle();
        const uint32_t id = Win32::GetNativeWindowId(window);
        // The id travels as the pointer's value, not as an address to read from: id 0x2a becomes
        // the pointer 0x2a. With id zero the window handle itself is passed.
        void* parent = id != 0 ? reinterpret_cast<void*>(uintptr_t(id)) : static_cast<void*>(window);
        opened = editor->Open(parent);
        if (opened)
            m_window.ResizeToEditor();
    }
    if (!m_window.m_idleCommand)
        m_window.m_idleCommand = DataModel::AddTimerCommand(*m_window.GetTimerProvider(), kIdlePeriodMs,
                                                            &m_window, &CPluginEditorWindow::OnIdle);
    m_window.m_postTarget = m_window.GetNativeHandle();
    return opened;
}

void CPluginEditorWindow::CWindowEvents::OnClose(const GUI::IEvent& event)
{
    // Cleared first, so that size changes raised on other threads while the editor closes find no
    // window to post to.
    m_window.m_postTarget = nullptr;
    if (m_window.m_editor)
        m_window.m_editor->Close();
    if (m_window.m_idleCommand) {
        // Removal deletes the command, so the pointer is cleared at once and the destructor does
        // not remove it again.
        m_window.GetTimerProvider()->RemoveTimer(m_window.m_idleCommand, true);
        m_window.m_idleCommand = nullptr;
    }
    GUI::CWidgetEventsTarget::OnClose(event);
}

CPluginEditorWindow::CWindowKeyEvents::CWindowKeyEvents(CPluginEditorWindow& window,
                                                        GUI::ISystemObject* owner)
    : GUI::CKeyboardTarget(window.CFrameWindow::GetKeyboardTarget()), m_window(window), m_owner(owner)
{
}

void CPluginEditorWindow::CWindowKeyEvents::Forward(const GUI::IKeyEvent& event, int& depth, bool down)
{
    GUI::INativeEvent* native = event.GetNativeEvent();
    if (!m_owner || !native) {
        if (down)
            GUI::CKeyboardTarget::OnKeyDown(event);
        else
            GUI::CKeyboardTarget::OnKeyUp(event);
        return;
    }
    // An owner that sends the key back is answered once more at most.
    if (depth >= 2)
        return;
    // depth is the caller's counter for downs or for ups, so a key-up arriving while a key-down is
    // being sent is still forwarded. The first send runs at 1, an echo from the owner at 2, and
    // the next echo is dropped.
    ++depth;
    m_owner->SendNativeEvent(*native);
    --depth;
}

bool CPluginEditorWindow::CWindowKeyEvents::WantsKey(const GUI::IKeyEvent& event)
{
    return m_owner != nullptr || GUI::CKeyboardTarget::WantsKey(event);
}

void CPluginEditorWindow::CWindowKeyEvents::OnKeyDown(const GUI::IKeyEvent& event)
{
    Forward(event, m_downDepth, true);
}

void CPluginEditorWindow::CWindowKeyEvents::OnKeyUp(const GUI::IKeyEvent& event)
{
    Forward(event, m_upDepth, false);
}

CPluginEditorWindow::CPluginEditorWindow(GUI::ISystemObject* owner) : m_keyEvents(*this, owner) {}

CPluginEditorWindow::CPluginEditorWindow(GUI::ISystemObject* owner, Core::CScope* scope)
    : Core::CScopeMember(scope), m_keyEvents(*this, owner)
{
}

void CPluginEditorWindow::SetVisible(bool visible)
{
    // While the scope is stopped a show is just remembered; a hide cancels a remembered show and
    // goes on to hide the window.
    if (!IsScopeRunning()) {
        m_showOnResume = visible;
        if (visible)
            return;
    }
    GUI::CFrameWindow::SetVisible(visible);
}

void CPluginEditorWindow::OnScopeSuspend()
{
    // A stopped skin's hosted editor stays neither visible nor editable behind its failure box.
    m_showOnResume = IsCreated() && IsVisible();
    // The base method is called because this class's SetVisible, with the scope stopped, would
    // overwrite m_showOnResume with false.
    if (IsVisible())
        GUI::CFrameWindow::SetVisible(false);
}

void CPluginEditorWindow::OnScopeResume()
{
    if (std::exchange(m_showOnResume, false) && IsCreated())
        GUI::CFrameWindow::SetVisible(true);
}

void CPluginEditorWindow::OnScopeEnd()
{
    // The editor closes and is forgotten: the plug-in may go before the window does.
    m_showOnResume = false;
    Detach();
    // Needed for a window open without an editor, as Detach returns early then.
    if (IsCreated())
        DestroyNativeWindow();
}

CPluginEditorWindow::~CPluginEditorWindow()
{
    // The editor can outlive this window, so it must drop its pointer to m_sizeCommand before that
    // member goes.
    if (m_editor && m_editor->GetSizeChangedEvent())
        m_editor->GetSizeChangedEvent()->Disconnect(&m_sizeCommand);
    m_postTarget = nullptr;
    // Done here and not left to the base classes, since closing goes through m_windowEvents, and
    // members are gone by the time base destructors run. OnClose closes the editor; without a
    // window it is closed directly.
    if (m_window)
        DestroyNativeWindow();
    else if (m_editor)
        m_editor->Close();
    if (m_idleCommand)
        GetTimerProvider()->RemoveTimer(m_idleCommand, true);
}

bool CPluginEditorWindow::Create(Win32::HWND owner)
{
    return CreateGenericWindow(
        owner, GUI::CGenericWindow::kEnableClose | GUI::CGenericWindow::kEnableMinimize |
                   GUI::CGenericWindow::kEnableSysMenu | GUI::CGenericWindow::kEnableTitlebar);
}

void CPluginEditorWindow::Detach()
{
    if (!m_editor)
        return;
    if (m_editor->GetSizeChangedEvent())
        m_editor->GetSizeChangedEvent()->Disconnect(&m_sizeCommand);
    if (m_window)
        DestroyNativeWindow(); // closes the editor
    else
        m_editor->Close();
    // Cleared last, because OnClose reads it to close the editor.
    m_editor = nullptr;
}

void CPluginEditorWindow::SetTitlePrefix(const char* prefix)
{
    if (m_titlePrefix == (prefix ? prefix : ""))
        return;
    m_titlePrefix = prefix ? prefix : "";
    UpdateTitle();
}

void CPluginEditorWindow::UpdateTitle()
{
    Core::CCharString title = m_titlePrefix;
    title.Append(m_pluginName);
    SetTitle(title.GetString());
}

void CPluginEditorWindow::AttachEditor(Plugin::IPluginEditor* editor, const DataModel::IConstObjectInfo* name,
                                       GUI::ISystemObject* owner, bool autoScale)
{
    Detach();
    if (owner && !owner->IsCreated())
        return;
    SetEditor(editor, name, NativeHandleOf(owner), autoScale);
}

bool CPluginEditorWindow::SetEditor(Plugin::IPluginEditor* editor, const DataModel::IConstObjectInfo* name,
                                    Win32::HWND ownerWindow, bool)
{
    // Auto-scaling asks the system to scale a DPI-unaware editor; X11 has no such mode, so the
    // flag changes nothing here.
    Detach();
    // Set before Create, since OnOpen reads it while the native window is being made.
    m_editor = editor;
    if (!editor)
        return false;
    const bool visible = IsVisible();
    SetVisible(false);
    // Connected before the window exists, so a size the editor sets while it opens is followed
    // too.
    if (editor->GetSizeChangedEvent())
        editor->GetSizeChangedEvent()->AddListener(&m_sizeCommand);
    SetTitle("Loading...");
    const bool created = Create(ownerWindow);
    m_pluginName = name && name->GetName() ? name->GetName() : "Plug-In";
    UpdateTitle();
    SetVisible(visible);
    return created;
}

void CPluginEditorWindow::ResizeToEditor()
{
    if (!m_window || !m_editor)
        return;
    const Core::C2DSize wanted = m_editor->GetSize();
    Win32::RECT client{};
    Win32::RECT outer{};
    if (!Win32::GetClientRect(m_window, &client) || !Win32::GetWindowRect(m_window, &outer))
        return;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width == wanted.width && height == wanted.height)
        return;
    // The frame's share is outer minus client, and it is added to the wanted size: a 400 by 300
    // client in a 410 by 335 window with an editor of 600 by 450 gives 610 by 485. SWP_NOMOVE
    // makes the two zeros ignored.
    Win32::SetWindowPos(m_window, nullptr, 0, 0, (outer.right - outer.left) + wanted.width - width,
                        (outer.bottom - outer.top) + wanted.height - height,
                        Win32::SWP_NOMOVE | Win32::SWP_NOZORDER | Win32::SWP_NOACTIVATE);
}

void CPluginEditorWindow::OnEditorSizeChanged()
{
    if (GetThreadInvoker()->IsInvokerThread()) {
        ResizeToEditor();
        return;
    }
    // Another thread: the window is resized on its own thread, once per burst of changes.
    Win32::HWND target = m_postTarget.load();
    if (target && !m_resizePending.exchange(true))
        Win32::PostMessageW(target, kEditorResizeMessage, 0, 0);
}

void CPluginEditorWindow::OnIdle()
{
    if (m_editor)
        m_editor->Idle();
}

void CPluginEditorWindow::HandleNativeEvent(GUI::INativeEvent& event)
{
    switch (event.GetMessage()) {
    case kEditorResizeMessage:
        // Cleared before resizing, so a change that arrives during the resize posts a new message
        // instead of being lost.
        m_resizePending = false;
        ResizeToEditor();
        event.SetResult(0);
        return;
    case Win32::WM_DPICHANGED: {
        // The frame takes the suggested rectangle; the editor keeps its own pixel size.
        CFrameWindow::HandleNativeEvent(event);
        // A DPI change caused by the SetWindowPos below comes back here at depth 1 and is left to
        // the frame alone; a WM_MOVE in that time does not resize either.
        if (m_dpiGuard >= 1 || !m_window)
            return;
        ++m_dpiGuard;
        if (const auto* suggested = reinterpret_cast<const Win32::RECT*>(event.GetLParam()))
            Win32::SetWindowPos(m_window, nullptr, suggested->left, suggested->top, 0, 0,
                                Win32::SWP_NOSIZE | Win32::SWP_NOZORDER | Win32::SWP_NOACTIVATE);
        ResizeToEditor();
        --m_dpiGuard;
        return;
    }
    case Win32::WM_MOVE:
        if (m_dpiGuard == 0)
            ResizeToEditor();
        break;
    default:
        break;
    }
    CFrameWindow::HandleNativeEvent(event);
}

} // namespace Orlo::Audio::PluginHost
