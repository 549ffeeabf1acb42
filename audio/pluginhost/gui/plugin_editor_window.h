#pragma once

#include <atomic>

#include "audio/pluginhost/hosted_plugin.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/scope_tree.h"
#include "datamodel/editor_timer.h"
#include "gui/target_chains.h"
#include "gui/window_classes.h"

namespace Orlo::DataModel {
class IConstObjectInfo;
} // namespace Orlo::DataModel

namespace Orlo::Audio::PluginHost {

// The top-level window that shows a hosted plug-in's editor: the editor opens in it when its
// native window is created (on X11 it gets the window's X id), is idled every 50 ms, and the
// client area follows the editor's size. A size the plug-in sets on another thread is carried to
// the window's thread by a posted message. Keys pressed in the window go on to the owner, so its
// shortcuts keep working. The title is a prefix and the plug-in's name, "Loading..." while the
// window is being made. Window thread only, except the editor's size event.
// A member of the scope of what opened it (the building scope unless one is given): while that
// scope is stopped (a retired item, a stopped skin) the window is hidden and shows only when it
// runs again, if it was shown or asked to show meanwhile; its end closes the editor.
class CPluginEditorWindow : public GUI::CFrameWindow, public Core::CScopeMember
{
public:
    static constexpr int kIdlePeriodMs = DataModel::kEditorRefreshPeriodMs;

    // owner: gets the key presses and, through AttachEditor, owns the window; may be null.
    explicit CPluginEditorWindow(GUI::ISystemObject* owner = nullptr);
    CPluginEditorWindow(GUI::ISystemObject* owner, Core::CScope* scope);
    ~CPluginEditorWindow() override;

    // Hidden while its scope is stopped: a show then waits for the scope to run.
    void SetVisible(bool visible) override;

    void SetTitlePrefix(const char* prefix);
    // Detaches the current editor; with an owner that has a native window (or none given) shows
    // the editor; a null editor only detaches.
    void AttachEditor(Plugin::IPluginEditor* editor, const DataModel::IConstObjectInfo* name,
                      GUI::ISystemObject* owner, bool autoScale);
    // True when the window was created with the editor open in it.
    bool SetEditor(Plugin::IPluginEditor* editor, const DataModel::IConstObjectInfo* name,
                   Win32::HWND ownerWindow, bool autoScale);
    Plugin::IPluginEditor* GetEditor() const { return m_editor; }
    // Sizes the client area to the editor's size, without moving the window.
    void ResizeToEditor();

    // CWindow: a top-level window with caption, system menu, minimise and close boxes and a fixed
    // border.
    bool Create(Win32::HWND owner) override;
    GUI::IWidgetEventsTarget* GetEventsTarget() override { return &m_windowEvents; }
    GUI::IKeyboardTarget* GetKeyboardTarget() override { return &m_keyEvents; }
    void HandleNativeEvent(GUI::INativeEvent& event) override;

private:
    class CWindowEvents final : public GUI::CWidgetEventsTarget
    {
    public:
        explicit CWindowEvents(CPluginEditorWindow& window);
        bool OnOpen(const GUI::IWindowCreateEvent& event) override;
        void OnClose(const GUI::IEvent& event) override;

    private:
        CPluginEditorWindow& m_window;
    };

    class CWindowKeyEvents final : public GUI::CKeyboardTarget
    {
    public:
        CWindowKeyEvents(CPluginEditorWindow& window, GUI::ISystemObject* owner);
        void OnKeyDown(const GUI::IKeyEvent& event) override;
        void OnKeyUp(const GUI::IKeyEvent& event) override;
        // With an owner every key is taken, to go on to it.
        bool WantsKey(const GUI::IKeyEvent& event) override;

    private:
        void Forward(const GUI::IKeyEvent& event, int& depth, bool down);

        CPluginEditorWindow& m_window;
        GUI::ISystemObject* m_owner;
        int m_downDepth = 0;
        int m_upDepth = 0;
    };

    void OnScopeSuspend() override;
    void OnScopeResume() override;
    void OnScopeEnd() override;
    void Detach();
    void UpdateTitle();
    // The editor's size event, on whatever thread the plug-in raised it.
    void OnEditorSizeChanged();
    void OnIdle();

    Plugin::IPluginEditor* m_editor = nullptr;
    Core::TCommand<CPluginEditorWindow> m_sizeCommand{this, &CPluginEditorWindow::OnEditorSizeChanged};
    // The idle command while the window is open; the timer provider deletes it on removal.
    Core::ICommand* m_idleCommand = nullptr;
    // Depth of the DPI-change handling.
    int m_dpiGuard = 0;
    CWindowEvents m_windowEvents{*this};
    CWindowKeyEvents m_keyEvents;
    Core::CCharString m_titlePrefix;
    Core::CCharString m_pluginName{"Plug-In"};
    // Where a size change from another thread is posted; null without a window.
    std::atomic<Win32::HWND> m_postTarget{nullptr};
    std::atomic<bool> m_resizePending{false};
    // Shown, or asked to show, while its scope was stopped.
    bool m_showOnResume = false;
};

} // namespace Orlo::Audio::PluginHost
