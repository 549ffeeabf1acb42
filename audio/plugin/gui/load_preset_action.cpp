/*
 * Carries out a skin's request to load a preset file. The constructor reads the attributes,
 * Connect finds the model objects, and Execute posts a load to the model's thread invoker, which
 * later calls Load to work out the path, check it and hand it to the GUI object. A shared counter
 * limits how many posts wait at once, and a weak reference to the action tells a late post that
 * its action is gone.
 */
#include "audio/plugin/gui/load_preset_action.h"

#include <string>
#include <utility>

#include "appengine/actions/object_actions_support.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "core/dynamic_object.h"
#include "core/message_log.h"
#include "core/thread_invoker.h"
#include "datamodel/string_capture.h"
#include "system/folder_access.h"
#include "system/shell.h"

using namespace Orlo;

namespace {

// Turns a missing attribute into an empty string, so callers never handle null.
const char* Attribute(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetValue(name);
    return value ? value : "";
}

} // namespace

CLoadPresetAction::CLoadPresetAction(Audio::Plugin::CAudioPluginSkinGUI& gui,
                                     const Containers::IConstNamedAttributes& attributes)
    : m_gui(gui)
{
    m_filePathStringId = Attribute(attributes, "file_path_string_id");
    const char* context = attributes.GetValue("load_context");
    // Only a missing attribute gives "Preset"; one that is present but empty stays empty.
    m_loadContext = context ? context : "Preset";
    Core::CCharString roots(Attribute(attributes, "root_path"));
    System::NormalizePath(roots);
    m_rootFolders.AddFolders(roots.GetString(), ';');
    m_filePath = Attribute(attributes, "file_path");
    System::NormalizePath(m_filePath);
}

// Returns false only when an identifier is given but names no object or one that is not a string.
// The invoker and the gate are taken even then, so Execute still posts and Load falls back on the
// fixed path.
bool CLoadPresetAction::Connect(AppEngine::IAppModelConnect& model)
{
    bool found = true;
    m_filePathString = nullptr;
    if (!m_filePathStringId.IsEmpty()) {
        Runtime::IDynamicObject* object = model.GetObject(m_filePathStringId.GetString());
        if (object)
            m_filePathString = Runtime::GetInterface<DataModel::Objects::IConstCaptureString>(*object);
        found = m_filePathString != nullptr;
        if (!found)
            if (auto* log = static_cast<Core::IMessageLog*>(GetContext())) {
                const std::string text = std::string(m_filePathStringId.GetString()) +
                                         (object ? ": Unknown object identifier (wrong object type)."
                                                 : ": Unknown identifier (object does not exist).");
                log->Log(0, text.c_str(), 0);
            }
    }
    m_invoker = model.GetThreadInvoker();
    m_gate = model.GetFileGate();
    return found;
}

// With the invoker null, Execute returns at once until the next Connect.
void CLoadPresetAction::Disconnect()
{
    m_filePathString = nullptr;
    m_invoker = nullptr;
    m_gate = nullptr;
}

void CLoadPresetAction::Execute()
{
    // Each execution posts one load. The skin may be unloaded (and this action deleted) before
    // the post's turn, by a reload asked for first: the post then does nothing. Both run on the
    // model's thread.
    if (!m_invoker)
        return;
    // A load counts until its command is destroyed, so one that is running still takes a place.
    if (*m_waiting >= kMaxWaitingLoads) {
        // The exchange returns the old flag: false on the first drop, which warns, and true on
        // later ones, which stay silent.
        if (!std::exchange(m_dropTold, true))
            AppEngine::GUIActions::WarnAction("LoadPresetFile: " + std::to_string(kMaxWaitingLoads) +
                                              " loads waiting; executions that come before they run are dropped");
        return;
    }
    ++*m_waiting;
    // The invoker owns the command, also when it refuses it: the count goes with it.
    struct SLoad
    {
        // The user gesture is read here, while Execute is still running, because it may be over
        // when the load's turn comes.
        SLoad(std::weak_ptr<bool> isAlive, std::shared_ptr<std::atomic<int>> count, CLoadPresetAction* owner)
            : alive(std::move(isAlive)), waiting(std::move(count)), action(owner),
              input(System::IsInUserGesture())
        {
        }
        // The counter is shared, so this is valid even after the action has been deleted.
        ~SLoad() { --*waiting; }
        SLoad(const SLoad&) = delete;
        SLoad& operator=(const SLoad&) = delete;

        std::weak_ptr<bool> alive;
        std::shared_ptr<std::atomic<int>> waiting;
        CLoadPresetAction* action;
        // Executed inside the user's click or key.
        bool input;
    };
    // Copies of the lambda share one SLoad, so the count drops once, with the last copy.
    m_invoker->InvokeAsync(Core::MakeCommand([load = std::make_shared<SLoad>(m_alive, m_waiting, this)] {
                               if (load->alive.lock())
                                   load->action->Load(load->input);
                           }).release(),
                           true);
}

void CLoadPresetAction::Load(bool input)
{
    // The path is read when the load runs, not when it was asked for: two loads posted before the
    // string changes both see the new text. A null value keeps the fixed path, while an empty
    // string replaces it.
    Core::CCharString path(m_filePath);
    if (m_filePathString)
        if (const char* text = m_filePathString->GetValue())
            path = text;
    if (!AppEngine::GUIActions::CheckActionPathLength(m_gate, "LoadPresetFile", path.GetString()))
        return;
    System::NormalizePath(path);
    if (!m_rootFolders.IsEmpty())
        m_rootFolders.ResolvePath(path, true, -1);
    // The skin reads its own folders and the presets folders, nowhere else.
    if (!m_gui.IsInPresetFolders(path.GetString()) &&
        !AppEngine::GUIActions::CheckActionPath(m_gate, "LoadPresetFile", path.GetString(), System::EFileAccess::kRead))
        return;
    m_gui.RunSkinRequest(
        "LoadPresetFile", [&] { m_gui.LoadPresetFile(path.GetString(), m_loadContext.GetString()); }, input);
}
