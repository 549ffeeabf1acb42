#pragma once

#include <functional>
#include <memory>

#include "core/command.h"
#include "core/object_dictionary.h"

namespace Orlo::AppEngine {
class IAppModelConnect;
} // namespace Orlo::AppEngine

namespace Orlo::Audio::Plugin {
class IAudioPlugin;
class IPluginEditor;
} // namespace Orlo::Audio::Plugin

namespace Orlo::GUI {
class IWidget;
} // namespace Orlo::GUI

// The hosted plug-in's editor window of a load-plug-in action: opened, closed, placed and layered
// over the skin's widget, kept in step with the skin's show-editor and position parameters, with
// the plug-in's own editor or a generic one made from a skin. Skin thread only.
namespace Orlo::Audio::PluginHost {

class CLoadAudioPluginAction;
class CPluginEditorWindow;

// The editor shown for a plug-in without one of its own, made from a skin file.
class IGenericPluginEditor
{
public:
    virtual Plugin::IPluginEditor* GetEditor() = 0;
    virtual ~IGenericPluginEditor() = default;
};

// (plug-in, skin file, scale) -> a new generic editor, or null. Hosting cannot reach the skin
// engine: the code that shows skins installs the maker; without one no generic editor is made.
using GenericEditorMaker = std::function<std::unique_ptr<IGenericPluginEditor>(
    Plugin::IAudioPlugin& plugin, const char* skinPath, double scale)>;
void SetGenericEditorMaker(GenericEditorMaker maker);

// A position parameter's value as a window coordinate, rounded half away from zero; false for a
// value that is not finite. Values beyond the screen's reach are clamped first.
bool EditorCoordinate(double value, int& coordinate);
// The position parameters' value meaning "no position yet".
constexpr int kNoEditorPosition = 9999999;

class CPluginEditorControl
{
public:
    explicit CPluginEditorControl(CLoadAudioPluginAction& action);
    CPluginEditorControl(const CPluginEditorControl&) = delete;
    CPluginEditorControl& operator=(const CPluginEditorControl&) = delete;
    ~CPluginEditorControl();

    // After the action's lookups: "gui.zoom", the show-editor and position listeners, the skin
    // widget's three events.
    void Connect(AppEngine::IAppModelConnect& model);
    // Listeners off, the window destroyed.
    void Disconnect();

    CPluginEditorWindow* GetWindow() const { return m_window.get(); }
    bool IsEditorVisible() const;
    // The window exists with its native window and is visible.
    bool IsWindowShown() const;
    bool HasSavedEditorPosition() const;
    // "Show Editor" of a plug-in whose editor does not come up says why and leaves it hidden.
    void ToggleEditor();
    void SetEditorVisible(bool show, bool updateParam);
    void OpenEditorWindow();
    Plugin::IPluginEditor* GetEditorToShow(Plugin::IAudioPlugin& plugin);
    void CenterEditor();
    void RestoreEditorPosition();
    // The display prefix, with the custom name when there is one.
    void UpdateTitlePrefix();

    // The plug-in property's change, around the action's own handling: before (the old plug-in
    // still held) and after (the new one held, wanted as IsEditorVisible answered before).
    void BeforePluginChange(bool emptyValue);
    void AfterPluginChange(bool wanted);
    // The plug-in goes: its generic editor with it (taken out of the window first).
    void DestroyGenericEditor();
    void OnAliveChanged();

private:
    bool IsAlive() const;
    void Layer();
    // The box that says why the held plug-in's editor did not come up.
    void ReportEditorNotShown(Plugin::IAudioPlugin& plugin);
    void ConnectWindowMoved(bool connect);
    void DestroyWindow();
    void SetShowParam(double value, bool locked);

    void OnEditorWindowMoved();
    void OnEditorWindowClosed();
    void OnShowEditorParamChanged();
    void OnSkinWindowChanged();
    void ReopenEditorIfVisible();
    void CloseEditorWindow();

    CLoadAudioPluginAction& m_action;
    std::unique_ptr<CPluginEditorWindow> m_window;
    std::unique_ptr<IGenericPluginEditor> m_genericEditor;
    Runtime::IConstCaptureParamObject* m_zoom = nullptr;
    GUI::IWidget* m_widget = nullptr; // the skin widget whose events are connected
    bool m_paramSync = true;
    bool m_movedConnected = false;
    // The window's move or close event is being handled: the window is not deleted under it.
    bool m_inWindowEvent = false;
    // The window's move is being written into the position parameters: their change moves nothing.
    bool m_writingPosition = false;

    Core::TCommand<CPluginEditorControl> m_moved{this, &CPluginEditorControl::OnEditorWindowMoved};
    Core::TCommand<CPluginEditorControl> m_closed{this, &CPluginEditorControl::OnEditorWindowClosed};
    Core::TCommand<CPluginEditorControl> m_showChanged{this, &CPluginEditorControl::OnShowEditorParamChanged};
    Core::TCommand<CPluginEditorControl> m_positionChanged{this,
                                                           &CPluginEditorControl::RestoreEditorPosition};
    Core::TCommand<CPluginEditorControl> m_skinWindowChanged{this,
                                                             &CPluginEditorControl::OnSkinWindowChanged};
    Core::TCommand<CPluginEditorControl> m_skinWindowCreated{this,
                                                             &CPluginEditorControl::ReopenEditorIfVisible};
    Core::TCommand<CPluginEditorControl> m_skinWindowDestroyed{this,
                                                               &CPluginEditorControl::CloseEditorWindow};
};

} // namespace Orlo::Audio::PluginHost
