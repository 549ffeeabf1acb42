#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appengine/model/custom_actions.h"
#include "audio/dsp/audio_init.h"
#include "audio/pluginhost/actions/mapped_parameters.h"
#include "audio/pluginhost/actions/params_mapping_table.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/geometry.h"
#include "core/locks.h"
#include "core/object_dictionary.h"
#include "core/ref_count.h"
#include "core/scope_tree.h"
#include "datamodel/delay_load_handler.h"

namespace Orlo::Audio::Plugin {
class IAudioPlugin;
class IAudioProcessor;
} // namespace Orlo::Audio::Plugin

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::GUI {
class IMenu;
class IWidget;
} // namespace Orlo::GUI

namespace Orlo::DataModel::Objects {
class IConstAction;
} // namespace Orlo::DataModel::Objects

namespace Orlo::GUI::Dialogs {
struct CRGBColor;
} // namespace Orlo::GUI::Dialogs

namespace Orlo::Audio::PluginHost {
// The attribute's text, "" when absent (shared by the hosting skin actions).
std::string AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name);
} // namespace Orlo::Audio::PluginHost

// The skin action through which a skin hosts one plug-in ("load_plugin_action" and
// "PluginHost::ShowPluginMenu"): it binds a custom property holding a hosted plug-in value to the
// skin objects its attributes name (loaded, error, bypass, name strings, mapping slots, undo
// tracking), keeps them in step with the plug-in the property holds, mirrors hosted parameters
// into the mapping slots and tracks edits of the hosted plug-in for undo.
namespace Orlo::Audio::PluginHost {

class CAudioPluginIOWindow;
class CCapturePluginAsImpulseAction;
class CPluginEditorControl;
class CPluginEditorWindow;
class IAudioPluginPropertyValue;
struct SPresetFileRequest;

// What the action's attributes say; read once when it is made.
struct SLoadPluginActionConfig
{
    explicit SLoadPluginActionConfig(const Containers::IConstNamedAttributes& attributes);

    std::string pluginPropertyId;
    std::string sampleRateId;   // "dsp.sample_rate" when absent or empty
    std::string maxBlockSizeId; // "dsp.max_block_size" when absent or empty
    int pluginMappingIndex = -1;
    std::string nameStringId;
    std::string customNameStringId;
    std::string errorParamId;
    std::string bypassParamId;
    std::string loadedParamId;
    std::string showEditorParamId;
    std::string editorXParamId;
    std::string editorYParamId;
    std::string trackUndoParamId;
    std::string colorId;
    std::string alwaysOnTopParamId;
    std::string vstPathStringId;
    std::string messageStringId;
    std::string mappingPropertyId;
    std::string midiRoutingPropertyId;
    std::string displayPrefix;
    std::string genericEditorSkinPath;
    bool copyPasteEnabled = true;
    std::string copyPasteExtraObjectId;
    std::string extraMenuActionsIds;
    std::string extraMenuCheckedParamsIds;
    std::string noPluginString; // "No Plug-in" only when absent
    std::vector<std::string> mappingParameterIds;
    std::vector<std::string> mappingNameIds;
    std::vector<std::string> mappingEnabledIds;
    std::vector<std::string> midiInputPorts;
    std::vector<std::string> midiOutputPorts;
};

// The ';' items of a list attribute; adjacent separators give empty items in place.
std::vector<std::string> SplitList(const char* text);
// An attribute's integer: the leading base-10 digits (strict: the whole text), "true" 1, "false"
// 0, else fallback (also beyond the int range).
int AttributeInt(const char* text, int fallback, bool strict = false);
// The plug-in slot index of a property id: the number left when every "dsp.input_property" is
// taken out, -1 when it does not start with one or does not fit an int.
int MappingIndexFromPropertyId(const char* propertyId);

class CLoadAudioPluginAction final : public AppEngine::CBaseCustomAction
{
public:
    using PluginHolder = Core::IRefCountItem<Plugin::IAudioPlugin*>;

    // lock and changeCommand are borrowed (either may be null): the lock guards the change
    // command after a tracked edit; the command tells the hosting plug-in its state changed.
    // runner (may be null) runs the editor openings the skin asks for as its work.
    CLoadAudioPluginAction(Core::ILock* lock, Core::ICommand* changeCommand,
                           const Containers::IConstNamedAttributes& attributes,
                           AppEngine::SkinRestoreRunner runner = nullptr);
    CLoadAudioPluginAction(const CLoadAudioPluginAction&) = delete;
    CLoadAudioPluginAction& operator=(const CLoadAudioPluginAction&) = delete;
    ~CLoadAudioPluginAction() override;

    // ICommand: the plug-in menu, only inside the user's click or key: asked for otherwise (a
    // skin's timer) it is refused, said once in the skin's output.
    void Execute() override;
    // ICustomAction: true when the plug-in property (read-only), the sample rate and "alive"
    // were found.
    bool Connect(AppEngine::IAppModelConnect& model) override;
    void Disconnect() override;

    const SLoadPluginActionConfig& GetConfig() const { return m_config; }
    int GetPluginMappingIndex() const { return m_config.pluginMappingIndex; }
    PluginHolder* GetPluginHolder() const { return m_holder; }
    Plugin::IAudioPlugin* GetPlugin() const;
    System::IThreadInvoker* GetInvoker() const { return m_invoker; }
    Core::ILock* GetLock() const { return m_lock; }
    DataModel::Objects::CCustomPropertyDelayLoadHandler& GetDelayLoadHandler() { return m_loadHandler; }

    // The mapping slots' skin parameters as looked up (null where a lookup failed).
    const std::vector<Runtime::ICaptureParamObject*>& GetMappingParameters() const { return m_mappingParams; }
    size_t GetMappedParameterCount() const { return m_mapped.size(); }
    const CMappedParameter& GetMappedParameter(size_t index) const { return *m_mapped[index]; }
    // Rebuilds the mapped parameters from the mapping table (after clearing them).
    void ApplyParamsMapping();
    // Disconnects the mapped parameters, deletes them through the invoker and clears the in-use
    // parameters of slots that drive nothing.
    void ClearMappedParameters();
    // True when a pass started with these counts must stop: mapped again, disconnected, or a
    // table stored (applied again later).
    bool MappingSuperseded(uint64_t pass, uint64_t stores);
    void ReapplyParamsMapping();
    // Lets go of the held plug-in: mapped parameters, listeners, bypass poll, reference.
    void DetachPlugin();

    // One edit of the mapping property: assigns paramIndex to the first free mapping slot, or
    // unassigns it when it is assigned; -1 removes every pair of this plug-in slot. False when no
    // slot is free or there is no mapping property.
    bool ToggleParamMapping(int paramIndex);
    bool ToggleParamMappingInTable(CParamsMappingTable& table, int paramIndex);
    // One undo step on the mapping or plug-in property around an edit; the end stores value when
    // given. A listener may disconnect the action in between: Disconnect ends the capture, and
    // nothing is stored.
    using PropertyMember = Runtime::ICaptureCustomPropertyObject* CLoadAudioPluginAction::*;
    void BeginPropertyEdit(PropertyMember property);
    void EndPropertyEdit(PropertyMember property, const DataModel::Objects::IDynamicPropertyValue* value);
    void BeginMappingEdit() { BeginPropertyEdit(&CLoadAudioPluginAction::m_mappingProperty); }
    void EndMappingEdit(const CParamsMappingTable* table)
    {
        EndPropertyEdit(&CLoadAudioPluginAction::m_mappingProperty, table);
    }
    // Learn mode: a touched hosted parameter that drives no slot is assigned to a free one.
    void SetParamsLearning(bool learning);
    bool IsParamsLearning() const { return m_learning; }
    void StartParamsLearning();
    void StopParamsLearning();
    size_t GetLearnerCount() const { return m_learners.size(); }
    bool IsLearnerActive(size_t index) const;

    // Undo tracking of hosted edits.
    void ToggleTrackUndo();
    bool IsTrackingUndo() const { return m_trackUndo.load(); }

    // The plug-in menu (Execute): built from the slot's state, popped up over the skin widget
    // under the plug-in's lock; the chosen item's command runs before it returns.
    void ShowPluginMenu();
    // Adds item to menu, or with a positive page size to the current group of pageSize items
    // (a new group, named after its first item with " ...", when there is none or it is full).
    static int AddPagedMenuItem(GUI::IMenu& menu, DataModel::Objects::IConstAction* item, bool owned,
                                GUI::IMenu*& group, int pageSize);
    // The menu's commands.
    void ToggleBypass();
    void RemovePlugin();
    void MapAllParams();
    void ToggleParamAssignment(int paramIndex);
    void SetOversamplingRatio(double ratio);
    void SetOversamplingQuality(int quality);
    void ToggleSuspendOnSilence();
    void EditAudioIO();

    // Loads a plug-in module file through the plug-in property's "<ext>_file_loader" (a module
    // inside a VST 3 bundle through its bundle folder): this slot's mapping, bypass, custom name
    // and colour are reset and the value replaced. False when nothing was loaded.
    bool LoadPluginFile(const char* path);
    // "Load VST..." ("*.so" in the VST folders) and "Load VST3..." ("*.vst3": bundles, picked as folders).
    void LoadVSTPlugin();
    void LoadVST3Plugin();
    // The path of a module inside a VST 3 bundle is its bundle folder; others stay.
    static std::string BundleOf(const std::string& path);

    // What chooses a file to open (title, initial folder, description, pattern) -> path, empty
    // when cancelled; tests replace it.
    using FileChooser = std::function<std::string(const char* title, const char* folder,
                                                  const char* description, const char* pattern)>;
    void SetFileChooser(FileChooser chooser) { m_fileChooser = std::move(chooser); }

    // What shows message boxes and runs the audio I/O window; tests replace them.
    using MessageBoxRunner = std::function<void(const char* text, const char* caption)>;
    void SetMessageBoxRunner(MessageBoxRunner runner) { m_messageBox = std::move(runner); }
    using IOWindowRunner = std::function<bool(CAudioPluginIOWindow& window)>;
    void SetIOWindowRunner(IOWindowRunner runner) { m_ioWindowRunner = std::move(runner); }

    // "Load Preset..." and "Save Preset As...": a preset file through the plug-in's own loader or
    // saver, a failure shown in an error box. The last path chosen is where both dialogs start.
    void LoadPluginPresetFile();
    void SavePluginPresetFile();
    const std::string& GetLastPresetPath() const { return m_lastPresetPath; }
    // What runs a preset file dialog -> path, empty when cancelled; tests replace it.
    using PresetFileChooser = std::function<std::string(const SPresetFileRequest& request)>;
    void SetPresetFileChooser(PresetFileChooser chooser) { m_presetFileChooser = std::move(chooser); }
    // The MIDI routing of this slot: port -1 stands for every named port, channel 0 for all.
    struct MIDIInSpec
    {
        int32_t port = -1;
        int32_t channel = 0;
    };
    void ConnectMIDIInput(MIDIInSpec spec);
    void DisconnectMIDIInput(MIDIInSpec spec);
    void ConnectMIDIOutput(int port);
    void DisconnectMIDIOutput(int port);
    // "Auto Scale Plugin Window", offered only where the window system scales per monitor.
    void ToggleAutoScaleEditor();
    static bool IsEditorAutoScaleOffered();
    // Moving the plug-in through the clipboard, finding a missing module, naming and colouring
    // the slot, and the files of a "load_save_" configuration (plugin_slot_commands.cpp).
    void CopyPlugin();
    void CutPlugin();
    // Paste replaces the value in one gesture; "Paste with Map" also maps the copied slot's
    // parameters. Clipboard data is read bounded, whatever program put it there.
    void PastePlugin();
    void PastePluginWithMap();
    bool CanPastePlugin(bool withMap);
    void RelocateVSTPlugin();
    void RelocateVST3Plugin();
    void RenamePlugin();
    void SelectPluginColor();
    void LoadSelectedFile();
    // The audio context of the hosting processor, from the sample-rate, block-size, connected
    // channel and bus count parameters (defaults where one is missing or out of range).
    DSP::AudioInitInfo GetHostAudioInitInfo() const;
    // Builds the nested load and save actions of a "load_save_" configuration (with the
    // creating factory's context) and takes its shared directory menu.
    void CreateLoadSave(const Containers::IConstNamedAttributes& attributes, void* factoryContext);
    class CSlotObjects;
    CSlotObjects& GetSlotObjects() { return *m_slot; }
    // The embedded impulse capture (connected with this action): executing it renders the slot's
    // plug-in into "IRCapture<n>.wav" in the documents folder.
    CCapturePluginAsImpulseAction& GetImpulseCapture();
    // The class ids of the VST 2 and VST 3 plug-in values (whose modules can be relocated).
    static constexpr const char* kVST2ValueClassId = "{37B3E375-2258-4189-8507-350088B68F4C}";
    static constexpr const char* kVST3ValueClassId = "{F3E2022D-A285-4F68-9D9A-9BD01C3C1479}";
    // The file pattern of the VST 3 dialogs: bundles, picked as one item each.
    static constexpr const char* kVST3Pattern = "*.vst3";
    // The hosted editor's window (editor_window_control.cpp): shown and hidden with the show-editor
    // parameter, placed by the position parameters; null before the first opening.
    bool IsEditorVisible() const;
    void ToggleEditor();
    void SetEditorVisible(bool show, bool updateParam);
    // The same, then a plug-in that did not load is reported.
    void SetEditorVisibleOrReportError(bool show, bool updateParam);
    void CenterEditor();
    CPluginEditorWindow* GetEditorWindow() const;
    // After a load or paste: unless the editor window shows, the editor is shown and the show
    // parameter follows (nothing while a background load is followed).
    void ShowEditorAfterLoad();

    // The bypass poll's period.
    static constexpr int kBypassPollMs = 100;
    bool IsBypassPolling() const { return m_pollRunning; }
    // The scope the action was made in (null: none): the hosted editor window joins it too.
    Core::CScope* GetHostingScope() const { return m_hosting.GetScope(); }

    // Assigns its hosted parameter on its first touch while active.
    class CParamLearner final : public CParameterListener
    {
    public:
        CParamLearner(CLoadAudioPluginAction& owner, DataModel::Objects::ICaptureParam* parameter, int index)
            : CParameterListener(owner.m_invoker, parameter), m_owner(owner), m_index(index)
        {
        }
        int GetIndex() const { return m_index; }
        void SetActive(bool active) { m_active = active; }
        bool IsActive() const { return m_active; }
        void Learn();

    protected:
        void HandleBeginCapture() override { Learn(); }
        void HandleValueChanged() override { Learn(); }
        void HandleEndCapture() override { Learn(); }

    private:
        CLoadAudioPluginAction& m_owner;
        int m_index;
        bool m_active = false;
    };

private:
    friend class CPluginEditorControl;
    template <class I> I* Lookup(AppEngine::IAppModelConnect& model, const std::string& id, bool report);
    void ConnectListener(Core::IEventProvider* event, Core::ICommand& command);
    void DisconnectListener(Core::IEventProvider* event, Core::ICommand& command);
    void ForEachHostedParam(Plugin::IAudioProcessor& processor, bool connect);
    // A capture-bracketed write of a parameter or string that exists.
    static void SetParam(Runtime::ICaptureParamObject* param, double value);
    static void SetString(Runtime::ICaptureStringObject* text, const char* value);
    bool IsAliveZero() const;
    // The mapping table property's table, or null.
    const CParamsMappingTable* GetMappingTable() const;
    // Runs command on the invoker's thread: at once when there, else posted (not handed over).
    void RunOnModelThread(Core::ICommand& command);
    // The held plug-in's input parameters, or null.
    Containers::IVector<DataModel::Objects::ICaptureParam>* GetHostedParams() const;
    void SetLearnerActive(int paramIndex, bool active);
    // Deletes a listener through the invoker, after the events already posted for it.
    template <class T> void Retire(std::unique_ptr<T>& listener);

    const IAudioPluginPropertyValue* GetHostedValue() const;
    void AddParamsMapMenu(GUI::IMenu& menu, Plugin::IAudioPlugin& plugin);
    void ShowMessage(const char* text, const char* caption, unsigned icon);
    // Replaces the plug-in property's value by copy (owned) in one gesture.
    void ReplaceValue(DataModel::Objects::IDynamicPropertyValue* copy, bool attachHandler);
    // Runs hosting (a module's load, an instance made, restored or prepared) as the plug-in's own
    // work: no skin's turn counts or cuts it; through the runner, when given, its time is charged
    // to the skin's share afterwards. False when the runner refused it.
    bool RunHosting(const std::function<void()>& work);
    // A ratio of 0 or a negative quality keeps the current one.
    void SetOversampling(double ratio, int quality);
    // A new value made from the current value's saved state, with its own plug-in instance, so
    // that the value it replaces (kept for undo) still runs its instance as it was; null when the
    // state cannot be written or no value of its type can be made.
    std::unique_ptr<DataModel::Objects::IDynamicPropertyValue> RecreateValue() const;

    void OnPluginPropertyChanged();
    void OnParamsMappingChanged();
    void OnMappingStored();
    void UpdatePluginName();
    void OnTrackUndoParamChanged();
    void OnAliveChanged();
    void OnBypassParamChanged();
    void OnHostedBypassChanged();
    void SyncBypassParam();
    void PollBypassState();
    void OnHostedParamBeginCapture();
    void OnHostedParamValueChanged();
    void OnHostedParamEndCapture();
    void RunChangeCommand();
    void FinishHostedEdit();
    void OnPluginPropertyLoaded();
    // The slot commands' part of Connect (true when the nested actions connected) and Disconnect.
    bool ConnectSlotObjects(AppEngine::IAppModelConnect& model);
    void DisconnectSlotObjects();
    void ReleaseLoadSave();
    // The slot commands' items of the plug-in menu, by where they go (and the clean-up after the
    // pop-up).
    enum
    {
        kSlotItemsRelocate,
        kSlotItemsCopy,
        kSlotItemsFiles,
        kSlotItemsPaste,
        kSlotItemsName,
        kSlotItemsAfterPopup
    };
    void AddSlotMenuItems(GUI::IMenu& menu, int stage, bool loaded, bool writable);
    bool CopyToClipboard();
    bool PasteValue();
    void RelocatePlugin(const char* classId, const char* folder, const char* pattern, const char* kind);
    std::string ChooseFileToOpen(const std::string& title, const char* folder, const char* description,
                                 const char* pattern);
    // The first folder of the VST path string when it is bound, else the first existing default
    // VST 2 folder (VST_PATH, ~/.vst, /usr/lib/vst, /usr/local/lib/vst, then the same for lxvst).
    std::string FirstVSTFolder() const;
    // The first existing folder of the standard VST 3 ones (~/.vst3, /usr/lib/vst3,
    // /usr/local/lib/vst3); "" when none exists.
    static std::string DefaultVST3Folder();
    void WriteColor(const GUI::Dialogs::CRGBColor& color);

    SLoadPluginActionConfig m_config;
    Core::ILock* m_lock;
    Core::ICommand* m_changeCommand;
    AppEngine::SkinRestoreRunner m_runner;
    Core::IMessageLog* m_log = nullptr;
    bool m_menuRefusedWarned = false;

    // Model objects while connected.
    const System::CFileGate* m_gate = nullptr;
    System::IThreadInvoker* m_invoker = nullptr;
    Runtime::ICaptureCustomPropertyObject* m_pluginProperty = nullptr;
    Runtime::IConstCaptureCustomPropertyObject* m_constPluginProperty = nullptr;
    Runtime::IConstCaptureParamObject* m_sampleRate = nullptr;
    Runtime::IConstCaptureParamObject* m_maxBlockSize = nullptr;
    Runtime::IConstCaptureParamObject* m_alive = nullptr;
    Runtime::IConstCaptureParamObject* m_connectedInputs = nullptr;
    Runtime::IConstCaptureParamObject* m_connectedOutputs = nullptr;
    Runtime::IConstCaptureParamObject* m_inputBusses = nullptr;
    Runtime::IConstCaptureParamObject* m_outputBusses = nullptr;
    const Runtime::INamedObjectsFactory* m_global = nullptr;
    GUI::IWidget* m_skinWidget = nullptr;
    Runtime::ICaptureStringObject* m_nameString = nullptr;
    Runtime::ICaptureStringObject* m_customNameString = nullptr;
    Runtime::ICaptureStringObject* m_vstPathString = nullptr;
    Runtime::ICaptureStringObject* m_messageString = nullptr;
    Runtime::ICaptureParamObject* m_errorParam = nullptr;
    Runtime::ICaptureParamObject* m_bypassParam = nullptr;
    Runtime::ICaptureParamObject* m_loadedParam = nullptr;
    Runtime::ICaptureParamObject* m_showEditorParam = nullptr;
    Runtime::ICaptureParamObject* m_editorXParam = nullptr;
    Runtime::ICaptureParamObject* m_editorYParam = nullptr;
    Runtime::ICaptureParamObject* m_trackUndoParam = nullptr;
    Runtime::ICaptureParamObject* m_color[3] = {};
    Runtime::IConstCaptureParamObject* m_alwaysOnTopParam = nullptr;
    Runtime::ICaptureCustomPropertyObject* m_mappingProperty = nullptr;
    Runtime::ICaptureCustomPropertyObject* m_midiRoutingProperty = nullptr;
    std::vector<Runtime::ICaptureParamObject*> m_mappingParams;
    std::vector<Runtime::ICaptureStringObject*> m_mappingNames;
    std::vector<Runtime::ICaptureParamObject*> m_mappingEnabled;
    std::vector<DataModel::Objects::IConstAction*> m_extraActions;
    std::vector<Runtime::IConstCaptureParamObject*> m_extraChecks;

    // The held plug-in (one reference) and what hangs on it.
    PluginHolder* m_holder = nullptr;
    // Counts the plug-in changes and detachments: a change whose writes let another take over stops.
    uint64_t m_pluginChanges = 0;
    Core::IEventProvider* m_hostedBypassEvent = nullptr;
    bool m_pollRunning = false;
    std::vector<std::unique_ptr<CMappedParameter>> m_mapped;
    // Count the clears and the tables stored: a mapping pass compares both after each call-out.
    uint64_t m_mappingPass = 0;
    uint64_t m_mappingStores = 0;
    bool m_mappingReapplyPosted = false;
    bool m_mappingDeferred = false;
    // Captures on the mapping and plug-in properties that an edit opened and has not ended yet.
    int m_mappingEdits = 0;
    int m_pluginEdits = 0;
    bool m_learning = false;
    std::vector<std::unique_ptr<CParamLearner>> m_learners;
    std::string m_status;

    // Undo tracking: the counters are touched on any thread.
    System::CCriticalSection m_section;
    int32_t m_openGestures = 0;
    bool m_changed = false;
    std::atomic<bool> m_trackUndo{true};

    MessageBoxRunner m_messageBox;
    FileChooser m_fileChooser;
    void LoadPluginFromFile(const char* folder, const char* pattern, const char* kind);
    IOWindowRunner m_ioWindowRunner;
    Core::C2DPoint m_popupPosition;
    // Calls posted to the model's thread hold it weakly: they do nothing once the action went.
    std::shared_ptr<CLoadAudioPluginAction*> m_self = std::make_shared<CLoadAudioPluginAction*>(this);

    DataModel::Objects::CCustomPropertyDelayLoadHandler m_loadHandler;
    std::unique_ptr<CSlotObjects> m_slot;

    void AddPresetsMenu(GUI::IMenu& menu, Plugin::IAudioPlugin& plugin);
    void AddMIDIMenus(GUI::IMenu& menu);
    // The path chosen (empty: cancelled); a dialog that starts on the last path when it exists.
    std::string RunPresetFileDialog(bool save, const char* types, const char* folder);
    // The dialog, then run with the path chosen; a failure shown in an error box.
    void RunPresetFile(bool save, const char* types, const char* folder,
                       const std::function<bool(const char* path)>& run);
    std::string m_lastPresetPath;
    PresetFileChooser m_presetFileChooser;
    std::unique_ptr<CPluginEditorControl> m_editorControl;

    Core::TCommand<CLoadAudioPluginAction> m_propertyChanged{
        this, &CLoadAudioPluginAction::OnPluginPropertyChanged};
    Core::TCommand<CLoadAudioPluginAction> m_mappingChanged{this,
                                                            &CLoadAudioPluginAction::OnParamsMappingChanged};
    // Heard beside m_mappingChanged, also while that one runs.
    Core::TCommand<CLoadAudioPluginAction> m_mappingStored{this, &CLoadAudioPluginAction::OnMappingStored};
    Core::TCommand<CLoadAudioPluginAction> m_reapplyMapping{this,
                                                            &CLoadAudioPluginAction::ReapplyParamsMapping};
    Core::TCommand<CLoadAudioPluginAction> m_nameChanged{this, &CLoadAudioPluginAction::UpdatePluginName};
    Core::TCommand<CLoadAudioPluginAction> m_trackUndoChanged{
        this, &CLoadAudioPluginAction::OnTrackUndoParamChanged};
    Core::TCommand<CLoadAudioPluginAction> m_aliveChanged{this, &CLoadAudioPluginAction::OnAliveChanged};
    Core::TCommand<CLoadAudioPluginAction> m_bypassParamChanged{
        this, &CLoadAudioPluginAction::OnBypassParamChanged};
    Core::TCommand<CLoadAudioPluginAction> m_hostedBypassChanged{
        this, &CLoadAudioPluginAction::OnHostedBypassChanged};
    Core::TCommand<CLoadAudioPluginAction> m_syncBypass{this, &CLoadAudioPluginAction::SyncBypassParam};
    Core::TCommand<CLoadAudioPluginAction> m_hostedBegin{this,
                                                         &CLoadAudioPluginAction::OnHostedParamBeginCapture};
    Core::TCommand<CLoadAudioPluginAction> m_hostedValue{this,
                                                         &CLoadAudioPluginAction::OnHostedParamValueChanged};
    Core::TCommand<CLoadAudioPluginAction> m_hostedEnd{this,
                                                       &CLoadAudioPluginAction::OnHostedParamEndCapture};
    Core::TCommand<CLoadAudioPluginAction> m_runChange{this, &CLoadAudioPluginAction::RunChangeCommand};
    Core::TCommand<CLoadAudioPluginAction> m_finishEdit{this, &CLoadAudioPluginAction::FinishHostedEdit};
    Core::TCommand<CLoadAudioPluginAction> m_pollBypass{this, &CLoadAudioPluginAction::PollBypassState};
    Core::TCommand<CLoadAudioPluginAction> m_propertyLoaded{this,
                                                            &CLoadAudioPluginAction::OnPluginPropertyLoaded};

    // The hosting's part of the scope the action is made in: while the scope is stopped the
    // bypass poll, the learners and the rename box stop (the box as if cancelled) and come back
    // with it; its end lets the plug-in go. The hosted editor window is a member of its own.
    class CHostingMember final : public Core::CScopeMember
    {
    public:
        explicit CHostingMember(CLoadAudioPluginAction& action) : m_action(action) {}

    protected:
        void OnScopeSuspend() override { m_action.SuspendHosting(); }
        void OnScopeResume() override { m_action.ResumeHosting(); }
        void OnScopeEnd() override { m_action.EndHosting(); }

    private:
        CLoadAudioPluginAction& m_action;
    };
    void SuspendHosting();
    void ResumeHosting();
    void EndHosting();
    void StartBypassPoll();
    void StopBypassPoll();
    void AbandonRenameBox();
    bool m_pollSuspended = false; // the poll ran when the scope stopped, or was due meanwhile
    bool m_hostingEnded = false;
    // Last: leaves the scope first.
    CHostingMember m_hosting{*this};
};

// Makes load-plug-in actions with the plug-in's lock and change command (both borrowed) and the
// runner of the skin's work, which also runs the loads of their "load_save_" files.
class CLoadAudioPluginActionFactory final : public AppEngine::CBaseCustomActionFactory
{
public:
    CLoadAudioPluginActionFactory(Core::ILock* lock, Core::ICommand* changeCommand,
                                  AppEngine::SkinRestoreRunner runner = nullptr)
        : m_lock(lock), m_changeCommand(changeCommand), m_runner(std::move(runner))
    {
    }

    AppEngine::ICustomActionFactory* Clone() const override;
    AppEngine::ICustomAction* CreateAction(const Containers::IConstNamedAttributes& attributes) override;

private:
    Core::ILock* m_lock;
    Core::ICommand* m_changeCommand;
    AppEngine::SkinRestoreRunner m_runner;
};

} // namespace Orlo::Audio::PluginHost
