#pragma once

#include <atomic>
#include <memory>

#include "appengine/model/custom_actions.h"
#include "core/char_string.h"
#include "core/command.h"
#include "datamodel/string_capture.h"
#include "system/paths.h"

namespace Orlo::Audio::Plugin {
class CAudioPluginSkinGUI;
} // namespace Orlo::Audio::Plugin

// The skin action type "LoadPresetFile": loads one preset file through the GUI object, later on
// the skin model's thread. Attributes: "file_path" (a fixed file), "file_path_string_id" (a
// string of the skin whose text names the file at each execution), "root_path" (';'-separated
// folders against which a relative path is resolved, the first that holds the file winning) and
// "load_context" ("Preset" when absent; "Init" loads it as the user default). A skin loads only
// presets in its own folders and the factory and user presets folders.
class CLoadPresetAction final : public Orlo::AppEngine::CBaseCustomAction, public virtual Orlo::Core::ICommand
{
public:
    CLoadPresetAction(Orlo::Audio::Plugin::CAudioPluginSkinGUI& gui,
                      const Orlo::Containers::IConstNamedAttributes& attributes);

    // ICustomAction
    bool Connect(Orlo::AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;
    // ICommand: posts the load to the model's thread; nothing before Connect. At most
    // kMaxWaitingLoads wait: the executions that come meanwhile are dropped (told once), since a
    // skin's script or triggers executing it in a loop queued loads without end.
    void Execute() override;
    static constexpr int kMaxWaitingLoads = 16;

    const char* GetFilePath() const { return m_filePath.GetString(); }
    const char* GetLoadContext() const { return m_loadContext.GetString(); }

private:
    // input: the execution came inside the user's click or key.
    void Load(bool input);

    Orlo::Core::CCharString m_filePath;
    Orlo::Core::CCharString m_loadContext;
    Orlo::Core::CCharString m_filePathStringId;
    Orlo::System::CRootPathList m_rootFolders;
    // Gone with the action: a load still posted then does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Posted loads that have not run yet; kept by the posts, which may outlive the action.
    std::shared_ptr<std::atomic<int>> m_waiting = std::make_shared<std::atomic<int>>(0);
    bool m_dropTold = false;
    Orlo::Audio::Plugin::CAudioPluginSkinGUI& m_gui;
    Orlo::DataModel::Objects::IConstCaptureString* m_filePathString = nullptr;
    Orlo::System::IThreadInvoker* m_invoker = nullptr;
    const Orlo::System::CFileGate* m_gate = nullptr;
};

class CLoadPresetActionFactory final : public Orlo::AppEngine::CBaseCustomActionFactory
{
public:
    explicit CLoadPresetActionFactory(Orlo::Audio::Plugin::CAudioPluginSkinGUI& gui) : m_gui(gui) {}

    Orlo::AppEngine::ICustomActionFactory* Clone() const override
    {
        return new CLoadPresetActionFactory(m_gui);
    }
    Orlo::AppEngine::ICustomAction*
    CreateAction(const Orlo::Containers::IConstNamedAttributes& attributes) override
    {
        return new CLoadPresetAction(m_gui, attributes);
    }

private:
    Orlo::Audio::Plugin::CAudioPluginSkinGUI& m_gui;
};
