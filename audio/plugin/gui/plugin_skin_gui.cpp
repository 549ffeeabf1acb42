#include "audio/plugin/gui/plugin_skin_gui.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_action.h"
#include "appengine/model/model_exposure.h"
#include "appengine/model/skin_model.h"
#include "appengine/skin/load_report.h"
#include "appengine/skin/skin_model_exposure.h"
#include "appengine/ui/skin_host_parts.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/plugin/builtin_skin_objects.h"
#include "audio/plugin/data_paths.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/gui_actions.h"
#include "audio/plugin/gui/gui_makers.h"
#include "audio/plugin/gui/load_preset_action.h"
#include "audio/plugin/midi_controller.h"
#include "audio/plugin/plugin_defines.h"
#include "audio/plugin/plugin_internals.h"
#include "audio/plugin/plugin_model.h"
#include "audio/plugin/presets_manager.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "appengine/actions/object_file_actions.h"
#include "appengine/modelactions/pca_actions.h"
#include "appengine/modelactions/scan_directory_action.h"
#include "appengine/skin/build_time_script.h"
#include "core/message_log.h"
#include "core/named_attributes.h"
#include "core/replacing_file.h"
#include "core/output_budget.h"
#include "core/work_clock.h"
#include "datamodel/action_wrapper.h"
#include "datamodel/persistency_policy.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/value_to_text.h"
#include "gui/thread_invokers.h"
#include "gui/window_layer.h"
#include "system/folder_access.h"
#include "system/paths.h"
#include "system/shell.h"
#include "system/special_folders.h"
#include "system/thread_invokers.h"
#include "system/unwound_command.h"
#include "win32/window_driver.h"

namespace Orlo::Audio::Plugin {

namespace {

// The zoom range the editor offers ("gui.zoom", 70 to 200 %); a state's zoom is held to it.
constexpr double kMinZoom = 0.7;
constexpr double kMaxZoom = 2.0;

// No editor window grows past the screen's size times the largest zoom, whatever size a skin or
// a state asks for: a window tens of thousands of pixels wide takes the host's memory and time.
// Window sizes here are device pixels, and so is the screen's.
void CapToScreen(int& width, int& height)
{
    const int screenWidth = Win32::GetSystemMetrics(Win32::SM_CXSCREEN);
    const int screenHeight = Win32::GetSystemMetrics(Win32::SM_CYSCREEN);
    if (screenWidth > 0)
        width = std::min(width, int(screenWidth * kMaxZoom));
    if (screenHeight > 0)
        height = std::min(height, int(screenHeight * kMaxZoom));
}

// This thread's processor time so far.
double ThreadProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

constexpr const char* kFactorySkinsPlaceholder = "%FACTORY_SKINS_PATH%/";
constexpr const char* kUserSkinsPlaceholder = "%USER_SKINS_PATH%/";

// Presets carry no zoom: loading one keeps the user's; the user default ("Init") carries it.
bool IsContext(const Containers::IConstNamedAttributes* context, const char* name)
{
    const char* value = context ? context->GetValue(DataModel::kApplicativeContext) : nullptr;
    return value && std::strcmp(value, name) == 0;
}

bool NamesPreset(const Containers::IConstNamedAttributes* context)
{
    return IsContext(context, DataModel::kPresetContext);
}

// A snapshot of the undo history.
bool IsUndoStep(const Containers::IConstNamedAttributes* context)
{
    return IsContext(context, DataModel::kUndoContext);
}

// A save past a state's bound: the record keeps the editor's own part, not the skin's.
bool LeavesOutSkinData(const Containers::IConstNamedAttributes* context)
{
    const char* value = context ? context->GetValue(kLeaveOutSkinDataKey) : nullptr;
    return value && std::strcmp(value, "true") == 0;
}

// The instance's own records (undo steps, the host's state) carry the preset file the user
// picked; presets and the user default never do.
bool KeepsUserPick(const Containers::IConstNamedAttributes* context)
{
    return !NamesPreset(context) && !IsContext(context, DataModel::kInitContext);
}

// Replaces prefix at the start of path only: a folder's text met further inside a path is part
// of another path and stays.
bool ReplacePrefix(Core::CCharString& path, const char* prefix, const char* replacement)
{
    const std::size_t length = prefix ? std::strlen(prefix) : 0;
    if (length == 0 || std::strncmp(path.GetString(), prefix, length) != 0)
        return false;
    Core::CCharString result(replacement);
    result.Append(path.GetString() + length);
    path = result;
    return true;
}

// The skin host's record: "version" 2 and the skin model's "state".
class CSkinRecordWriter final : public Serialization::ISerialize
{
public:
    explicit CSkinRecordWriter(const AppEngine::CModelState& state) : m_state(state) {}
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt("version", CAudioPluginSkinGUI::kSkinRecordVersion);
        return stream.WriteObject("state", m_state) && ok;
    }

private:
    const AppEngine::CModelState& m_state;
};

// Reads only "state" (no version test); a complete record without one empties the state.
class CSkinRecordReader final : public Serialization::IDeSerialize
{
public:
    explicit CSkinRecordReader(AppEngine::CModelState& state) : m_state(state) {}
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        if (!stream.ReadObject("state", m_state) && !stream.IsIncremental())
            m_state.Clear();
        return true;
    }

private:
    AppEngine::CModelState& m_state;
};

// Paths restored from states and presets name any folder the user picked, but only a file.
bool IsRegularFile(const char* path)
{
    CoreUtilities::NotePathCall(path);
    std::error_code error;
    return path && *path && std::filesystem::is_regular_file(path, error);
}

bool IsTextInFolder(const std::string& path, const char* folder)
{
    const std::string root = System::LexicalPath(folder);
    return !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           (root == "/" || path[root.size()] == '/');
}

// The action types a connected GUI registers; removed first on every Connect.
constexpr const char* kLoadPresetFileType = "LoadPresetFile";
// The skin's heavy actions (file loads and saves, which may restore or serialize hosted plug-ins,
// and folder walks): their work runs as the skin's, through the editor's runner.
template <class Factory> AppEngine::ICustomActionFactory* MakeSkinWork(AppEngine::SkinRestoreRunner runner)
{
    return new Factory(std::move(runner));
}

struct SSkinWorkType
{
    const char* typeName;
    AppEngine::ICustomActionFactory* (*make)(AppEngine::SkinRestoreRunner runner);
};

constexpr SSkinWorkType kSkinWorkTypes[] = {
    {"LoadObject", &MakeSkinWork<AppEngine::GUIActions::CLoadObjectActionFactory>},
    {"SaveObject", &MakeSkinWork<AppEngine::GUIActions::CSaveObjectActionFactory>},
    {"DisplayObjectLoadDialog", &MakeSkinWork<AppEngine::GUIActions::CLaunchObjectLoadDialogActionFactory>},
    {"ScanDirectory", &MakeSkinWork<AppEngine::ModelActions::CScanDirectoryActionFactory>},
    {"PCAnalyze", &MakeSkinWork<AppEngine::ModelActions::CPCAnalyzeActionFactory>},
};

// The plug-in's actions that open a dialog or menu, as a skin names them.
constexpr char kLoadPresetAction[] = "LoadPreset";
constexpr char kSavePresetAction[] = "SavePreset";
constexpr char kPresetSettingsAction[] = "OpenPresetSettings";
constexpr char kGlobalSettingsAction[] = "OpenGlobalSettings";
constexpr char kControlSettingsAction[] = "Show_AllControls_Setup";
// Those that write the user's files.
constexpr char kSaveCurrentPresetAction[] = "SaveCurrentPreset";
constexpr char kSaveAsDefaultPresetAction[] = "SaveAsDefaultPreset";
constexpr char kSaveGlobalControlSettingsAction[] = "SavePresetMIDISettingsAsGlobal";

// A command of the plug-in that opens a menu, named by a skin: its timers may run it, so it
// counts among the skin's boxes and dialogs.
class CSkinBoxCommand final : public Core::ICommand
{
public:
    CSkinBoxCommand(std::string action, Core::ICommand* command)
        : m_action(std::move(action)), m_command(command)
    {
    }
    void Execute() override
    {
        AppEngine::GUIActions::CSkinModalScope box(m_action.c_str());
        if (box.IsOpen())
            m_command->Execute();
    }

private:
    std::string m_action;
    std::unique_ptr<Core::ICommand> m_command;
};

using StringWrapper = DataModel::TCaptureValueWrapper<
    CAudioPluginSkinGUI, DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo, const char*,
    const char*, DataModel::DefaultGetValueConverter<const char*, const char*, const char*>>;
using ConstStringWrapper = DataModel::TConstCaptureValueWrapper<
    CAudioPluginSkinGUI, DataModel::Objects::IConstStringInfo, DataModel::Objects::CStringInfo, const char*,
    DataModel::DefaultGetValueConverter<const char*, const char*, const char*>>;

// The four MIDI settings actions of the preset navigation, in the makers' trigger order.
constexpr const char* kTriggerSettingsNames[] = {
    "Next Preset MIDI Settings...", "Previous Preset MIDI Settings...", "Next Bank MIDI Settings...",
    "Previous Bank MIDI Settings..."};
constexpr std::size_t kUndoAction = 0;
constexpr std::size_t kRedoAction = 1;
constexpr std::size_t kFirstTriggerAction = 2;

bool IsReferenced(const AppEngine::ISkinModelExposure* referenced, const char* id)
{
    return !referenced || referenced->IsIdExposed(id);
}

// The pre-parse's record also wants the owner of every sub-object a skin names. An action's
// ".enabled" is ours, made only beside the action: a skin that names only "NextPreset.enabled"
// gets neither, one that names "NextPreset.name" gets the action and its name.
bool IsActionWanted(const AppEngine::ISkinModelExposure* referenced, const char* id)
{
    const auto* recorded = dynamic_cast<const AppEngine::CSkinModelExposure*>(referenced);
    if (!recorded)
        return IsReferenced(referenced, id);
    return recorded->IsIdUsedWhole(id) || recorded->IsUsedBelow(id, (std::string(id) + ".enabled").c_str());
}

Core::CCharString OwnDataFolder()
{
    char* folder = System::GetModuleDataFolderPath();
    return folder ? Core::CCharString(folder, true) : Core::CCharString("");
}

} // namespace

CAudioPluginSkinGUI::CAudioPluginSkinGUI() : CAudioPluginSkinGUI(CreateSkinWidgetHost()) {}

struct CAudioPluginSkinGUI::CNamedAction
{
    Core::CCharString name;
    const char* identifier;
    bool needsPresets;
    std::unique_ptr<DataModel::Objects::IAction> action;
};

CAudioPluginSkinGUI::CAudioPluginSkinGUI(std::unique_ptr<IPluginSkinHost> host)
    : m_dataFolder(OwnDataFolder()), m_host(std::move(host))
{
    CreateActions();
    if (Core::IEventProvider* changed = m_host->GetModelChangedEvent())
        changed->Connect(&m_modelChangedCommand);
    if (Core::ICapture* capture = m_host->GetSkinCapture()) {
        capture->GetBeginCaptureEvent()->Connect(&m_gestureBeginCommand);
        capture->GetEndCaptureEvent()->Connect(&m_gestureEndCommand);
    }
    if (Core::IEventProvider* stopped = m_host->GetSkinStoppedEvent())
        stopped->Connect(&m_skinStoppedCommand);
}

void CAudioPluginSkinGUI::CreateActions()
{
    using G = CAudioPluginSkinGUI;
    // Deferred: they open menus, dialogs or load presets, after the caller has returned.
    AddAction("", "OpenMenu", true, &G::OpenMenu, false);
    AddAction("Presets", "OpenPresetsMenu", true, &G::OpenPresetsMenu, false);
    AddAction("Load...", "LoadPreset", true,
              &G::RunDialogMakerCommand<&CSkinGUICommandMakers::loadPresetDialog, kLoadPresetAction>, true);
    AddAction("Next Preset", "NextPreset", true, &G::OnNextPreset, true);
    AddAction("Previous Preset", "PreviousPreset", true, &G::OnPreviousPreset, true);
    AddAction("About", "DisplayAbout", true, &G::DisplayAbout, false);
    AddAction("Revert", "RevertCurrentPreset", true, &G::OnRevertPreset, true);
    AddAction("Save", "SaveCurrentPreset", false,
              &G::RunSaveMakerCommand<&CSkinGUICommandMakers::savePreset, kSaveCurrentPresetAction>, true);
    AddAction("Save As...", "SavePreset", false,
              &G::RunDialogMakerCommand<&CSkinGUICommandMakers::savePresetAs, kSavePresetAction>, true);
    AddAction("Save As User Default", "SaveAsDefaultPreset", false, &G::OnSaveUserDefault, true);
    AddAction("Clear User Default", nullptr, false, &G::OnClearUserDefault, false);
    AddAction("User Manual", "OpenManual", false, &G::OpenManual, false);
    AddAction("Check for Updates", "OpenWebsite", false, &G::OpenWebsite, false);
    AddAction("Use Global Control Settings", "ResetPresetMIDISettings", false,
              &G::RunMakerCommand<&CSkinGUICommandMakers::useGlobalControlSettings>, false);
    AddAction("Save As Global Control Settings", "SavePresetMIDISettingsAsGlobal", false,
              &G::RunSaveMakerCommand<&CSkinGUICommandMakers::saveGlobalControlSettings,
                                      kSaveGlobalControlSettingsAction>,
              false);
    AddAction("Legal Information", nullptr, false, &G::OpenLegalInformation, false);
    AddAction("Copy", nullptr, false, &G::RunMakerCommand<&CSkinGUICommandMakers::copyPreset>, false);
    AddAction("Paste", nullptr, false, &G::RunMakerCommand<&CSkinGUICommandMakers::pastePreset>, false);
    AddAction("Preset Settings...", "OpenPresetSettings", false,
              &G::RunDialogMakerCommand<&CSkinGUICommandMakers::openPresetSettings, kPresetSettingsAction>,
              false);
    AddAction("Global Settings...", "OpenGlobalSettings", false,
              &G::RunDialogMakerCommand<&CSkinGUICommandMakers::openGlobalSettings, kGlobalSettingsAction>,
              false);
    AddAction("Reload Skin", "gui.Reload", false, &G::ReloadSkinAction, false);
    // No address, nothing to open.
    FindAction("Check for Updates")->SetEnabled(false);
}

void CAudioPluginSkinGUI::AddAction(const char* name, const char* identifier, bool deferred,
                                    void (CAudioPluginSkinGUI::*operation)(), bool needsPresets)
{
    std::unique_ptr<DataModel::Objects::IAction> action;
    if (deferred) {
        auto wrapper = std::make_unique<DataModel::Objects::TConstAsyncActionWrapper<CAudioPluginSkinGUI>>(
            this, operation, [this] { return m_host->GetThreadInvoker(); }, name,
            [this] { return m_host->GetSkinCapture(); });
        wrapper->SetCallRunner([this, identifier](const std::function<void()>& call, bool input) {
            RunSkinRequest(identifier ? identifier : "OpenMenu", call, input);
        });
        action = std::move(wrapper);
    } else if (std::strcmp(name, "Paste") == 0) {
        // Whether the clipboard holds a preset is asked each time.
        auto wrapper = std::make_unique<DataModel::Objects::TActionWrapper<CAudioPluginSkinGUI>>(
            this, operation, [](CAudioPluginSkinGUI& gui) {
                auto canPaste = GetSkinGUICommandMakers().canPastePreset;
                return canPaste && canPaste(gui);
            });
        wrapper->GetEditableInfo().SetName(name);
        action = std::move(wrapper);
    } else {
        auto wrapper =
            std::make_unique<DataModel::Objects::TActionWrapper<CAudioPluginSkinGUI>>(this, operation);
        wrapper->GetEditableInfo().SetName(name);
        action = std::move(wrapper);
    }
    m_actions.push_back({Core::CCharString(name), identifier, needsPresets, std::move(action)});
}

DataModel::Objects::IAction* CAudioPluginSkinGUI::FindAction(const char* displayName)
{
    if (!displayName)
        return nullptr;
    for (CNamedAction& named : m_actions)
        if (named.name == displayName)
            return named.action.get();
    for (auto& action : m_connectionActions) {
        const char* name = action ? action->GetInfo()->GetName() : nullptr;
        if (name && std::strcmp(name, displayName) == 0)
            return action.get();
    }
    return nullptr;
}

DataModel::Objects::IAction* CAudioPluginSkinGUI::FindActionByIdentifier(const char* identifier)
{
    if (identifier && std::strcmp(identifier, "Undo") == 0)
        return m_connectionActions[kUndoAction].get();
    if (identifier && std::strcmp(identifier, "Redo") == 0)
        return m_connectionActions[kRedoAction].get();
    for (CNamedAction& named : m_actions)
        if (identifier && named.identifier && std::strcmp(named.identifier, identifier) == 0)
            return named.needsPresets && !m_presetsManager ? nullptr : named.action.get();
    return nullptr;
}

CAudioPluginSkinGUI::~CAudioPluginSkinGUI()
{
    if (Core::IEventProvider* changed = m_host->GetModelChangedEvent())
        changed->Disconnect(&m_modelChangedCommand);
    if (Core::ICapture* capture = m_host->GetSkinCapture()) {
        capture->GetBeginCaptureEvent()->Disconnect(&m_gestureBeginCommand);
        capture->GetEndCaptureEvent()->Disconnect(&m_gestureEndCommand);
    }
    if (Core::IEventProvider* stopped = m_host->GetSkinStoppedEvent())
        stopped->Disconnect(&m_skinStoppedCommand);
    Connect(nullptr);
    // The skin goes before the actions it may hold.
    m_host->UnloadSkin();
}

void CAudioPluginSkinGUI::SetPresetSkinFile(const char* path)
{
    Core::CScopedLock lock(m_lock);
    Core::CCharString normalized(path ? path : "");
    System::NormalizePath(normalized);
    if (normalized == m_skinFilePath)
        return;
    m_skinFilePath = path ? path : "";
    m_useGlobalSkin = false;
    ++m_skinChoices;
    m_carriedSkinText = "";
    RememberChosenSkin(m_skinFilePath.GetString());
    SetModified(true);
    RecordHistoryPoint();
}

Core::CCharString CAudioPluginSkinGUI::GetSkinFilePath() const
{
    Core::CScopedLock lock(m_lock);
    return m_skinFilePath;
}

bool CAudioPluginSkinGUI::IsUsingGlobalSkin() const
{
    Core::CScopedLock lock(m_lock);
    return m_useGlobalSkin;
}

double CAudioPluginSkinGUI::GetZoomPercent() const
{
    Core::CScopedLock lock(m_lock);
    return m_skinZoom * 100.0;
}

void CAudioPluginSkinGUI::SetZoomPercent(double percent)
{
    SetZoom(percent, nullptr);
}

void CAudioPluginSkinGUI::SetZoom(double percent, const char* asking)
{
    double zoom = percent * 0.01;
    // A zoom that is not a positive number would size the skin to nothing.
    if (!(zoom > 0.0) || !std::isfinite(zoom))
        return;
    zoom = FittingZoom(zoom);
    {
        Core::CScopedLock lock(m_lock);
        if (zoom == m_skinZoom)
            return;
    }
    if (!TakeSkinReload(asking))
        return;
    {
        Core::CScopedLock lock(m_lock);
        m_skinZoom = zoom;
        m_chosenZoom = 0.0;
    }
    RequestSkinReload();
    RequestHistoryPoint();
}

// A larger zoom than the current one is held to the largest step of 10 % at which the editor
// still fits the screen's work area (never below the current zoom, which stays reachable):
// beyond it the window's side and the host's title bar would be off the screen.
double CAudioPluginSkinGUI::FittingZoom(double zoom) const
{
    double current = 0.0;
    {
        Core::CScopedLock lock(m_lock);
        current = m_skinZoom;
    }
    int width = 0, height = 0;
    m_host->GetWindowSize(width, height);
    Win32::MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    auto window = static_cast<Win32::HWND>(m_host->GetNativeWindow());
    if (zoom <= current || !(current > 0.0) || width <= 0 || height <= 0 ||
        !Win32::GetMonitorInfoW(Win32::MonitorFromWindow(window, Win32::MONITOR_DEFAULTTONEAREST), &monitor))
        return zoom;
    const double fit = current * std::min(double(monitor.rcWork.right - monitor.rcWork.left) / width,
                                          double(monitor.rcWork.bottom - monitor.rcWork.top) / height);
    const double step = std::floor(fit * 10.0 + 1e-9) / 10.0;
    return std::min(zoom, std::max(step, current));
}

bool CAudioPluginSkinGUI::GetWorkAreaSize(int& width, int& height) const
{
    Win32::MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    auto window = static_cast<Win32::HWND>(m_host->GetNativeWindow());
    if (!window ||
        !Win32::GetMonitorInfoW(Win32::MonitorFromWindow(window, Win32::MONITOR_DEFAULTTONEAREST), &monitor))
        return false;
    width = monitor.rcWork.right - monitor.rcWork.left;
    height = monitor.rcWork.bottom - monitor.rcWork.top;
    return width > 0 && height > 0;
}

void CAudioPluginSkinGUI::FitZoomToWorkArea()
{
    int areaWidth = 0, areaHeight = 0;
    if (!GetWorkAreaSize(areaWidth, areaHeight) || (areaWidth == m_workAreaWidth && areaHeight == m_workAreaHeight))
        return;
    m_workAreaWidth = areaWidth;
    m_workAreaHeight = areaHeight;
    int width = 0, height = 0;
    m_host->GetWindowSize(width, height);
    if (width <= 0 || height <= 0)
        return;
    {
        Core::CScopedLock lock(m_lock);
        const double current = m_skinZoom;
        const double fit = current * std::min(double(areaWidth) / width, double(areaHeight) / height);
        const double step = std::floor(fit * 10.0 + 1e-9) / 10.0;
        if (width > areaWidth || height > areaHeight) {
            const double zoom = std::max(kMinZoom, step);
            if (!(zoom < current))
                return;
            m_chosenZoom = std::max(m_chosenZoom, current);
            m_skinZoom = zoom;
        } else {
            // A larger area again: back toward the user's zoom, as far as it fits.
            const double zoom = std::min(m_chosenZoom, step);
            if (!(zoom > current))
                return;
            if (zoom >= m_chosenZoom)
                m_chosenZoom = 0.0;
            m_skinZoom = zoom;
        }
    }
    RequestSkinReload();
}

Core::CCharString CAudioPluginSkinGUI::GetSkinFileText() const
{
    return GetSkinFilePath();
}

void CAudioPluginSkinGUI::SetSkinFileText(const char* text)
{
    SetSkinFileText(text, nullptr);
}

void CAudioPluginSkinGUI::SetSkinFileText(const char* text, const char* asking)
{
    {
        Core::CScopedLock lock(m_lock);
        if (m_skinFilePath == (text ? text : ""))
            return;
    }
    if (!TakeSkinReload(asking))
        return;
    {
        Core::CScopedLock lock(m_lock);
        m_skinFilePath = text ? text : "";
        ++m_skinChoices;
    }
    RequestSkinReload();
    RequestHistoryPoint();
}

void CAudioPluginSkinGUI::GetDefaultSkinPath(Core::CCharString& path) const
{
    const CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (!settings)
        return;
    path = settings->GetSkinFile();
    if (!System::FileExists(path.GetString()))
        GetFactorySkinPath(path);
}

void CAudioPluginSkinGUI::GetFactorySkinPath(Core::CCharString& path) const
{
    if (const CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings())
        path = settings->GetDefaultSkinFile();
}

bool CAudioPluginSkinGUI::HasSkinToShow() const
{
    Core::CScopedLock lock(m_lock);
    if (!m_skinFilePath.IsEmpty() && System::FileExists(m_skinFilePath.GetString()))
        return true;
    Core::CCharString path;
    GetDefaultSkinPath(path);
    return !path.IsEmpty() && System::FileExists(path.GetString());
}

bool CAudioPluginSkinGUI::IsModified() const
{
    Core::CScopedLock lock(m_lock);
    return m_modified;
}

void CAudioPluginSkinGUI::Connect(IPluginGUIConnections* connections)
{
    // Whatever was shown belongs to the previous connections, and so do the action types. Closed
    // before the lock is taken: the window's end waits for its invoker's running command, which
    // may be a posted reload that takes the lock (Close keeps it out of its own lock too).
    Close();
    Core::CScopedLock lock(m_lock);
    m_host->UnloadSkin();
    for (std::size_t i = 0; i < kHostingActionTypeCount; ++i)
        m_host->RemoveCustomActionFactory(GetHostingActionTypes()[i].typeName);
    m_host->RemoveCustomActionFactory(kLoadPresetFileType);
    for (const SSkinWorkType& type : kSkinWorkTypes)
        m_host->RemoveCustomActionFactory(type.typeName);
    if (m_presetsManager && m_presetRefresh)
        m_presetsManager->GetProgramChangedEvent()->Disconnect(m_presetRefresh.get());
    m_presetRefresh.reset();
    ConnectModelRefresh(false);
    ConnectParamEdits(false);
    if (m_hostChangeTimers)
        m_hostChangeTimers->RemoveTimer(&m_hostChangeCheck, false);
    m_hostChangeTimers = nullptr;
    ReleaseConnectionActions();
    m_perLoadObjects.clear();
    m_midiMessageProxy.reset();
    if (m_mainThreadJobTimers && m_mainThreadJob)
        m_mainThreadJobTimers->RemoveTimer(m_mainThreadJob, false);
    m_mainThreadJob = nullptr;
    m_mainThreadJobTimers = nullptr;

    m_connections.CopyFrom(connections);
    m_presetsManager = m_connections.GetPresetsManager();
    // Saved skin model states are built with the plug-in's initialisers of custom properties.
    m_skinState.SetItemCallback(m_connections.GetCustomPropertyInitFactory());
    if (connections) {
        ConnectModelRefresh(true);
        if (IMIDIController* controller = m_connections.GetMIDIController())
            if (System::ITimerProvider* timers = m_host->GetTimerProvider())
                m_midiMessageProxy =
                    std::make_unique<CConstMIDICCMessageTimerProxy>(&controller->GetLastMessage(), timers);
        for (std::size_t i = 0; i < kHostingActionTypeCount; ++i) {
            const CHostingActionType& type = GetHostingActionTypes()[i];
            if (type.make)
                AddCustomActionFactory(type.typeName, type.make(*this), 1);
        }
        for (const SSkinWorkType& type : kSkinWorkTypes)
            AddCustomActionFactory(type.typeName, type.make(GetSkinRestoreRunner()), 1);
        if (m_presetsManager) {
            AddCustomActionFactory(kLoadPresetFileType, new CLoadPresetActionFactory(*this), 1);
            m_presetRefresh = std::make_unique<System::CTimerCommandAdapter>(m_host->GetTimerProvider(),
                                                                             &m_presetRefreshCommand, false);
            m_presetsManager->GetProgramChangedEvent()->Connect(m_presetRefresh.get());
            RefreshPresetInfo();
        }
        const CAudioPluginOptions* options = m_connections.GetOptions();
        const bool saving = !options || options->stateSaveEnabled != 0;
        FindAction("Save As...")->SetEnabled(saving);
        FindAction("Save As User Default")->SetEnabled(saving);
        UpdatePresetActions();
        const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
        FindAction("User Manual")->SetEnabled(paths && IsRegularFile(paths->GetManualFile()));
        CreateConnectionActions();
        ConnectParamEdits(true);
        // The host sets values at any time: its changes mark the preset within 100 ms.
        m_hostChangeTimers = m_connections.GetUndoParams() ? m_host->GetTimerProvider() : nullptr;
        if (m_hostChangeTimers)
            m_hostChangeTimers->AddTimer(100, &m_hostChangeCheck);
        // The internals' own upkeep on the main thread, every 100 ms while the GUI is connected.
        m_mainThreadJob = m_connections.GetMainThreadJob();
        m_mainThreadJobTimers = m_mainThreadJob ? m_host->GetTimerProvider() : nullptr;
        if (m_mainThreadJobTimers)
            m_mainThreadJobTimers->AddTimer(100, m_mainThreadJob);
    }
    FindAction("Check for Updates")->SetEnabled(*GetUpdatesAddress() != 0);
    GetDefaultSkinPath(m_skinFilePath);
}

bool CAudioPluginSkinGUI::Open(void* nativeParent)
{
    Core::CScopedLock lock(m_lock);
    // Load reports and the skin host's messages reach the user as the window layer's boxes. A sink
    // that is installed already (a test's) stays; one reset to none is replaced at the next Open.
    static AppEngine::CWindowMessageBoxSink s_windowBoxes;
    if (AppEngine::GetMessageBoxSink() == nullptr)
        AppEngine::SetMessageBoxSink(&s_windowBoxes);
    m_parentWindow = nativeParent;
    if (!nativeParent)
        return false;
    m_closing = false;
    if (HasNativeWindow()) {
        // A close waiting for a loop's end is called off: the window has a place again.
        m_closePending = false;
        if (!m_reloadPosted && !m_reloadAfterModal)
            SetSkinWaiting(false);
        m_host->SetParentWindow(nativeParent);
        m_host->SetVisible(true);
        UpdateParentWindow();
        return true;
    }
    m_host->SetPosition(0, 0);
    m_host->GetSizeChangedEvent()->Connect(&m_sizeChangedCommand);
    m_host->SetVisible(true);
    LoadSkinWithFallback();
    if (!HasNativeWindow()) {
        // Nothing to show: the caller reports the failure, and the next Open tries again.
        m_host->GetSizeChangedEvent()->Disconnect(&m_sizeChangedCommand);
        m_parentWindow = nullptr;
        return false;
    }
    m_host->BringToFront();
    // A state read while the editor was closed, into the skin kept for the reopen: applied once
    // the skin runs again (a skin loaded here took it already).
    if (std::exchange(m_skinStateWaits, false))
        m_host->ApplySkinState(m_skinState);
    // The work area the editor opened in; a later, smaller one steps the zoom down.
    if (!GetWorkAreaSize(m_workAreaWidth, m_workAreaHeight))
        m_workAreaWidth = m_workAreaHeight = 0;
    m_workAreaTimers = m_host->GetTimerProvider();
    if (m_workAreaTimers)
        m_workAreaTimers->AddTimer(1000, &m_workAreaCheck);
    RefreshPresetInfo();
    RestartHistoryIfAsked();
    if (Serialization::IHistoryManager* history = m_connections.GetUndoHistory())
        history->UpdateCurrentState();
    FlushReports();
    return true;
}

void CAudioPluginSkinGUI::BeginClose()
{
    Core::CScopedLock lock(m_lock);
    m_closing = true;
    // Before the host's loop ends the boxes suspended in it.
    WaitForClose();
}

void CAudioPluginSkinGUI::WaitForClose()
{
    // The skin waits from the host's ask, before its window's end or the host's loop ends its
    // boxes: a script that waited in one goes no further. What it holds is what the closed
    // editor's state says until it opens again: taken first, as its items leave its model while
    // it waits.
    // The skin's scope is walked on its own thread only: a close from another leaves the skin to
    // the window's end.
    if (!HasNativeWindow() || m_skinWaits || !m_host->IsSkinThread())
        return;
    CaptureSkinState();
    SetSkinWaiting(true);
}

void CAudioPluginSkinGUI::Close()
{
    {
        Core::CScopedLock lock(m_lock);
        m_closing = false; // the close itself takes over (m_closePending while a loop runs)
        WaitForClose();
        // A reload posted before closing has nothing left to do; cleared first, as the window's
        // end may run what waits for it.
        m_reloadPosted = false;
        m_reloadQuiet = false;
        m_reloadBySkin = false;
        m_reloadAfterModal = false;
        // The editor's menus and dialogs end first: modal ones as cancelled, modeless ones go.
        m_closingEvent.Notify();
        if (m_modalDepth > 0) {
            // A loop still runs on the skin's stack: the window goes when the outermost one ends.
            m_closePending = true;
            return;
        }
        if (!MayReleaseSkinNow()) {
            // Inside an event's handling (a host's close in the loop of a box the skin's press
            // opened): the window is hidden now and goes once that handling has unwound.
            m_closePending = true;
            m_host->SetVisible(false);
            System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
            if (!m_closePosted && invoker)
                m_closePosted = invoker->InvokeAsync(System::MakeRunWhenUnwound([this] {
                                                         m_closePosted = false;
                                                         if (!m_closePending)
                                                             return;
                                                         const bool outer = std::exchange(m_unwound, true);
                                                         Close();
                                                         m_unwound = outer;
                                                     }).release(),
                                                     true);
            if (m_closePosted)
                return;
        }
        m_closePending = false;
        // The window's end holds the skin for the reopen from here.
        m_skinWaits = false;
        m_host->GetSizeChangedEvent()->Disconnect(&m_sizeChangedCommand);
        if (m_workAreaTimers)
            m_workAreaTimers->RemoveTimer(&m_workAreaCheck, false);
        m_workAreaTimers = nullptr;
        m_parentWindow = nullptr;
        m_sizeChangePending = false;
        m_failureToReport = false;
        m_failureAfterModal = false;
    }
    SetConnected(false);
    StopModalJob();
    // Outside the lock: the window's end waits for its invoker's running command, and a posted
    // reload takes this lock inside that command.
    m_host->DestroyNativeWindow();
}

void CAudioPluginSkinGUI::SetConnected(bool connected)
{
    // The internals hear when a skin window comes and goes.
    if (connected == m_windowAnnounced)
        return;
    m_windowAnnounced = connected;
    if (IConnectNotify* notify = m_connections.GetConnectNotify())
        notify->SetConnected(connected);
}

void CAudioPluginSkinGUI::UpdateParentWindow()
{
    m_parentWindow = HasNativeWindow() ? m_host->GetParentWindow() : nullptr;
}

void CAudioPluginSkinGUI::SetRect(int left, int top, int right, int bottom)
{
    m_host->SetPosition(left, top);
    int width = right - left;
    int height = bottom - top;
    CapToScreen(width, height);
    m_host->SetSize(width, height);
}

double CAudioPluginSkinGUI::GetScaleFactor() const
{
    Core::CScopedLock lock(m_lock);
    return m_hostScaleFactor * m_skinZoom;
}

void CAudioPluginSkinGUI::SetScaleFactor(double factor)
{
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    // From now on the host's scale stands for the display's, the dialogs' too.
    const bool layerScaleChanged = m_host->SetHostScale(factor);
    {
        // The skin's load reads both under the lock, on the window's thread.
        Core::CScopedLock lock(m_lock);
        if (factor == m_hostScaleFactor && !layerScaleChanged)
            return;
        // The loaded skin's zoom can be the same at the layer's new scale: it is read again all the same.
        if (layerScaleChanged)
            m_forceReload = true;
        m_hostScaleFactor = factor;
    }
    RequestSkinReload();
}

double CAudioPluginSkinGUI::GetHostScaleFactor() const
{
    Core::CScopedLock lock(m_lock);
    return m_hostScaleFactor;
}

void CAudioPluginSkinGUI::SetVisible(bool visible)
{
    if (m_host->IsVisible() != visible)
        m_host->SetVisible(visible);
}

void CAudioPluginSkinGUI::GetSize(int& width, int& height) const
{
    m_host->GetWindowSize(width, height);
    CapToScreen(width, height);
}

void* CAudioPluginSkinGUI::GetNativeWindow() const
{
    return m_host->GetNativeWindow();
}

bool CAudioPluginSkinGUI::MayReleaseSkinNow() const
{
    return m_unwound || Win32::GetMessageHandlingDepth() == 0;
}

bool CAudioPluginSkinGUI::LoadSkin(bool quiet)
{
    const double scale = m_hostScaleFactor * m_skinZoom;
    const bool replace = m_forceReload || !m_host->IsSkinLoaded(m_skinFilePath.GetString(), scale);
    // The shown skin is replaced from the window's queue once the handling beneath has unwound
    // (a dialog or menu its press opened chose the next one); a failure is reported from there.
    if (replace && HasNativeWindow() && !MayReleaseSkinNow()) {
        m_forceReload = true;
        RequestSkinReload();
        if (m_reloadPosted) {
            // The skin that goes waits meanwhile: a script whose box this ended (a host's state
            // load in the box's loop) writes nothing over what replaces it. What the user set in
            // it goes over to the next one, taken before its items leave its model.
            if (!m_skinWaits) {
                CaptureSkinState();
                SetSkinWaiting(true);
            }
            return true;
        }
    }
    m_skinReady = false;
    bool loaded = true;
    if (replace) {
        m_forceReload = false;
        // The user's settings in the skin go over to the next one.
        CaptureSkinState();
        // A skin reloading itself (its reload action, presets naming its files) began a fresh
        // share, a fresh count of hosted loads and a fresh output budget at each reload; one
        // naming a file in another folder (a folder of its own inside its folder) still does.
        AppEngine::ISkinModel* model = m_host->GetSkinModel();
        std::shared_ptr<AppEngine::IScriptSandbox> kept;
        std::shared_ptr<CoreUtilities::COutputBudget> output;
        if (quiet && model)
            kept = model->GetScriptSandbox();
        else
            m_skinHostedLoads.reset();
        // Also on the user's click: a reload button clicked once a second wrote 1 MB a click.
        if ((quiet || m_carryOutput) && model)
            if (System::CFileGate* gate = model->GetFileGate())
                output = gate->GetOutput();
        const CoreUtilities::COutputBudget::CCarryScope carried(output.get());
        const double start = ThreadProcessorSeconds();
        m_host->UnloadSkin();
        if (kept)
            model->SetScriptSandbox(kept);
        // The old skin's model held them; it is gone.
        m_perLoadObjects.clear();
        AddPluginDefines(m_connections, [this](const char* name, const char* value) {
            m_host->SetSkinVariable(name, value);
        });
        for (const auto& [name, value] : m_skinVariables)
            m_host->SetSkinVariable(name.GetString(), value.GetString());
        const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
        m_host->SetUserDataFolder(paths ? paths->GetUserDataFolder() : nullptr);
        m_host->SetProductDataFolder(paths ? paths->GetDataFolder() : nullptr);
        m_host->SetSkinsFolders(paths ? paths->GetFactorySkinsFolder() : nullptr,
                                paths ? paths->GetUserSkinsFolder() : nullptr);
        const AppEngine::ISkinModelExposure* referenced = nullptr;
        loaded = m_host->PreParseSkin(m_skinFilePath.GetString(), referenced);
        if (loaded) {
            if (AppEngine::ISkinModel* model = m_host->GetSkinModel())
                ExposeObjects(*model, referenced);
            loaded = m_host->LoadFile(m_skinFilePath.GetString(), scale);
        }
        if (loaded) {
            m_host->ApplySkinState(m_skinState);
            m_skinStateWaits = false;
        }
        m_changeCountAtLoad = m_host->GetChangeCount();
        // The reload ran on this thread: its processor time, as the share counts the skin's runs
        // (in wall-clock time a busy machine spent the share of a skin reloading a few times).
        if (kept)
            kept->ChargeGUIRequest(ThreadProcessorSeconds() - start);
    }
    if (loaded && !HasNativeWindow()) {
        loaded = m_host->CreateNativeWindow(m_parentWindow);
        if (loaded)
            SetConnected(true);
    }
    m_skinReady = true;
    CapWindowSize();
    FireResizeIfReady();
    return loaded;
}

bool CAudioPluginSkinGUI::LoadSkinWithFallback()
{
    return LoadSkinWithFallback(false);
}

bool CAudioPluginSkinGUI::LoadSkinWithFallback(bool quiet)
{
    Core::CScopedLock lock(m_lock);
    // A skin may name another skin through its string: the same rule as for states holds.
    if (m_skinFilePath.IsEmpty() || m_useGlobalSkin || !System::FileExists(m_skinFilePath.GetString()) ||
        !IsAcceptedSkinPath(m_skinFilePath.GetString())) {
        GetDefaultSkinPath(m_skinFilePath);
        m_useGlobalSkin = true;
    }
    if (LoadSkin(quiet)) {
        PostHeldLoadReport(quiet);
        return true;
    }
    // No dialog here: this may run inside a host's call (getSize, attached). The global skin,
    // then the factory one; the message and the chooser follow from the window's queue.
    CLoadFailure failure;
    failure.globalInUse = m_useGlobalSkin;
    failure.failedPath = m_skinFilePath;
    bool loaded = false;
    if (!m_useGlobalSkin) {
        m_useGlobalSkin = true;
        GetDefaultSkinPath(m_skinFilePath);
        loaded = LoadSkin();
    }
    if (!loaded) {
        Core::CCharString factory(m_skinFilePath);
        GetFactorySkinPath(factory);
        if (!(factory == m_skinFilePath)) {
            m_skinFilePath = factory;
            loaded = LoadSkin();
            failure.factoryReplacedGlobal = loaded;
        }
    }
    failure.nothingLoaded = !loaded;
    PostHeldLoadReport(quiet);
    if (!quiet) {
        PostLoadFailure(failure);
    } else {
        // Nobody chose it: no box and no chooser, which a skin's timer would bring up again and
        // again. The skin's own report file tells what failed.
        WarnForSkin(
            "the skin '" + CoreUtilities::ShortenQuoted(failure.failedPath.GetString()) + "' that a skin asked for could not be loaded; " +
            (loaded ? "the global skin is shown instead" : "no skin could be loaded"));
    }
    return loaded;
}

void CAudioPluginSkinGUI::PostHeldLoadReport(bool quiet)
{
    // From the window's queue, before the failure that follows from it: a load may run inside
    // a host's call. Without a window the report goes; the next Open loads and reports again.
    // A load a skin asked for without the user's input shows no boxes: its timer could ask for
    // them without end (its own report file keeps them).
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    if (!m_host->HasHeldLoadReport())
        return;
    if (quiet) {
        m_host->DropHeldLoadReport();
        return;
    }
    if (!invoker || !HasNativeWindow()) {
        m_host->ShowHeldLoadReport();
        return;
    }
    auto show = Core::MakeCommand([this] {
        BeginModalLoop();
        m_host->ShowHeldLoadReport();
        EndModalLoop();
    });
    invoker->InvokeAsync(show.release(), true);
}

void CAudioPluginSkinGUI::PostLoadFailure(const CLoadFailure& failure)
{
    // One report at a time: a newer failure replaces one that waits.
    m_lastFailure = failure;
    m_lastFailure.choices = m_skinChoices;
    if (m_failureToReport)
        return;
    m_failureToReport = true;
    // Without a window nothing is posted: the next Open tries again and reports then.
    if (!QueueLoadFailure())
        m_failureToReport = false;
}

void CAudioPluginSkinGUI::OnSkinStopped()
{
    CLoadFailure failure;
    {
        Core::CScopedLock lock(m_lock);
        failure.globalInUse = m_useGlobalSkin;
        failure.failedPath = m_skinFilePath;
        // A global skin that stops is as broken as one that fails: cancelling the chooser puts
        // the factory skin in its place.
        failure.factoryReplacedGlobal = m_useGlobalSkin;
    }
    // The user is told it was stopped, not that it failed to load: it loaded and ran.
    AppEngine::ISkinModel* model = m_host->GetSkinModel();
    const std::shared_ptr<Core::CWorkClock> clock = model ? model->GetWorkClock() : nullptr;
    failure.stopped = "The skin was stopped: one call into it ran past its limit";
    if (clock) {
        char limit[32];
        std::snprintf(limit, sizeof limit, "%g", double(clock->GetLimitNs(Core::CWorkClock::EKind::kTurn)) / 1e6);
        const std::string what = clock->GetOverrun();
        failure.stopped += std::string(" of ") + limit + " ms of processor time and waits (in " +
                           (what.empty() ? std::string("the skin's work") : what) + ")";
    }
    failure.stopped += ".";
    PostLoadFailure(failure);
}

bool CAudioPluginSkinGUI::QueueLoadFailure()
{
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    if (!invoker)
        return false;
    auto report = Core::MakeCommand([this] {
        if (!m_failureToReport)
            return;
        // The queue also runs inside a modal loop, such as the load report's box posted just
        // before: the failure's boxes and chooser follow it rather than stack on it.
        if (IsInModalLoop()) {
            m_failureAfterModal = true;
            return;
        }
        m_failureToReport = false;
        const CLoadFailure failure = m_lastFailure;
        // The editor's own work, though it runs in the skin window's message: under a stopped
        // skin's clock every check failed, so the skin in its place never told the host its size.
        const Core::CPluginWork editorsOwn;
        RunLoadFailure(failure);
    });
    return invoker->InvokeAsync(report.release(), true);
}

bool CAudioPluginSkinGUI::RunModal(const std::function<void()>& step)
{
    // A closing editor opens no new loop: it would outlast the close.
    if (m_closePending || m_closing)
        return false;
    BeginModalLoop();
    step();
    const bool open = HasNativeWindow() && !m_closePending && !m_closing;
    EndModalLoop();
    return open && HasNativeWindow();
}

void CAudioPluginSkinGUI::RunLoadFailure(const CLoadFailure& failure)
{
    if (!HasNativeWindow() || failure.nothingLoaded) {
        if (failure.nothingLoaded && HasNativeWindow())
            RunModal([this] {
                m_host->ShowMessage("Could not load factory default skin. Please reinstall the software.",
                                    true);
            });
        return;
    }
    const std::string text =
        failure.stopped.empty()
            ? std::string("Could not load skin. Please choose a valid skin file or cancel to load default.")
            : failure.stopped + " Please choose a skin file or cancel to load default.";
    // A skin chosen since the failure (a host's state, a preset naming another skin), before its
    // box or while the box or the chooser was up, is newer than it: it stands, no box tells of a
    // skin no longer shown, and the chosen skin's load shows it.
    const uint64_t choices = failure.choices;
    if (m_skinChoices != choices)
        return;
    if (!RunModal([this, &text] { m_host->ShowMessage(text.c_str(), true); }) || m_skinChoices != choices)
        return;
    // The choice is made for what failed: the global skin, or the preset's own.
    if (ChooseSkinFileFor(failure.globalInUse, failure.failedPath) || m_closing || m_skinChoices != choices)
        return;
    // Cancelled: the skin that stood in stays, and a factory skin that replaced a broken global
    // skin becomes the global skin.
    Core::CScopedLock lock(m_lock);
    if (m_skinChoices != choices)
        return; // chosen meanwhile (a preset's skin the presets job applied)
    m_useGlobalSkin = true;
    Core::CCharString global;
    GetDefaultSkinPath(global);
    m_skinFilePath = global;
    if (failure.factoryReplacedGlobal) {
        GetFactorySkinPath(m_skinFilePath);
        if (!(m_skinFilePath == global))
            StoreGlobalSkinFile(m_skinFilePath.GetString());
    }
    // A failed pick unloaded the skin that stood in.
    if (HasNativeWindow() &&
        !m_host->IsSkinLoaded(m_skinFilePath.GetString(), m_hostScaleFactor * m_skinZoom))
        LoadSkinWithFallback();
}

bool CAudioPluginSkinGUI::ChooseSkinFile()
{
    Core::CCharString start;
    bool global = true;
    {
        Core::CScopedLock lock(m_lock);
        start = m_skinFilePath;
        global = m_useGlobalSkin;
    }
    return ChooseSkinFileFor(global, start);
}

bool CAudioPluginSkinGUI::ChooseSkinFileFor(bool global, Core::CCharString start)
{
    const char* title = global ? "Choose global skin" : "Choose skin for current preset";
    for (;;) {
        Core::CCharString chosen;
        bool picked = false;
        if (!RunModal([&] { picked = m_host->ChooseSkinFile(title, start.GetString(), chosen); }) || !picked)
            return false;
        bool loaded = false;
        {
            Core::CScopedLock lock(m_lock);
            m_useGlobalSkin = global;
            m_skinFilePath = chosen;
            m_carriedSkinText = "";
            RememberChosenSkin(chosen.GetString());
            loaded = LoadSkin();
            if (loaded && m_useGlobalSkin) {
                Core::CCharString global;
                GetDefaultSkinPath(global);
                if (!(global == chosen))
                    StoreGlobalSkinFile(chosen.GetString());
            }
        }
        // The pick's own report comes first.
        if (m_host->HasHeldLoadReport() && !RunModal([this] { m_host->ShowHeldLoadReport(); }))
            return loaded;
        if (loaded)
            return true;
        if (!RunModal([this] {
                m_host->ShowMessage("Could not load skin. Please choose a valid skin file or cancel.", true);
            }))
            return false;
        // The next round opens beside the file that failed rather than back at the first one.
        start = chosen;
    }
}

void CAudioPluginSkinGUI::StoreGlobalSkinFile(const char* path)
{
    CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (!settings || !path)
        return;
    settings->SetSkinFile(path);
    settings->Save();
}

void CAudioPluginSkinGUI::SetSkinChoice(bool useGlobal, const char* path)
{
    Core::CScopedLock lock(m_lock);
    m_carriedSkinText = "";
    m_useGlobalSkin = useGlobal;
    m_skinFilePath = path ? path : "";
    ++m_skinChoices;
    // The menus and the settings dialog pass what the user chose.
    if (!useGlobal)
        RememberChosenSkin(m_skinFilePath.GetString());
}

void CAudioPluginSkinGUI::ReloadSkin()
{
    ReloadSkin(nullptr);
}

void CAudioPluginSkinGUI::ReloadSkin(const char* asking)
{
    if (!TakeSkinReload(asking))
        return;
    m_forceReload = true;
    RequestSkinReload();
}

bool CAudioPluginSkinGUI::TakeSkinReload(const char* what)
{
    // The editor's own calls are no skin's.
    if (!what) {
        m_reloadQuiet = false;
        m_reloadBySkin = false;
        return true;
    }
    // Without a window nothing reloads now (the next Open loads the choice); a reload posted
    // already takes this change along.
    if (!HasNativeWindow())
        return true;
    const bool input = System::IsInUserGesture();
    // Each reload cost a whole load outside the skin's share, and began a fresh one.
    if (!m_reloadPosted && !input && !(m_skinRequest && m_skinRequestUser) && RefuseWhileShareSpent(what))
        return false;
    if (!m_reloadPosted && !AppEngine::GUIActions::CSkinReloadGate::Take(what))
        return false;
    m_reloadQuiet = m_reloadPosted ? m_reloadQuiet && !input : !input;
    m_reloadBySkin = m_reloadPosted ? m_reloadBySkin : true;
    return true;
}

void CAudioPluginSkinGUI::OnSkinHostSizeChanged()
{
    m_sizeChangePending = true;
    CapWindowSize();
    FireResizeIfReady();
}

void CAudioPluginSkinGUI::CapWindowSize()
{
    // A skin that keeps its size against the resize must not bring us back here for ever.
    if (m_capping || !HasNativeWindow())
        return;
    int width = 0, height = 0;
    m_host->GetWindowSize(width, height);
    int cappedWidth = width, cappedHeight = height;
    CapToScreen(cappedWidth, cappedHeight);
    if (cappedWidth == width && cappedHeight == height)
        return;
    m_capping = true;
    m_host->SetSize(cappedWidth, cappedHeight);
    m_capping = false;
}

void CAudioPluginSkinGUI::FireResizeIfReady()
{
    // A size change while a skin loads is told once, after the load.
    if (!m_sizeChangePending || !HasNativeWindow() || !m_skinReady)
        return;
    m_resizeEvent.Notify();
    m_sizeChangePending = false;
}

void CAudioPluginSkinGUI::RunPostedReload()
{
    Core::CScopedLock lock(m_lock);
    if (!m_reloadPosted)
        return;
    m_reloadPosted = false;
    // Never under a loop that runs on the old skin's stack: after the outermost one.
    if (m_modalDepth > 0) {
        m_reloadAfterModal = true;
        return;
    }
    const bool outer = std::exchange(m_unwound, true);
    const bool carried = std::exchange(m_carryOutput, std::exchange(m_reloadBySkin, false));
    // Not the old skin's turn: that skin may be the one its clock stopped.
    const Core::CPluginWork editorsOwn;
    LoadSkinWithFallback(std::exchange(m_reloadQuiet, false));
    // The skin that waited for this stayed (the choice fell back to it): it goes on.
    if (HasNativeWindow() && !m_closePending)
        SetSkinWaiting(false);
    m_carryOutput = carried;
    m_unwound = outer;
}

void CAudioPluginSkinGUI::SetSkinWaiting(bool waiting)
{
    if (waiting == m_skinWaits)
        return;
    m_skinWaits = waiting;
    m_host->SetSkinWaiting(waiting);
}

void CAudioPluginSkinGUI::BeginModalLoop()
{
    // The loop, and whatever runs in it but the skin's own messages (each a turn of its own), is
    // the editor's: charged to the skin's click that opened it, a settings session stopped the
    // skin and cut its own write-back.
    m_modalWork.push_back(std::make_unique<SModalWork>());
    // The host's loop waits meanwhile: queued main-thread work is served from the layer's timers.
    if (m_modalDepth++ == 0)
        StartModalJob();
}

void CAudioPluginSkinGUI::EndModalLoop()
{
    if (m_modalDepth == 0)
        return;
    // Let go last: what the loop's end runs (a close, a failure's report) is the editor's too.
    std::unique_ptr<SModalWork> work;
    if (!m_modalWork.empty()) {
        work = std::move(m_modalWork.back());
        m_modalWork.pop_back();
    }
    if (--m_modalDepth > 0)
        return;
    StopModalJob();
    const bool failureWaits = std::exchange(m_failureAfterModal, false);
    if (m_closePending) {
        Close();
        return;
    }
    if (failureWaits && m_failureToReport && !QueueLoadFailure())
        m_failureToReport = false;
    if (m_reloadAfterModal) {
        m_reloadAfterModal = false;
        RequestSkinReload();
    }
}

void CAudioPluginSkinGUI::DisableSkinModel()
{
    Core::CScopedLock lock(m_lock);
    m_host->SetSkinModelEnabled(false);
}

void CAudioPluginSkinGUI::EnableSkinModel()
{
    Core::CScopedLock lock(m_lock);
    m_host->SetSkinModelEnabled(HasNativeWindow());
}

void CAudioPluginSkinGUI::RunOnSkinThread(void (CAudioPluginSkinGUI::*operation)())
{
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    if (HasNativeWindow() && invoker && !m_host->IsSkinThread())
        invoker->InvokeAsync(new Core::TCommand<CAudioPluginSkinGUI>(this, operation), true);
    else
        (this->*operation)();
}

void CAudioPluginSkinGUI::BeginStateLoad()
{
    // The skin model is switched off while a state loads, on the skin's thread.
    Core::CScopedLock lock(m_lock);
    RunOnSkinThread(&CAudioPluginSkinGUI::DisableSkinModel);
}

void CAudioPluginSkinGUI::EndStateLoad()
{
    Core::CScopedLock lock(m_lock);
    RunOnSkinThread(&CAudioPluginSkinGUI::EnableSkinModel);
}

bool CAudioPluginSkinGUI::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    Core::CScopedLock lock(m_lock);
    // Off the skin thread the skin is not touched: the state captured there last is written.
    // A record without the skin's data needs none.
    if (m_host->IsSkinThread() && !LeavesOutSkinData(stream.GetContext()))
        CaptureSkinState();
    Serialize(stream);
    return true;
}

bool CAudioPluginSkinGUI::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    Core::CScopedLock lock(m_lock);
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    if (!HasNativeWindow() || m_host->IsSkinThread() || !invoker) {
        ReadState(stream);
        return true;
    }
    // Another thread reads while a skin is shown: everything read travels to the skin thread,
    // which alone touches the skin and the live choice. The command owns the state: a post
    // dropped unrun frees it.
    std::shared_ptr<CTempState> temp = ReadTempState(stream);
    auto apply = Core::MakeCommand([this, temp] { ApplyTempState(*temp); });
    // The window went meanwhile: nothing is shown, so it applies here.
    if (!invoker->InvokeAsync(apply.release(), true))
        ApplyTempState(*temp);
    return true;
}

std::shared_ptr<CAudioPluginSkinGUI::CTempState>
CAudioPluginSkinGUI::ReadTempState(Serialization::IReadDataStream& stream) const
{
    auto temp = std::make_shared<CTempState>();
    ReadSkinChoice(stream, temp->choice);
    // A partial record leaves what it does not hold.
    temp->skinState = std::make_unique<AppEngine::CModelState>(m_skinState);
    CSkinRecordReader skin(*temp->skinState);
    if (!stream.ReadObject("skin", skin) && !stream.IsIncremental())
        temp->skinState->Clear();
    return temp;
}

void CAudioPluginSkinGUI::ApplyTempState(CTempState& temp)
{
    Core::CScopedLock lock(m_lock);
    // Only the loads the editor runs for the skin: a host's state or program change meanwhile is
    // the host's.
    const bool requested =
        m_skinRequest != nullptr && ((m_loadingPreset && !m_outsidePresetLoad) || m_restoringHistory);
    if (requested)
        CheckRequestedChoice(temp);
    const bool reload = ApplySkinChoice(temp.choice);
    m_skinState = *temp.skinState;
    // A skin's request runs on its own stack: its reload waits for the window's queue.
    if (reload && requested)
        RequestSkinReload();
    else if (reload)
        LoadSkinWithFallback();
    else if (HasNativeWindow())
        m_host->ApplySkinState(m_skinState);
    else
        m_skinStateWaits = true; // the skin kept for the reopen takes it once it runs again
    FlushReports();
}

void CAudioPluginSkinGUI::RunSkinRequest(const char* what, const std::function<void()>& request, bool input)
{
    const uint64_t actions = AppEngine::GUIActions::CSkinReloadGate::CountUserActions();
    // A script run by one click may execute an action many times: one request is the user's.
    const bool user = input && actions != m_userRequestActions;
    if (user)
        m_userRequestActions = actions;
    // Its timer loading presets held the host's loop for good.
    if (!user && RefuseWhileShareSpent(what))
        return;
    const char* outer = std::exchange(m_skinRequest, what ? what : "");
    const bool outerInput = std::exchange(m_skinRequestInput, input);
    const bool outerUser = std::exchange(m_skinRequestUser, user);
    const uint64_t outerActions = std::exchange(m_skinRequestActions, actions);
    {
        // What the skin asked for is the editor's (its menus, boxes, dialogs and preset loads):
        // run whole, outside the skin's turn, also after its clock stopped.
        const Core::CPluginWork own;
        request();
    }
    m_skinRequest = outer;
    m_skinRequestInput = outerInput;
    m_skinRequestUser = outerUser;
    m_skinRequestActions = outerActions;
}

bool CAudioPluginSkinGUI::RefuseWhileShareSpent(const char* what)
{
    AppEngine::ISkinModel* model = m_host->GetSkinModel();
    const std::shared_ptr<AppEngine::IScriptSandbox> sandbox = model ? model->GetScriptSandbox() : nullptr;
    if (!sandbox || !sandbox->IsGUIShareSpent()) {
        m_skinRequestRefusedTold = false;
        return false;
    }
    if (!std::exchange(m_skinRequestRefusedTold, true))
        if (Core::IMessageLog* log = model->GetObjects().GetMessageLog())
            log->Log(1,
                     (std::string(what && *what ? what : "request") +
                      ": the skin spent its share of the host's GUI thread; what it asks without the "
                      "user's input is refused until the share falls back")
                         .c_str(),
                     0);
    return true;
}

void CAudioPluginSkinGUI::RunRestore(const std::function<void()>& restore)
{
    if (!m_skinRequest) {
        restore();
        return;
    }
    // Each restore a skin asked for counted 64 hosted plug-ins afresh, and ran outside its share.
    if (!m_skinHostedLoads)
        m_skinHostedLoads = std::make_shared<PluginHost::CHostedLoadBudget>();
    const std::shared_ptr<PluginHost::CHostedLoadBudget> loads = m_skinRequestUser ? nullptr : m_skinHostedLoads;
    AppEngine::ISkinModel* model = m_host->GetSkinModel();
    const std::shared_ptr<AppEngine::IScriptSandbox> sandbox = model ? model->GetScriptSandbox() : nullptr;
    const auto start = std::chrono::steady_clock::now();
    {
        const PluginHost::CHostedRestoreScope scope(PluginHost::CHostedRestoreScope::CHosted{loads.get()});
        // A restore inside another (an editor the restored values open) counts in the outer's time.
        ++m_skinRestoreDepth;
        restore();
        --m_skinRestoreDepth;
    }
    if (sandbox && m_skinRestoreDepth == 0)
        sandbox->ChargeGUIRequest(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void CAudioPluginSkinGUI::CheckRequestedChoice(CTempState& temp)
{
    CSkinChoice& choice = temp.choice;
    if (choice.useGlobalSkin == m_useGlobalSkin && choice.path == m_skinFilePath && choice.zoom == m_skinZoom)
        return;
    // A skin's timer loading presets that name its other skin files reloaded it without end,
    // each load with a fresh budget and a data folder of its own.
    const bool input = m_skinRequestInput ||
                       AppEngine::GUIActions::CSkinReloadGate::CountUserActions() != m_skinRequestActions;
    if (input && (!HasNativeWindow() || TakeSkinReload(m_skinRequest)))
        return;
    choice.useGlobalSkin = m_useGlobalSkin;
    choice.path = m_skinFilePath;
    choice.zoom = m_skinZoom;
    choice.missingPath = "";
    choice.refusedPath = "";
    choice.refusedText = m_carriedSkinText;
}

void CAudioPluginSkinGUI::CaptureSkinState() const
{
    // A closed editor's skin waits, its collections' items out of its model: what it held was
    // captured as it closed, and a state read since is newer than the skin. So does a skin that
    // waits for its replace or the window's end.
    if (!HasNativeWindow() || m_skinWaits)
        return;
    AppEngine::CModelState captured;
    captured.SetItemCallback(m_connections.GetCustomPropertyInitFactory());
    if (m_host->CaptureSkinState(captured))
        m_skinState = captured;
}

void CAudioPluginSkinGUI::Serialize(Serialization::IWriteDataStream& stream) const
{
    stream.WriteInt("version", kRecordVersion);
    if (m_useGlobalSkin && !m_carriedSkinText.IsEmpty()) {
        stream.WriteBool("useDefault", false);
        stream.WriteString("skinFile", m_carriedSkinText.GetString());
    } else {
        stream.WriteBool("useDefault", m_useGlobalSkin);
        if (!m_useGlobalSkin)
            stream.WriteString("skinFile", EncodeSkinPath(m_skinFilePath).GetString());
    }
    if (!NamesPreset(stream.GetContext()))
        stream.WriteDouble("skinZoom", m_skinZoom);
    // An undo step carries the user's part of the mark: the host's values are in no step.
    stream.WriteBool("changedSincePresetLoaded", IsUndoStep(stream.GetContext()) ? m_stepModified : m_modified);
    // The user's pick is this instance's own: in its undo steps and the host's state (a reopened
    // session saves over it as before), never in a preset. A state without one lacks the key, as
    // older states do.
    if (IsUndoStep(stream.GetContext()) ||
        (KeepsUserPick(stream.GetContext()) && !m_userChosenPresetFile.IsEmpty()))
        stream.WriteString(kUserPresetFileKey, m_userChosenPresetFile.GetString());
    // Left out, the skin's record holds an empty state: read, the skin takes its defaults.
    const AppEngine::CModelState nothing;
    stream.WriteObject("skin", CSkinRecordWriter(LeavesOutSkinData(stream.GetContext()) ? nothing : m_skinState));
}

void CAudioPluginSkinGUI::LogForSkin(const char* text)
{
    if (!text || !*text)
        return;
    Core::CScopedLock lock(m_lock);
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    if (HasNativeWindow() && invoker && !m_host->IsSkinThread()) {
        // The skin's log is its thread's: a post dropped with the window says nothing.
        const std::string line(text);
        invoker->InvokeAsync(Core::MakeCommand([this, line] { WriteSkinLog(line); }).release(), true);
        return;
    }
    WriteSkinLog(text);
}

void CAudioPluginSkinGUI::WriteSkinLog(const std::string& text)
{
    AppEngine::ISkinModel* model = m_host->GetSkinModel();
    if (Core::IMessageLog* log = model ? model->GetObjects().GetMessageLog() : nullptr)
        log->Log(1, text.c_str(), 0);
}

void CAudioPluginSkinGUI::ReadSkinChoice(Serialization::IReadDataStream& stream, CSkinChoice& choice) const
{
    const bool incremental = stream.IsIncremental();
    choice.useGlobalSkin = m_useGlobalSkin;
    choice.path = m_skinFilePath;
    choice.zoom = m_skinZoom;
    choice.modified = IsUndoStep(stream.GetContext()) ? m_stepModified : m_modified;
    choice.undoStep = IsUndoStep(stream.GetContext());
    choice.readsUserPick = KeepsUserPick(stream.GetContext());
    choice.userPresetFile = m_userChosenPresetFile;
    if (choice.readsUserPick) {
        // Older states lack the pick: nothing picked.
        char* text = nullptr;
        if (stream.ReadString(kUserPresetFileKey, &text)) {
            choice.userPresetFile = text ? text : "";
            System::NormalizePath(choice.userPresetFile);
            // A host's state or a paste from elsewhere names a pick only if the user picked that
            // file on this computer; the instance's own undo steps hold its pick as it was.
            const CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
            if (!choice.undoStep && !choice.userPresetFile.IsEmpty() &&
                !(settings && settings->IsChosenPresetFile(choice.userPresetFile.GetString())))
                choice.userPresetFile = "";
        } else if (!incremental) {
            choice.userPresetFile = "";
        }
        delete[] text;
    }

    int32_t version = 0;
    if (!stream.ReadInt("version", &version))
        version = 0;

    const bool choiceRead = stream.ReadBool("useDefault", &choice.useGlobalSkin);
    if (!choiceRead && !incremental)
        choice.useGlobalSkin = true;
    if ((choiceRead || incremental) && !choice.useGlobalSkin) {
        char* text = nullptr;
        Core::CCharString stored;
        if (stream.ReadString("skinFile", &text)) {
            stored = text ? text : "";
            choice.path = DecodeSkinPath(text);
            delete[] text;
        } else if (!incremental) {
            choice.path = "";
        }
        // This computer's folders and lists by the text first: a path a project names elsewhere
        // is never looked up (an unreachable network path would hold the host's thread).
        const bool textAccepted = IsAcceptedSkinText(choice.path.GetString());
        if (textAccepted && !IsRegularFile(choice.path.GetString())) {
            choice.missingPath = choice.path;
            choice.useGlobalSkin = true;
        } else if (!textAccepted || !IsAcceptedSkinPath(choice.path.GetString())) {
            // A project or preset from elsewhere must not load a skin shipped beside it.
            choice.refusedPath = choice.path;
            choice.refusedText = stored.IsEmpty() ? EncodeSkinPath(choice.path) : stored;
            choice.useGlobalSkin = true;
        }
    }
    if (!NamesPreset(stream.GetContext())) {
        double zoom = choice.zoom;
        if (!stream.ReadDouble("skinZoom", &zoom) && !incremental)
            zoom = 1.0;
        // A zoom that is not a positive number would size the skin to nothing: the old one stays.
        // Others are held to the editor's range: a huge one would paint for minutes.
        if (zoom > 0.0 && std::isfinite(zoom))
            choice.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    }
    if (choice.useGlobalSkin)
        GetDefaultSkinPath(choice.path);

    // Records older than the version key leave the flag alone, unless only part of a state is read.
    if (version >= 1 || incremental) {
        bool modified = choice.modified;
        if (!stream.ReadBool("changedSincePresetLoaded", &modified) && !incremental)
            modified = false;
        choice.modified = modified;
    }
}

bool CAudioPluginSkinGUI::ApplySkinChoice(const CSkinChoice& choice)
{
    const bool changed = choice.useGlobalSkin != m_useGlobalSkin || !(choice.path == m_skinFilePath) ||
                         choice.zoom != m_skinZoom;
    if (changed)
        ++m_skinChoices;
    m_useGlobalSkin = choice.useGlobalSkin;
    m_skinFilePath = choice.path;
    m_skinZoom = choice.zoom;
    m_chosenZoom = 0.0;
    m_carriedSkinText = choice.refusedText;
    if (choice.readsUserPick)
        m_userChosenPresetFile = choice.userPresetFile;
    SetModified(choice.modified);
    if (!choice.missingPath.IsEmpty()) {
        const std::string text = "The skin file \"" + std::string(choice.missingPath.GetString()) +
                                 "\" is missing; the global skin is shown instead.";
        ReportLater(text.c_str(), false);
    }
    if (!choice.refusedPath.IsEmpty()) {
        const std::string text = "The skin file \"" + std::string(choice.refusedPath.GetString()) +
                                 "\" lies outside the skins folders and was not chosen on this computer; the "
                                 "global skin is shown instead.";
        ReportLater(text.c_str(), false);
    }
    return HasNativeWindow() && changed;
}

void CAudioPluginSkinGUI::ReadState(Serialization::IReadDataStream& stream)
{
    // Here only without a window or on the skin's own thread.
    ApplyTempState(*ReadTempState(stream));
}

bool CAudioPluginSkinGUI::IsAcceptedSkinPath(const char* path) const
{
    if (!path || !*path || System::IsPathTooLong(path))
        return false;
    const CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (settings && (settings->IsChosenSkinFile(path) ||
                     System::ResolvePathForAccess(path) ==
                         System::ResolvePathForAccess(settings->GetSkinFile().GetString())))
        return true;
    std::vector<const char*> folders{m_dataFolder.GetString()};
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPaths()) {
        folders.push_back(paths->GetFactorySkinsFolder());
        folders.push_back(paths->GetUserSkinsFolder());
        folders.push_back(paths->GetDataFolder());
    }
    for (const char* folder : folders)
        if (folder && *folder && System::IsPathInFolder(path, folder))
            return true;
    return false;
}

bool CAudioPluginSkinGUI::IsAcceptedSkinText(const char* path) const
{
    const std::string text = System::LexicalPath(path);
    if (text.empty())
        return false;
    const CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (settings &&
        (settings->IsChosenSkinFile(path) || text == System::LexicalPath(settings->GetSkinFile().GetString())))
        return true;
    std::vector<const char*> folders{m_dataFolder.GetString()};
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPaths()) {
        folders.push_back(paths->GetFactorySkinsFolder());
        folders.push_back(paths->GetUserSkinsFolder());
        folders.push_back(paths->GetDataFolder());
    }
    for (const char* folder : folders)
        if (folder && *folder && IsTextInFolder(text, folder))
            return true;
    return false;
}

void CAudioPluginSkinGUI::RememberChosenSkin(const char* path)
{
    CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (settings && path && *path && !IsAcceptedSkinPath(path) && settings->AddChosenSkinFile(path))
        settings->Save();
}

Core::CCharString CAudioPluginSkinGUI::EncodeSkinPath(const Core::CCharString& path) const
{
    Core::CCharString coded(path);
    System::NormalizePath(coded);
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPaths()) {
        if (!ReplacePrefix(coded, paths->GetFactorySkinsFolder(), kFactorySkinsPlaceholder))
            ReplacePrefix(coded, paths->GetUserSkinsFolder(), kUserSkinsPlaceholder);
    } else {
        System::MakeRelativePath(coded, m_dataFolder.GetString());
    }
    System::ToForwardSlashes(coded);
    return coded;
}

Core::CCharString CAudioPluginSkinGUI::DecodeSkinPath(const char* text) const
{
    Core::CCharString path(text ? text : "");
    if (path.IsEmpty())
        return path;
    bool replaced = false;
    if (const IAudioPluginDataPath* paths = m_connections.GetDataPaths()) {
        // An installation without the folder keeps the placeholder: the file is then missing
        // and the next load falls back to the global skin.
        const char* factory = paths->GetFactorySkinsFolder();
        const char* user = paths->GetUserSkinsFolder();
        replaced = factory[0] && ReplacePrefix(path, kFactorySkinsPlaceholder, factory);
        if (!replaced)
            replaced = user[0] && ReplacePrefix(path, kUserSkinsPlaceholder, user);
    }
    System::NormalizePath(path);
    if (!replaced)
        System::MakeAbsolutePath(path, m_dataFolder.GetString());
    return path;
}

void CAudioPluginSkinGUI::SetModified(bool modified)
{
    m_stepModified = modified;
    ShowModified(modified);
}

void CAudioPluginSkinGUI::ShowModified(bool modified)
{
    if (modified == m_modified)
        return;
    m_modified = modified;
    m_modifiedEvent.Notify();
}

void CAudioPluginSkinGUI::RequestSkinReload()
{
    // Reloads happen in the skin's window; without one the next Open loads the current choice.
    if (m_reloadPosted || !HasNativeWindow())
        return;
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    // Owned by the invoker, which drops it unrun when the window goes first. The old skin goes:
    // never from a loop that runs inside an event of it (a box its press opened).
    m_reloadPosted =
        invoker &&
        invoker->InvokeAsync(System::MakeRunWhenUnwound([this] { RunPostedReload(); }).release(), true);
}

void CAudioPluginSkinGUI::RecordHistoryPoint()
{
    Serialization::IHistoryManager* history = m_connections.GetUndoHistory();
    // A step recorded while an undo or redo applies its state would cut the redo branch.
    if (history && !history->IsRestoring())
        history->AddState();
}

void CAudioPluginSkinGUI::RequestHistoryPoint()
{
    PostHistoryWork(&Serialization::IHistoryManager::AddState);
}

void CAudioPluginSkinGUI::RequestHistoryRestart()
{
    Core::CScopedLock lock(m_lock);
    // Kept until done: a post the window's end drops leaves it to the next Open.
    m_historyRestartAsked.store(true);
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    if (HasNativeWindow() && invoker)
        invoker->InvokeAsync(Core::MakeCommand([this] { RestartHistoryIfAsked(); }).release(), true);
}

void CAudioPluginSkinGUI::RestartHistoryIfAsked()
{
    Serialization::IHistoryManager* history = m_connections.GetUndoHistory();
    if (!history || history->IsRestoring() || !m_historyRestartAsked.exchange(false))
        return;
    // What the host loaded starts the history, as a reopened session does: an undo never goes
    // back across it to what the user had before.
    history->Clear();
    history->UpdateCurrentState();
}

void CAudioPluginSkinGUI::PostHistoryWork(void (Serialization::IHistoryManager::*work)())
{
    Core::CScopedLock lock(m_lock);
    // Changes made through a shown skin become undo steps; without a window there is none.
    Serialization::IHistoryManager* history = m_connections.GetUndoHistory();
    if (!HasNativeWindow() || !history || history->IsRestoring())
        return;
    // Posted: the step then follows what the skin's thread still has queued of the change (the
    // writes of the skin's proxies). The invoker drops it unrun when the window goes first. A
    // step recorded while an undo or redo applies its state would cut the redo branch.
    if (System::IThreadInvoker* invoker = m_host->GetThreadInvoker())
        invoker->InvokeAsync(Core::MakeCommand([this, work] {
                                 Serialization::IHistoryManager* current = m_connections.GetUndoHistory();
                                 if (current && !current->IsRestoring())
                                     (current->*work)();
                             }).release(),
                             true);
}

void CAudioPluginSkinGUI::NotePresetSaved(bool stepFollows)
{
    Core::CScopedLock lock(m_lock);
    if (IUndoParamRecord* record = m_connections.GetUndoParams())
        record->TakePresentValues();
    Serialization::IHistoryManager* history = m_connections.GetUndoHistory();
    if (!stepFollows && history && !history->IsRestoring())
        history->UpdateCurrentState();
}

void CAudioPluginSkinGUI::ExposeObjects(AppEngine::ISkinModel& model,
                                        const AppEngine::ISkinModelExposure* referenced)
{
    using namespace DataModel::Objects;
    // Only what the skin names is made; the skin's own objects win (an identifier the skin
    // defines itself is refused here).
    std::vector<std::pair<Core::CCharString, IAction*>> actions;
    auto add = [&](const char* identifier) {
        if (!IsActionWanted(referenced, identifier))
            return;
        if (IAction* action = FindActionByIdentifier(identifier))
            actions.emplace_back(Core::CCharString(identifier), action);
    };
    for (const char* id :
         {"OpenMenu", "OpenPresetsMenu", "DisplayAbout", "OpenManual", "OpenWebsite", "OpenPresetSettings",
          "OpenGlobalSettings", "Undo", "Redo", "LoadPreset", "SavePreset", "SaveCurrentPreset",
          "RevertCurrentPreset", "SaveAsDefaultPreset", "NextPreset", "PreviousPreset"})
        add(id);
    if (m_presetsManager) {
        auto name = std::make_unique<ConstStringWrapper>(this, &CAudioPluginSkinGUI::GetPresetName,
                                                         &m_presetNameEvent, nullptr);
        name->GetEditableInfo().SetName("Preset Name");
        name->GetEditableInfo().SetDefault("No Name");
        model.AddConstString("current_preset.name", name.release(), referenced, 1);
        auto absolute = std::make_unique<StringWrapper>(this, &CAudioPluginSkinGUI::GetPresetFilePath,
                                                        &CAudioPluginSkinGUI::SetPresetFilePathText,
                                                        &m_presetPathEvent, nullptr);
        absolute->GetEditableInfo().SetName("Preset Path");
        model.AddString("current_preset.absolute_path", absolute.release(), referenced, 1);
        auto relative = std::make_unique<StringWrapper>(this, &CAudioPluginSkinGUI::GetPresetRelativePath,
                                                        &CAudioPluginSkinGUI::SetPresetRelativePathText,
                                                        &m_presetPathEvent, nullptr);
        relative->GetEditableInfo().SetName("Preset Path");
        model.AddString("current_preset.path", relative.release(), referenced, 1);
        CParamInfo modified(kParamTypeBoolean, 0, 1, 0, "Preset Modified");
        model.AddConstParam("current_preset.modified",
                            DataModel::CreateConstValueWrapper(
                                this, &modified, &CAudioPluginSkinGUI::IsPresetModified, &m_modifiedEvent),
                            referenced, 1);
    }
    add("ResetPresetMIDISettings");
    add("SavePresetMIDISettingsAsGlobal");
    AddSetupCommands(model, referenced, actions);
    add("gui.Reload");
    // Whole percents: the continuous type's own text would show "100.00".
    CParamInfo zoom(kParamTypeContinuous, 70, 200, 100, "Zoom", "%", nullptr,
                    new CParamValueToText("%.0f", false, "{value}"));
    model.AddParam("gui.zoom",
                   DataModel::CreateValueWrapper(this, &zoom, &CAudioPluginSkinGUI::GetZoomPercent,
                                                 &CAudioPluginSkinGUI::SetSkinZoomPercent),
                   referenced, 1);
    auto skinFile =
        std::make_unique<StringWrapper>(this, &CAudioPluginSkinGUI::GetSkinFileTextValue,
                                        &CAudioPluginSkinGUI::SetSkinFileTextValue, nullptr, nullptr);
    skinFile->GetEditableInfo().SetName("Skin File");
    Core::CCharString defaultSkin;
    GetDefaultSkinPath(defaultSkin);
    skinFile->GetEditableInfo().SetDefault(defaultSkin.GetString());
    model.AddString("gui.skin_file", skinFile.release(), referenced, 1);

    // The running plug-in's "dsp." and "midi." objects: their changes refresh the skin's proxies;
    // editing a MIDI control setting of the preset ends its use of the global settings. A hosted
    // editor's proxies poll their sources. Their changes are not the model's own changes: the
    // skin hears the plug-in's news once, from the models' thread (a second hearing split an
    // edit's undo step).
    RegisterBuiltInSkinObjects(m_connections, model, referenced, m_host->GetProxyUpdateCommand(),
                               nullptr, &m_inputEditedCommand, &m_outputEditedCommand,
                               m_hostedEditor);
    for (auto& [identifier, action] : actions) {
        model.AddAction(identifier.GetString(), action, referenced, 0);
        const std::string enabledId = std::string(identifier.GetString()) + ".enabled";
        if (!IsReferenced(referenced, enabledId.c_str()))
            continue;
        CParamInfo info(kParamTypeBoolean, 0, 1, action->IsEnabled() ? 1 : 0, enabledId.c_str(), nullptr,
                        nullptr, new CEnumToText("disabled;enabled", 0, false));
        model.AddConstParam(enabledId.c_str(),
                            DataModel::CreateConstValueWrapper<Core::IConstEnable>(
                                static_cast<Core::IConstEnable*>(action), &info,
                                &Core::IConstEnable::IsEnabled, action->GetEnableChangedEvent()),
                            nullptr, 1);
    }
    // The plug-in's models, each under its own name.
    if (IAudioPluginModel* models = m_connections.GetPluginModel())
        for (AppEngine::ISkinModel* other :
             {models->GetModel(), models->GetSharedModel(), models->GetGlobalModel()})
            if (other)
                AppEngine::ExposeModel(model, *other, referenced);
}

void CAudioPluginSkinGUI::AddSetupCommands(
    AppEngine::ISkinModel& /*model*/, const AppEngine::ISkinModelExposure* referenced,
    std::vector<std::pair<Core::CCharString, DataModel::Objects::IAction*>>& actions)
{
    // The MIDI control setup of each parameter, of the preset triggers and of the transport, as
    // the menus and settings code makes them; made for this load only.
    const CSkinGUICommandMakers& makers = GetSkinGUICommandMakers();
    if (!m_connections.GetMIDIController() || !m_midiMessageProxy)
        return;
    std::vector<std::string> ids;
    const int inputs = m_connections.GetInputParams() ? m_connections.GetInputParams()->GetCount() : 0;
    const int outputs = m_connections.GetOutputParams() ? m_connections.GetOutputParams()->GetCount() : 0;
    for (int i = 0; i < inputs; ++i)
        ids.push_back("Show_dsp.input" + std::to_string(i) + "_ControlSetup");
    for (int i = 0; i < outputs; ++i)
        ids.push_back("Show_dsp.output" + std::to_string(i) + "_ControlSetup");
    ids.emplace_back("Show_NextPreset_ControlSetup");
    ids.emplace_back("Show_PreviousPreset_ControlSetup");
    // The transport's controls, each only when the host maps it.
    if (ITransportControl* transport = m_connections.GetTransport()) {
        if (transport->GetTapTempoTrigger())
            ids.emplace_back("Show_TapTempo_ControlSetup");
        if (transport->GetRewindTrigger())
            ids.emplace_back("Show_dsp.transport.Rewind_ControlSetup");
        if (transport->GetPlayingControlSetting())
            ids.emplace_back("Show_dsp.transport.playing_ControlSetup");
        if (transport->GetRecordingControlSetting())
            ids.emplace_back("Show_dsp.transport.recording_ControlSetup");
    }
    auto keep = [&](const char* id, Core::ICommand* command, bool owned, const char* name) {
        auto action = std::make_unique<DataModel::Objects::CAction>(command, owned);
        if (name)
            action->GetEditableInfo().SetName(name);
        actions.emplace_back(Core::CCharString(id), action.get());
        m_perLoadObjects.push_back(std::move(action));
    };
    if (makers.makeControlSetupCommand)
        for (const std::string& id : ids)
            if (IsActionWanted(referenced, id.c_str()))
                if (Core::ICommand* command = makers.makeControlSetupCommand(*this, id.c_str()))
                    keep(id.c_str(), new CSkinBoxCommand(id, command), true, nullptr);
    if (makers.showControlInputSettings && IsActionWanted(referenced, "Show_AllControls_Setup"))
        keep("Show_AllControls_Setup",
             new Core::TCommand<CAudioPluginSkinGUI>(
                 this,
                 &CAudioPluginSkinGUI::RunDialogMakerCommand<&CSkinGUICommandMakers::showControlInputSettings,
                                                             kControlSettingsAction>),
             true, "Control Settings Window...");
}

void CAudioPluginSkinGUI::ReportLater(const char* text, bool error)
{
    m_pendingReports.emplace_back(Core::CCharString(text), error);
}

void CAudioPluginSkinGUI::FlushReports()
{
    // Shown after the call that found them: never a modal loop inside a host's call.
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    if (m_pendingReports.empty() || !HasNativeWindow() || !invoker)
        return;
    for (auto& [text, error] : m_pendingReports) {
        auto show = Core::MakeCommand([this, message = std::string(text.GetString()), isError = error] {
            BeginModalLoop();
            m_host->ShowMessage(message.c_str(), isError);
            EndModalLoop();
        });
        invoker->InvokeAsync(show.release(), true);
    }
    m_pendingReports.clear();
}

void CAudioPluginSkinGUI::SetSkinVariable(const char* name, const char* value)
{
    if (!name)
        return;
    for (auto& [key, text] : m_skinVariables)
        if (key == name) {
            text = value ? value : "";
            return;
        }
    m_skinVariables.emplace_back(Core::CCharString(name), Core::CCharString(value ? value : ""));
}

bool CAudioPluginSkinGUI::AddCustomWidgetFactory(const char* elementName,
                                                 AppEngine::ICustomWidgetFactory* factory, int owned)
{
    return m_host->AddCustomWidgetFactory(elementName, factory, owned != 0);
}

bool CAudioPluginSkinGUI::AddCustomActionFactory(const char* typeName,
                                                 AppEngine::ICustomActionFactory* factory, int owned)
{
    return m_host->AddCustomActionFactory(typeName, factory, owned != 0);
}

const char* CAudioPluginSkinGUI::GetUpdatesAddress() const
{
    const DSP::IConstFilterProductInfo* product = m_connections.GetProductInfo();
    const char* address = product ? product->GetUpdatesAddress() : nullptr;
    return address ? address : "";
}

const char* CAudioPluginSkinGUI::GetSkinsAddress() const
{
    const DSP::IConstFilterProductInfo* product = m_connections.GetProductInfo();
    const char* address = product ? product->GetSkinsAddress() : nullptr;
    return address ? address : "";
}

// Connection actions: the undo history's and the preset triggers' MIDI settings.

void CAudioPluginSkinGUI::CreateConnectionActions()
{
    using Wrapper = DataModel::Objects::TConstAsyncActionWrapper<CAudioPluginSkinGUI>;
    m_history = m_connections.GetUndoHistory();
    if (m_history) {
        auto invoker = [this] { return m_host->GetThreadInvoker(); };
        auto capture = [this] { return m_host->GetSkinCapture(); };
        for (const std::size_t index : {kUndoAction, kRedoAction}) {
            const bool undo = index == kUndoAction;
            auto action = std::make_unique<Wrapper>(
                this, undo ? &CAudioPluginSkinGUI::OnUndo : &CAudioPluginSkinGUI::OnRedo, invoker,
                undo ? "Undo" : "Redo", capture);
            action->SetCallRunner([this, undo](const std::function<void()>& call, bool input) {
                RunSkinRequest(undo ? "Undo" : "Redo", call, input);
            });
            m_connectionActions[index] = std::move(action);
        }
        m_history->GetCanUndoChangedEvent().Connect(&m_historyCommand);
        m_history->GetCanRedoChangedEvent().Connect(&m_historyCommand);
        UpdateHistoryActions();
    }
    const CSkinGUICommandMakers& makers = GetSkinGUICommandMakers();
    if (!m_connections.GetMIDIController() || !makers.makeTriggerSettingsCommand)
        return;
    for (int trigger = 0; trigger < 4; ++trigger) {
        Core::ICommand* command = makers.makeTriggerSettingsCommand(*this, trigger);
        if (!command)
            continue;
        auto action = std::make_unique<DataModel::Objects::CAction>(command, true);
        action->GetEditableInfo().SetName(kTriggerSettingsNames[trigger]);
        m_connectionActions[kFirstTriggerAction + std::size_t(trigger)] = std::move(action);
    }
}

void CAudioPluginSkinGUI::ReleaseConnectionActions()
{
    if (m_history) {
        m_history->GetCanUndoChangedEvent().Disconnect(&m_historyCommand);
        m_history->GetCanRedoChangedEvent().Disconnect(&m_historyCommand);
        m_history = nullptr;
    }
    for (auto& action : m_connectionActions)
        action.reset();
}

void CAudioPluginSkinGUI::UpdateHistoryActions()
{
    if (!m_history)
        return;
    if (m_connectionActions[kUndoAction])
        m_connectionActions[kUndoAction]->SetEnabled(m_history->CanUndo());
    if (m_connectionActions[kRedoAction])
        m_connectionActions[kRedoAction]->SetEnabled(m_history->CanRedo());
}

void CAudioPluginSkinGUI::OnUndo()
{
    if (m_history && m_history->CanUndo())
        RestoreHistory(&Serialization::IHistoryManager::Undo);
}

void CAudioPluginSkinGUI::OnRedo()
{
    if (m_history && m_history->CanRedo())
        RestoreHistory(&Serialization::IHistoryManager::Redo);
}

void CAudioPluginSkinGUI::RestoreHistory(void (Serialization::IHistoryManager::*step)())
{
    // The values an undo brings back are no edit: they count as a preset load's do. The step
    // brings back its mark; what the host set meanwhile stays, and so does its mark.
    NoteLoadInGesture();
    m_restoringHistory = true;
    const Core::CPluginWork own; // never cut: a step half restored is no step
    RunRestore([&] { (m_history->*step)(); });
    m_changeCountAtLoad = m_host->GetChangeCount();
    m_restoringHistory = false;
    // The step's preset file and the user's pick it carries: "Save" follows both at once.
    RefreshPresetInfo();
    CheckHostChanges();
}

void CAudioPluginSkinGUI::OnInputControlSettingsEdited()
{
    if (Core::TIValue<bool>* useGlobal = m_connections.GetInputControlsUseGlobal())
        useGlobal->SetValue(false);
}

void CAudioPluginSkinGUI::OnOutputControlSettingsEdited()
{
    if (Core::TIValue<bool>* useGlobal = m_connections.GetOutputControlsUseGlobal())
        useGlobal->SetValue(false);
}

// Modification tracking.

void CAudioPluginSkinGUI::OnSkinModelChanged()
{
    // An edit the user makes (a gesture, or a change counted since the load) marks the preset
    // modified; a preset load or an undo applying its state does not.
    // Inside a gesture the news may be the host's (automation, outputs, a preset it picked while
    // our menu or box is open): it only shows the mark until the gesture's step says whether the
    // user edited anything. A gesture that ran a load or an undo edited nothing of its own.
    Core::ICapture* capture = m_host->GetSkinCapture();
    const bool counted = m_host->GetChangeCount() > m_changeCountAtLoad;
    const bool gesture = capture && capture->IsCaptured() && !m_gestureRanLoad;
    const bool restoring = m_history && m_history->IsRestoring();
    if ((counted || gesture) && !restoring && !m_loadingPreset && !m_modified) {
        if (counted)
            SetModified(true);
        else
            ShowModified(true);
        UpdatePresetActions();
    }
    // The plug-in's news comes late, from the models' thread: whether the values differ from
    // the undo step's is asked of the values themselves.
    CheckHostChanges();
    m_stateChangedEvent.Notify();
}

void CAudioPluginSkinGUI::CheckHostChanges()
{
    IUndoParamRecord* record = m_connections.GetUndoParams();
    if (m_modified || m_loadingPreset || m_restoringHistory || !record || (m_history && m_history->IsRestoring()))
        return;
    if (record->DiffersFromStep()) {
        ShowModified(true);
        UpdatePresetActions();
    }
}

void CAudioPluginSkinGUI::ConnectParamEdits(bool connect)
{
    IParamObjects* params = m_connections.GetInputParams();
    // Per parameter: its edit's begin and end, and its value (a skin may set one with no edit of
    // the parameter's own inside its gesture).
    auto events = [](DataModel::Objects::ICaptureParam& param) {
        return std::array<Core::IEventProvider*, 3>{param.GetBeginCaptureEvent(), param.GetEndCaptureEvent(),
                                                    param.GetValueChangedEvent()};
    };
    if (!connect) {
        for (int i = 0; params && i < params->GetCount() && 3 * std::size_t(i) < m_paramEditListeners.size(); ++i)
            for (std::size_t k = 0; k < 3; ++k)
                events(*params->GetAt(i))[k]->Disconnect(m_paramEditListeners[3 * std::size_t(i) + k].get());
        m_paramEditListeners.clear();
        return;
    }
    if (!params || !m_connections.GetUndoParams())
        return;
    for (int i = 0; i < params->GetCount(); ++i) {
        m_paramEditListeners.push_back(Core::MakeCommand([this, i] { OnParamEditBegan(i); }));
        m_paramEditListeners.push_back(Core::MakeCommand([this, i] { OnParamEditEnded(i); }));
        m_paramEditListeners.push_back(Core::MakeCommand([this, i] { OnParamEditEnded(i); }));
        for (std::size_t k = 0; k < 3; ++k)
            events(*params->GetAt(i))[k]->Connect(m_paramEditListeners[m_paramEditListeners.size() - 3 + k].get());
    }
}

void CAudioPluginSkinGUI::OnParamEditBegan(int index)
{
    // The skin's gesture opens after its object's edit began: the start is only noted here, and
    // counts once the edit ends inside the gesture.
    if (!m_host->IsSkinThread() || m_loadingPreset || m_restoringHistory || (m_history && m_history->IsRestoring()))
        return;
    IUndoParamRecord* record = m_connections.GetUndoParams();
    IParamObjects* params = m_connections.GetInputParams();
    if (record && params && index < params->GetCount())
        record->NoteEditStart(index, params->GetAt(index)->GetValue());
}

void CAudioPluginSkinGUI::OnParamEditEnded(int index)
{
    // A parameter's edit ends (or its value changes) inside the skin's gesture that holds it (the
    // skin's object hears its own end last). MIDI, automation and the host's controls set values
    // on other threads or outside the skin's gesture.
    if (!m_host->IsSkinThread() || m_loadingPreset || m_restoringHistory || CHostValueScope::IsActive())
        return;
    Core::ICapture* capture = m_host->GetSkinCapture();
    if (!capture || !capture->IsCaptured() || (m_history && m_history->IsRestoring()))
        return;
    if (IUndoParamRecord* record = m_connections.GetUndoParams())
        record->NoteParamEdited(index);
}

void CAudioPluginSkinGUI::OnSkinGestureBegin()
{
    // The host's change count starts again at 0 with every gesture: the count a preset load left
    // is no measure of later edits. Kept while a load or an undo opens the gesture itself.
    if (!m_loadingPreset && !m_restoringHistory)
        m_changeCountAtLoad = 0;
}

void CAudioPluginSkinGUI::OnSkinGestureEnd()
{
    // Every edit gesture of the skin may be an undo step; an unchanged state records none.
    // A gesture that ran a preset load or an undo (a skin's button) made no edit of its own.
    const bool ranLoad = std::exchange(m_gestureRanLoad, false);
    if (m_loadingPreset || m_restoringHistory || (m_history && m_history->IsRestoring()) || ranLoad)
        return;
    // No lock of ours here: this runs inside the skin's model serializer, which Connect stops
    // while holding our lock. The step is posted, as RequestHistoryPoint, so it follows what the
    // skin's thread still has queued of the gesture; it checks the connections on the GUI thread.
    System::IThreadInvoker* invoker = m_host->GetThreadInvoker();
    if (invoker)
        invoker->InvokeAsync(Core::MakeCommand([this] { RecordGestureStep(); }).release(), true);
}

void CAudioPluginSkinGUI::NoteLoadInGesture()
{
    Core::ICapture* capture = m_host->GetSkinCapture();
    if (capture && capture->IsCaptured())
        m_gestureRanLoad = true;
}

void CAudioPluginSkinGUI::RecordGestureStep()
{
    Serialization::IHistoryManager* history = m_connections.GetUndoHistory();
    if (!HasNativeWindow() || !history || history->IsRestoring())
        return;
    // The step holds what the gesture edited (the host's values meanwhile stay out of it): one
    // that was added is what marks the preset edited, and then carries the mark, so that an
    // undo back to the loaded state takes the mark back too.
    bool added = false;
    auto noteAdded = Core::MakeCommand([&added] { added = true; });
    auto* incremental = dynamic_cast<Serialization::CIncrementalHistoryManager*>(history);
    // The host may have moved an edited value since the current step: that step then takes the
    // value the edit began from, which the undo of the gesture brings back.
    if (IUndoParamRecord* record = m_connections.GetUndoParams())
        record->RebaseEditStarts([history] { history->UpdateCurrentState(); });
    if (incremental)
        incremental->GetHistoryChangedEvent().Connect(noteAdded.get());
    history->AddState();
    if (incremental)
        incremental->GetHistoryChangedEvent().Disconnect(noteAdded.get());
    if (added && !m_loadingPreset && !m_stepModified) {
        SetModified(true);
        UpdatePresetActions();
        history->UpdateCurrentState();
    } else if (!added && !m_loadingPreset && m_modified && !m_stepModified) {
        // Nothing of the user's: the mark the gesture showed stays only while the host's values
        // differ from the step's.
        IUndoParamRecord* record = m_connections.GetUndoParams();
        ShowModified(record && record->DiffersFromStep());
        UpdatePresetActions();
    }
}

void CAudioPluginSkinGUI::BeginPresetCapture()
{
    // A preset load is one edit for the skin: its changes count as one gesture.
    Core::ICapture* capture = m_host->GetSkinCapture();
    m_presetCaptureOpen = capture && !capture->IsCaptured();
    if (m_presetCaptureOpen)
        capture->BeginCapture();
}

void CAudioPluginSkinGUI::EndPresetCapture()
{
    if (!m_presetCaptureOpen)
        return;
    m_presetCaptureOpen = false;
    if (Core::ICapture* capture = m_host->GetSkinCapture())
        capture->EndCapture();
}

// The modal loops' service of the main-thread queue.

void CAudioPluginSkinGUI::SetModalLoopJob(Core::ICommand* job)
{
    StopModalJob();
    m_modalJob = job;
    if (m_modalDepth > 0)
        StartModalJob();
}

void CAudioPluginSkinGUI::StartModalJob()
{
    if (!m_modalJob || m_modalJobTimers)
        return;
    m_modalJobTimers = m_host->GetTimerProvider();
    if (m_modalJobTimers)
        m_modalJobTimers->AddTimer(10, &m_modalJobRunner);
}

void CAudioPluginSkinGUI::RunModalJob()
{
    // The host's calls it serves are the plug-in's, though the skin window's timer runs them.
    const Core::CPluginWork own;
    if (m_modalJob)
        m_modalJob->Execute();
}

void CAudioPluginSkinGUI::StopModalJob()
{
    if (m_modalJobTimers && m_modalJob)
        m_modalJobTimers->RemoveTimer(&m_modalJobRunner, false);
    m_modalJobTimers = nullptr;
}

// Preset information.

void CAudioPluginSkinGUI::RefreshPresetInfo()
{
    if (!m_presetsManager)
        return;
    m_saveablePresetFile = "";
    m_presetFilePath = m_presetsManager->GetCurrentPresetFilePath();
    m_presetRelativePath = "";
    if (!m_presetFilePath.IsEmpty()) {
        Core::CCharString relative(m_presetFilePath);
        int folder = -1;
        if (const IAudioPluginDataPath* paths = m_connections.GetDataPaths()) {
            System::CRootPathList roots;
            // Both folders in order, empty ones included, so that the index names the folder.
            roots.AddFolders(paths->GetFactoryPresetsFolderPath(), '\n');
            const bool haveFactory = !roots.IsEmpty();
            roots.AddFolders(paths->GetUserPresetsFolderPath(), '\n');
            folder = roots.FindContainingFolder(relative);
            if (folder >= 0 && !haveFactory)
                ++folder;
        }
        m_presetRelativePath = folder >= 0 ? relative : m_presetFilePath;
        // A factory preset is never saved over, nor one a skin or a state named outside the
        // presets folders (a skin's own folder): its save goes through "Save As...". A file the
        // user picked is the user's wherever it lies. Both are judged where the path resolves
        // (a link in the user folder to a file elsewhere is saved over as itself), by the presets
        // manager's own rule for its writes.
        Core::CCharString normalized(m_presetFilePath);
        System::NormalizePath(normalized);
        const bool picked = !m_userChosenPresetFile.IsEmpty() && normalized == m_userChosenPresetFile;
        if ((folder == 1 || picked) && m_presetsManager->MaySavePresetFile(m_presetFilePath.GetString()))
            m_saveablePresetFile = m_presetFilePath;
    }
    UpdatePresetActions();
    const Core::CCharString name = m_presetsManager->GetCurrentPresetName();
    if (!(name == m_presetName)) {
        m_presetName = name;
        m_presetNameEvent.Notify();
    }
    m_presetPathEvent.Notify();
}

void CAudioPluginSkinGUI::SetUserChosenPresetFile(const char* path)
{
    // Kept as the entry picked (its folder resolved, its name as it stands), the form this
    // computer's list holds, so that a session naming it again matches by the text.
    const std::string entry = path && *path ? CoreUtilities::ResolveEntryPath(path) : std::string();
    m_userChosenPresetFile = !entry.empty() ? entry.c_str() : path ? path : "";
    System::NormalizePath(m_userChosenPresetFile);
    // Remembered on this machine: a session that names the file again may save over it.
    CAudioPluginDefaultSettings* settings = m_connections.GetDefaultSettings();
    if (settings && !m_userChosenPresetFile.IsEmpty() &&
        settings->AddChosenPresetFile(m_userChosenPresetFile.GetString()))
        settings->Save();
}

void CAudioPluginSkinGUI::UpdatePresetActions()
{
    const CAudioPluginOptions* options = m_connections.GetOptions();
    const bool saving = !options || options->stateSaveEnabled != 0;
    FindAction("Save")->SetEnabled(saving && !m_saveablePresetFile.IsEmpty());
    FindAction("Revert")->SetEnabled(!m_presetFilePath.IsEmpty() && m_modified &&
                                     IsRegularFile(m_presetFilePath.GetString()));
}

void CAudioPluginSkinGUI::SetPresetFilePathText(const char* text)
{
    Core::CCharString path(text ? text : "");
    if (System::IsPathTooLong(path.GetString()))
        return WarnForSkin("current_preset: '" + CoreUtilities::ShortenQuoted(path.GetString()) +
                           "' " + std::string(System::kPathTooLongText) + "; refused");
    System::NormalizePath(path);
    // "Save" writes over the current preset: a skin names only a preset in the presets folders.
    if (m_presetsManager && !m_presetsManager->SetCurrentPresetFilePath(path.GetString())) {
        WarnForSkin("current_preset: '" + CoreUtilities::ShortenQuoted(path.GetString()) +
                    "' is no .preset file in the presets folders; refused");
        m_presetPathEvent.Notify(); // the skin's value shows the path that stays
        return;
    }
    m_presetFilePath = path;
    SetModified(true);
    FindAction("Revert")->SetEnabled(true);
}

void CAudioPluginSkinGUI::SetPresetRelativePathText(const char* text)
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
    if (!paths)
        return;
    Core::CCharString path(text ? text : "");
    if (System::IsPathTooLong(path.GetString()))
        return WarnForSkin("current_preset: '" + CoreUtilities::ShortenQuoted(path.GetString()) +
                           "' " + std::string(System::kPathTooLongText) + "; refused");
    System::NormalizePath(path);
    System::CRootPathList roots;
    roots.AddFolders(paths->GetFactoryPresetsFolderPath(), '\n');
    roots.AddFolders(paths->GetUserPresetsFolderPath(), '\n');
    roots.ResolvePath(path, true, -1);
    SetPresetFilePathText(path.GetString());
}

void CAudioPluginSkinGUI::LoadPresetBracket(const std::function<void()>& load, bool notify)
{
    // The plug-in's work, whoever asked: a listener walk cut by a skin's turn that ran over left
    // the filter on the previous preset's values, and its notices untold.
    const Core::CPluginWork own;
    OpenPresetLoad();
    RunRestore(load);
    ClosePresetLoad(notify, false);
}

void CAudioPluginSkinGUI::MarkPresetLoaded()
{
    OpenPresetLoad();
    ClosePresetLoad(true, true);
}

void CAudioPluginSkinGUI::OpenPresetLoad()
{
    NoteLoadInGesture();
    SetModified(false);
    m_loadingPreset = true;
    BeginPresetCapture();
}

void CAudioPluginSkinGUI::ClosePresetLoad(bool notify, bool outside)
{
    if (notify)
        NotifyPresetLoaded();
    EndPresetCapture();
    m_changeCountAtLoad = m_host->GetChangeCount();
    m_loadingPreset = false;
    // The loaded state is the step later edits are measured against: one to undo when the user
    // loaded it here; the host's program (or a MIDI one) is no gesture of the user's and starts
    // the history again.
    if (outside)
        RequestHistoryRestart();
    else
        RequestHistoryPoint();
}

bool CAudioPluginSkinGUI::IsOnSkinThread() const
{
    return !HasNativeWindow() || !m_host->GetThreadInvoker() || m_host->IsSkinThread();
}

void CAudioPluginSkinGUI::BeginPresetLoad()
{
    Core::CScopedLock lock(m_lock);
    // The editor's own loads are bracketed already; another thread's leaves the skin alone until
    // it is over.
    if (m_loadingPreset || !IsOnSkinThread())
        return;
    m_outsidePresetLoad = true;
    OpenPresetLoad();
}

void CAudioPluginSkinGUI::EndPresetLoad()
{
    Core::CScopedLock lock(m_lock);
    if (std::exchange(m_outsidePresetLoad, false))
        ClosePresetLoad(true, true);
    else if (!IsOnSkinThread())
        RunOnSkinThread(&CAudioPluginSkinGUI::MarkPresetLoaded);
}

bool CAudioPluginSkinGUI::LoadPresetFile(const char* path, const char* context)
{
    if (!m_presetsManager || !path || !*path)
        return false;
    bool loaded = false;
    LoadPresetBracket([&] { loaded = m_presetsManager->LoadPresetFile(path, context); });
    return loaded;
}

bool CAudioPluginSkinGUI::IsInPresetFolders(const char* path) const
{
    return m_presetsManager && m_presetsManager->IsInPresetFolders(path);
}

void CAudioPluginSkinGUI::NotifyPresetLoaded()
{
    // The skin's proxies deliver the loaded values, and the change is told as the plug-in
    // models' own changes are.
    for (Core::ICommand* command : {m_host->GetProxyUpdateCommand(), m_host->GetModelChangeCommand()})
        if (command)
            command->Execute();
    if (m_presetRefresh)
        m_presetRefresh->Execute();
}

void CAudioPluginSkinGUI::ConnectModelRefresh(bool connect)
{
    IAudioPluginModel* models = m_connections.GetPluginModel();
    if (!models)
        return;
    const std::pair<Core::IEventProvider*, Core::ICommand*> links[] = {
        {models->GetModelChangeEvent(), m_host->GetProxyUpdateCommand()},
        {models->GetModelSecondChangeEvent(), m_host->GetModelChangeCommand()}};
    for (auto [event, command] : links) {
        if (!event || !command)
            continue;
        if (connect)
            event->Connect(command);
        else
            event->Disconnect(command);
    }
}

IConstMIDICCMessage* CAudioPluginSkinGUI::GetMIDIMessageProxy()
{
    return m_midiMessageProxy.get();
}

// The named actions' operations.

void CAudioPluginSkinGUI::RunMaker(void (*maker)(CAudioPluginSkinGUI&))
{
    // The menus, dialogs and preset commands are the editor's work, a skin's click or not.
    const Core::CPluginWork own;
    if (maker)
        maker(*this);
}

template <CSkinGUICommandMakers::GUICommand CSkinGUICommandMakers::*Maker>
void CAudioPluginSkinGUI::RunMakerCommand()
{
    RunMaker(GetSkinGUICommandMakers().*Maker);
}

template <CSkinGUICommandMakers::GUICommand CSkinGUICommandMakers::*Maker, const char* Action>
void CAudioPluginSkinGUI::RunDialogMakerCommand()
{
    AppEngine::GUIActions::CSkinModalScope box(Action);
    if (box.IsOpen())
        RunMaker(GetSkinGUICommandMakers().*Maker);
}

template <CSkinGUICommandMakers::GUICommand CSkinGUICommandMakers::*Maker, const char* Action>
void CAudioPluginSkinGUI::RunSaveMakerCommand()
{
    if (IsUserSave(Action))
        RunMaker(GetSkinGUICommandMakers().*Maker);
}

// Within the output budget of the loaded skin's load.
void CAudioPluginSkinGUI::WarnForSkin(const std::string& text)
{
    AppEngine::ISkinModel* model = m_host ? m_host->GetSkinModel() : nullptr;
    AppEngine::GUIActions::WarnAction(model ? model->GetFileGate() : nullptr, text);
}

bool CAudioPluginSkinGUI::IsUserSave(const char* action)
{
    if (System::IsInUserGesture())
        return true;
    if (!std::exchange(m_saveRefusedWarned, true))
        WarnForSkin(std::string(action) + ": saves only on a click or key press; refused");
    return false;
}

void CAudioPluginSkinGUI::OpenMenu()
{
    AppEngine::GUIActions::CSkinModalScope box("OpenMenu");
    if (box.IsOpen())
        RunMaker(GetSkinGUICommandMakers().openMenu);
}

void CAudioPluginSkinGUI::OpenPresetsMenu()
{
    AppEngine::GUIActions::CSkinModalScope box("OpenPresetsMenu");
    if (box.IsOpen())
        RunMaker(GetSkinGUICommandMakers().openPresetsMenu);
}

void CAudioPluginSkinGUI::OnNextPreset()
{
    if (m_presetsManager)
        LoadPresetBracket([this] { m_presetsManager->SelectNextPreset(); });
}

void CAudioPluginSkinGUI::OnPreviousPreset()
{
    if (m_presetsManager)
        LoadPresetBracket([this] { m_presetsManager->SelectPreviousPreset(); });
}

bool CAudioPluginSkinGUI::ReloadPresetFile(const std::function<void()>& failed)
{
    if (!m_presetsManager || m_presetFilePath.IsEmpty())
        return false;
    const Core::CCharString path(m_presetFilePath);
    bool loaded = false;
    LoadPresetBracket(
        [&] {
            loaded = m_presetsManager->LoadPresetFile(path.GetString(), nullptr);
            if (!loaded && failed)
                failed();
        },
        false);
    return loaded;
}

void CAudioPluginSkinGUI::OnRevertPreset()
{
    RunMaker(GetSkinGUICommandMakers().revertPreset);
}

void CAudioPluginSkinGUI::OnSaveUserDefault()
{
    if (!m_presetsManager || !IsUserSave(kSaveAsDefaultPresetAction))
        return;
    // As "Save": the flag is cleared for the file's own record, and back after a failed save.
    const bool modified = m_modified;
    SetModified(false);
    if (!m_presetsManager->SaveUserDefault())
        SetModified(modified);
    else
        NotePresetSaved(true);
    RequestHistoryPoint();
}

void CAudioPluginSkinGUI::OnClearUserDefault()
{
    if (m_presetsManager)
        m_presetsManager->RemoveUserDefault();
}

void CAudioPluginSkinGUI::DisplayAbout()
{
    if (!HasNativeWindow())
        return;
    // A skin names it too: its timers would open one inside another without end.
    AppEngine::GUIActions::CSkinModalScope box("DisplayAbout");
    if (!box.IsOpen())
        return;
    const DSP::IConstFilterProductInfo* product = m_connections.GetProductInfo();
    Core::CCharString skinName, skinAuthor, skinComment;
    m_host->GetSkinIdentity(skinName, skinAuthor, skinComment);
    const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
    if (paths && IsRegularFile(paths->GetAboutFile())) {
        const char* variables[] = {"SKIN_NAME",
                                   skinName.IsEmpty() ? "No Name" : skinName.GetString(),
                                   "SKIN_AUTHOR",
                                   skinAuthor.IsEmpty() ? "Unknown" : skinAuthor.GetString(),
                                   "SKIN_ENGINE_VERSION",
                                   m_host->GetEngineVersion(),
                                   nullptr};
        const Core::CCharString about(paths->GetAboutFile());
        bool shown = false;
        RunModal(
            [&] { shown = m_host->ShowAboutPage(about.GetString(), GetScaleFactor(), product, variables); });
        if (shown)
            return;
        if (!HasNativeWindow())
            return;
    }
    auto text_of = [](const char* text) { return std::string(text ? text : ""); };
    const std::string name = product ? text_of(product->GetName()) : "This Plug-in";
    std::string text = name;
    if (product) {
        if (!text_of(product->GetVersion()).empty())
            text += " (v" + text_of(product->GetVersion()) + ")";
        if (!text_of(product->GetVendor()).empty())
            text += ", by " + text_of(product->GetVendor());
    }
    // A product that offers no skin choice keeps the skin out of its About text.
    const CAudioPluginOptions* options = m_connections.GetOptions();
    if (!options || options->flag1 != 0) {
        if (!skinName.IsEmpty())
            text += "\nSkin: " + std::string(skinName.GetString());
        if (!skinAuthor.IsEmpty())
            text += "\nSkin design: " + std::string(skinAuthor.GetString());
        if (!skinComment.IsEmpty())
            text += "\nSkin comment: " + std::string(skinComment.GetString());
        text += "\nOUIML engine version: " + text_of(m_host->GetEngineVersion());
    }
    if (product)
        text += "\n\nCopyright " + text_of(product->GetCopyright());
    text += "\n\nPowered by Tarvo Audio\n" + std::string(GetUpdatesAddress());
    const std::string caption = "About " + name;
    RunModal([&] { m_host->ShowInformation(text.c_str(), caption.c_str()); });
}

void CAudioPluginSkinGUI::OpenWithDesktop(const char* target, const char* what, const char* caption)
{
    // A skin names these actions too: from its timers they would start the opener every tick.
    // Only the user's click or key (a menu item's choice included) opens a document or page.
    if (!System::TakeUserGesture()) {
        if (!std::exchange(m_openRefusedWarned, true))
            WarnForSkin(std::string(caption) + ": opened only on a click or key press; refused");
        return;
    }
    // The target goes to the opener as one argument. Without an opener (no xdg-open) nothing
    // would appear: the user is told what it is and where.
    if (System::ShellOpen(target, nullptr))
        return;
    const std::string text = std::string(what) +
                             " could not be opened: no program that opens it (xdg-open) was found.\n"
                             "It is here:\n" +
                             target;
    RunModal([&] { m_host->ShowInformation(text.c_str(), caption); });
}

void CAudioPluginSkinGUI::OpenSkinsWebsite()
{
    const std::string address = GetSkinsAddress();
    if (!address.empty())
        OpenWithDesktop(address.c_str(), "The skins web page", "Skins");
}

void CAudioPluginSkinGUI::OpenWebsite()
{
    const std::string address = GetUpdatesAddress();
    if (!address.empty())
        OpenWithDesktop(address.c_str(), "The updates web page", "Check for Updates");
}

void CAudioPluginSkinGUI::OpenManual()
{
    // A missing file opens nothing (the item is greyed then).
    const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
    if (paths && IsRegularFile(paths->GetManualFile()))
        OpenWithDesktop(paths->GetManualFile(), "The manual", "User Manual");
}

void CAudioPluginSkinGUI::OpenLegalInformation()
{
    const IAudioPluginDataPath* paths = m_connections.GetDataPaths();
    if (paths && paths->GetLegalFolder()[0] && System::FileExists(paths->GetLegalFolder()))
        OpenWithDesktop(paths->GetLegalFolder(), "The legal information folder", "Legal Information");
}

IPluginGUI* CreateSkinGUI()
{
    try {
        return new CAudioPluginSkinGUI();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Orlo::Audio::Plugin
