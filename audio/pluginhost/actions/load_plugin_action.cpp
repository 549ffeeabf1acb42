#include "audio/pluginhost/actions/load_plugin_action.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <utility>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_view_lookups.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/pluginhost/actions/editor_window_control.h"
#include "audio/pluginhost/actions/held_plugin.h"
#include "audio/pluginhost/actions/plugin_slot_commands.h"
#include "audio/pluginhost/gui/plugin_dialogs.h"
#include "audio/pluginhost/gui/plugin_editor_window.h"
#include "audio/pluginhost/plugin_property_value.h"
#include "core/scope_tree.h"
#include "core/thread_invoker.h"
#include "core/type_info.h"
#include "datamodel/object_metadata.h"
#include "datamodel/string_info.h"
#include "gui/gui_objects.h"
#include "system/shell.h"
#include "system/unwound_command.h"

namespace Orlo::Audio::PluginHost {

namespace {

constexpr const char* kPropertyPrefix = "dsp.input_property";

// A hosted plug-in's load error and shell chooser are skin boxes when a skin's work opens them (a
// skin's file load into a slot, from a timer): bounded as every skin box, their loop the plug-in's
// own work. As the actions' error boxes, their answer is no input to the skin: a load failing on
// each tick is refused once a skin's unattended boxes are open, until the user acts in the skin.
bool RunAsSkinBox(const char* what, const std::function<void()>& show)
{
    if (!Core::CRunningScope::Current()) {
        show(); // no skin's work: the host's restore, the user's pick in the plug-in menu
        return true;
    }
    AppEngine::GUIActions::CSkinModalScope modal(what);
    if (!modal.IsOpen())
        return false;
    show();
    return true;
}
[[maybe_unused]] const bool g_guardsPluginDialogs = (SetPluginDialogGuard(&RunAsSkinBox), true);

std::string TextOr(const Containers::IConstNamedAttributes& attributes, const char* name,
                   const char* fallback)
{
    const std::string value = AttributeText(attributes, name);
    return value.empty() ? fallback : value;
}

// The leading integer of text, or nothing when no character converts or it does not fit.
bool LeadingInt(const char* text, int& result)
{
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, result);
    return error == std::errc() && at != text;
}

// Hands an owned call to the action, or drops it when the action has gone meanwhile.
class CActionCall final : public Core::ICommand
{
public:
    CActionCall(std::weak_ptr<CLoadAudioPluginAction*> action, Core::ICommand& command)
        : m_action(std::move(action)), m_command(command)
    {
    }
    void Execute() override
    {
        if (const auto alive = m_action.lock())
            m_command.Execute();
    }

private:
    std::weak_ptr<CLoadAudioPluginAction*> m_action;
    Core::ICommand& m_command;
};

} // namespace

std::string AttributeText(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetValue(name);
    return value ? value : "";
}

std::vector<std::string> SplitList(const char* text)
{
    std::vector<std::string> items;
    if (!text || !*text)
        return items;
    const char* start = text;
    for (const char* at = text;; ++at)
        if (*at == ';' || *at == 0) {
            items.emplace_back(start, at);
            if (*at == 0)
                break;
            start = at + 1;
        }
    return items;
}

int AttributeInt(const char* text, int fallback, bool strict)
{
    if (!text)
        return fallback;
    if (std::strcmp(text, "true") == 0)
        return 1;
    if (std::strcmp(text, "false") == 0)
        return 0;
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    return error == std::errc() && at != text && (!strict || at == end) ? value : fallback;
}

int MappingIndexFromPropertyId(const char* propertyId)
{
    std::string rest = propertyId ? propertyId : "";
    const size_t prefixLength = std::strlen(kPropertyPrefix);
    for (size_t at = rest.find(kPropertyPrefix); at != std::string::npos; at = rest.find(kPropertyPrefix, at))
        rest.erase(at, prefixLength);
    int value = 0;
    return LeadingInt(rest.c_str(), value) ? value : -1;
}

SLoadPluginActionConfig::SLoadPluginActionConfig(const Containers::IConstNamedAttributes& a)
    : pluginPropertyId(AttributeText(a, "plugin_property_id")),
      sampleRateId(TextOr(a, "sample_rate_param_id", "dsp.sample_rate")),
      maxBlockSizeId(TextOr(a, "max_block_size_param_id", "dsp.max_block_size")),
      pluginMappingIndex(AttributeInt(a.GetValue("plugin_param_mapping_index"), -1)),
      nameStringId(AttributeText(a, "plugin_name_string_id")),
      customNameStringId(AttributeText(a, "plugin_custom_name_string_id")),
      errorParamId(AttributeText(a, "plugin_error_param_id")),
      bypassParamId(AttributeText(a, "plugin_bypass_param_id")),
      loadedParamId(AttributeText(a, "plugin_loaded_param_id")),
      showEditorParamId(AttributeText(a, "plugin_show_editor_param_id")),
      editorXParamId(AttributeText(a, "plugin_editor_h_position_param_id")),
      editorYParamId(AttributeText(a, "plugin_editor_v_position_param_id")),
      trackUndoParamId(AttributeText(a, "track_plugin_undo_param_id")),
      colorId(AttributeText(a, "plugin_color_id")),
      alwaysOnTopParamId(AttributeText(a, "always_on_top_param_id")),
      vstPathStringId(AttributeText(a, "vst_path_string_id")),
      messageStringId(AttributeText(a, "message_string_id")),
      mappingPropertyId(AttributeText(a, "param_mapping_property_id")),
      midiRoutingPropertyId(AttributeText(a, "midi_routing_property_id")),
      displayPrefix(AttributeText(a, "display_prefix")),
      genericEditorSkinPath(AttributeText(a, "generic_editor_skin_path")),
      copyPasteEnabled(AttributeText(a, "enable_copy_paste") != "false" &&
                       AttributeText(a, "enable_copy_paste") != "0"),
      copyPasteExtraObjectId(AttributeText(a, "copy_paste_extra_object_id")),
      extraMenuActionsIds(AttributeText(a, "extra_menu_actions_ids")),
      extraMenuCheckedParamsIds(AttributeText(a, "extra_menu_checked_params_ids")),
      noPluginString(a.GetValue("no_plugin_string") ? a.GetValue("no_plugin_string") : "No Plug-in"),
      mappingParameterIds(SplitList(a.GetValue("mapping_parameters_ids"))),
      mappingNameIds(SplitList(a.GetValue("mapping_parameters_names_strings_ids"))),
      mappingEnabledIds(SplitList(a.GetValue("mapping_enabled_param_ids"))),
      midiInputPorts(SplitList(a.GetValue("midi_input_ports"))),
      midiOutputPorts(SplitList(a.GetValue("midi_output_ports")))
{
}

// --- Life ---

CLoadAudioPluginAction::CLoadAudioPluginAction(Core::ILock* lock, Core::ICommand* changeCommand,
                                               const Containers::IConstNamedAttributes& attributes,
                                               AppEngine::SkinRestoreRunner runner)
    : m_config(attributes), m_lock(lock), m_changeCommand(changeCommand), m_runner(std::move(runner)),
      m_slot(std::make_unique<CSlotObjects>(*this)),
      m_editorControl(std::make_unique<CPluginEditorControl>(*this))
{
    m_loadHandler.GetChangedEvent()->Connect(&m_propertyLoaded);
}

CLoadAudioPluginAction::~CLoadAudioPluginAction()
{
    Disconnect();
    m_self.reset();
    ReleaseLoadSave();
    m_loadHandler.GetChangedEvent()->Disconnect(&m_propertyLoaded);
}

void CLoadAudioPluginAction::Execute()
{
    // The menu is a modal loop on the host's GUI thread: a skin's timer popping it up held that
    // thread, and the plug-in's lock, with nobody there to dismiss it.
    if (System::IsInUserGesture())
        ShowPluginMenu();
    else if (!std::exchange(m_menuRefusedWarned, true))
        AppEngine::GUIActions::WarnAction(m_gate, "load_plugin_action: the plug-in menu opens only on a click "
                                                  "or key press; refused");
}

template <class I>
I* CLoadAudioPluginAction::Lookup(AppEngine::IAppModelConnect& model, const std::string& id, bool report)
{
    return AppEngine::GetModelObject<I>(model, id.c_str(), report ? m_log : nullptr, "object");
}

bool CLoadAudioPluginAction::Connect(AppEngine::IAppModelConnect& model)
{
    Disconnect();
    m_log = AppEngine::ContextLog(GetContext());
    m_invoker = model.GetThreadInvoker();
    m_gate = model.GetFileGate();
    m_pluginProperty = Lookup<Runtime::ICaptureCustomPropertyObject>(model, m_config.pluginPropertyId, false);
    m_constPluginProperty =
        Lookup<Runtime::IConstCaptureCustomPropertyObject>(model, m_config.pluginPropertyId, true);
    m_loadHandler.Bind(m_pluginProperty);
    m_loadHandler.SetInvoker(m_invoker);
    if (m_config.pluginMappingIndex == -1)
        m_config.pluginMappingIndex = MappingIndexFromPropertyId(m_config.pluginPropertyId.c_str());

    using Param = Runtime::ICaptureParamObject;
    using ConstParam = Runtime::IConstCaptureParamObject;
    m_sampleRate = Lookup<ConstParam>(model, m_config.sampleRateId, true);
    m_maxBlockSize = Lookup<ConstParam>(model, m_config.maxBlockSizeId, true);
    m_alive = Lookup<ConstParam>(model, "alive", true);
    m_connectedInputs = Lookup<ConstParam>(model, "dsp.connected_inputs_count", true);
    m_connectedOutputs = Lookup<ConstParam>(model, "dsp.connected_outputs_count", true);
    m_inputBusses = Lookup<ConstParam>(model, "dsp.input_busses_count", true);
    m_outputBusses = Lookup<ConstParam>(model, "dsp.output_busses_count", true);
    // The skin host publishes its widget itself under the widget interface (not a holder of it).
    m_skinWidget = static_cast<GUI::IWidget*>(AppEngine::CModelViewDictionary::FindInterface(
        model, "orloUI.widget", GUI::kWidgetInterfaceId, m_log, "object"));
    // The preferences come from the optional global model: reporting its absence as an error
    // would fail every skin of a plug-in without one.
    if (auto* global = Lookup<Core::TOwnership<Runtime::INamedObjectsFactory>>(model, "global", false))
        m_global = global->Get();

    const auto optional = [&](auto*& target, const std::string& id) {
        using T = std::remove_pointer_t<std::remove_reference_t<decltype(target)>>;
        target = id.empty() ? nullptr : Lookup<T>(model, id, true);
    };
    optional(m_nameString, m_config.nameStringId);
    optional(m_customNameString, m_config.customNameStringId);
    optional(m_vstPathString, m_config.vstPathStringId);
    optional(m_messageString, m_config.messageStringId);
    optional(m_errorParam, m_config.errorParamId);
    optional(m_bypassParam, m_config.bypassParamId);
    optional(m_loadedParam, m_config.loadedParamId);
    optional(m_showEditorParam, m_config.showEditorParamId);
    optional(m_editorXParam, m_config.editorXParamId);
    optional(m_editorYParam, m_config.editorYParamId);
    optional(m_trackUndoParam, m_config.trackUndoParamId);
    optional(m_alwaysOnTopParam, m_config.alwaysOnTopParamId);
    optional(m_mappingProperty, m_config.mappingPropertyId);
    optional(m_midiRoutingProperty, m_config.midiRoutingPropertyId);
    if (!m_config.colorId.empty()) {
        const char* suffixes[] = {".r", ".g", ".b"};
        for (int i = 0; i < 3; ++i)
            m_color[i] = Lookup<Param>(model, m_config.colorId + suffixes[i], true);
    }
    const auto list = [&](auto& targets, const std::vector<std::string>& ids) {
        using T = std::remove_pointer_t<typename std::remove_reference_t<decltype(targets)>::value_type>;
        targets.clear();
        for (const std::string& id : ids)
            targets.push_back(Lookup<T>(model, id, true));
    };
    list(m_mappingParams, m_config.mappingParameterIds);
    list(m_mappingNames, m_config.mappingNameIds);
    list(m_mappingEnabled, m_config.mappingEnabledIds);
    const std::vector<std::string> actions = SplitList(m_config.extraMenuActionsIds.c_str());
    const std::vector<std::string> checks = SplitList(m_config.extraMenuCheckedParamsIds.c_str());
    for (size_t i = 0; i < actions.size(); ++i) {
        m_extraActions.push_back(
            actions[i].empty() ? nullptr : Lookup<DataModel::Objects::IConstAction>(model, actions[i], true));
        m_extraChecks.push_back(
            i < checks.size() && !checks[i].empty() ? Lookup<ConstParam>(model, checks[i], true) : nullptr);
    }

    if (m_constPluginProperty) {
        m_constPluginProperty->GetValueChangedEvent()->Connect(&m_propertyChanged);
        OnPluginPropertyChanged();
    }
    if (m_mappingProperty) {
        m_mappingProperty->GetValueChangedEvent()->Connect(&m_mappingStored);
        m_mappingProperty->GetValueChangedEvent()->Connect(&m_mappingChanged);
        OnParamsMappingChanged();
    }
    if (m_customNameString)
        m_customNameString->GetValueChangedEvent()->Connect(&m_nameChanged);
    UpdatePluginName();
    if (m_alive)
        m_alive->GetValueChangedEvent()->Connect(&m_aliveChanged);
    if (m_trackUndoParam)
        m_trackUndoParam->GetValueChangedEvent()->Connect(&m_trackUndoChanged);
    if (m_bypassParam)
        m_bypassParam->GetValueChangedEvent()->Connect(&m_bypassParamChanged);
    const bool nestedConnected = ConnectSlotObjects(model);
    m_editorControl->Connect(model);
    m_log = nullptr;
    return m_constPluginProperty && m_sampleRate && m_alive && nestedConnected;
}

void CLoadAudioPluginAction::Disconnect()
{
    // Edits under way when a listener disconnects the action end their captures here.
    for (; m_mappingProperty && m_mappingEdits > 0; --m_mappingEdits)
        m_mappingProperty->EndCapture();
    for (; m_pluginProperty && m_pluginEdits > 0; --m_pluginEdits)
        m_pluginProperty->EndCapture();
    m_mappingEdits = m_pluginEdits = 0;
    DisconnectSlotObjects();
    m_editorControl->Disconnect();
    if (m_constPluginProperty)
        m_constPluginProperty->GetValueChangedEvent()->Disconnect(&m_propertyChanged);
    if (m_mappingProperty) {
        m_mappingProperty->GetValueChangedEvent()->Disconnect(&m_mappingStored);
        m_mappingProperty->GetValueChangedEvent()->Disconnect(&m_mappingChanged);
    }
    if (m_customNameString)
        m_customNameString->GetValueChangedEvent()->Disconnect(&m_nameChanged);
    if (m_alive)
        m_alive->GetValueChangedEvent()->Disconnect(&m_aliveChanged);
    if (m_trackUndoParam)
        m_trackUndoParam->GetValueChangedEvent()->Disconnect(&m_trackUndoChanged);
    if (m_bypassParam)
        m_bypassParam->GetValueChangedEvent()->Disconnect(&m_bypassParamChanged);
    // The plug-in goes while the invoker is still known: the mapped parameters are deleted after
    // the events already posted for them.
    DetachPlugin();
    m_loadHandler.Bind(nullptr);
    m_invoker = nullptr;
    m_gate = nullptr;
    m_pluginProperty = nullptr;
    m_constPluginProperty = nullptr;
    m_sampleRate = m_maxBlockSize = m_alive = m_alwaysOnTopParam = nullptr;
    m_connectedInputs = m_connectedOutputs = m_inputBusses = m_outputBusses = nullptr;
    m_global = nullptr;
    m_skinWidget = nullptr;
    m_nameString = m_customNameString = m_vstPathString = m_messageString = nullptr;
    m_errorParam = m_bypassParam = m_loadedParam = m_showEditorParam = nullptr;
    m_editorXParam = m_editorYParam = m_trackUndoParam = nullptr;
    m_color[0] = m_color[1] = m_color[2] = nullptr;
    m_mappingProperty = m_midiRoutingProperty = nullptr;
    m_mappingParams.clear();
    m_mappingNames.clear();
    m_mappingEnabled.clear();
    m_extraActions.clear();
    m_extraChecks.clear();
    m_mappingDeferred = false;
    m_mappingReapplyPosted = false;
}

// --- Helpers ---

Plugin::IAudioPlugin* CLoadAudioPluginAction::GetPlugin() const
{
    return m_holder ? m_holder->Get() : nullptr;
}

void CLoadAudioPluginAction::SetParam(Runtime::ICaptureParamObject* param, double value)
{
    SetCapturedValue(param, value);
}

void CLoadAudioPluginAction::SetString(Runtime::ICaptureStringObject* text, const char* value)
{
    if (!text)
        return;
    text->BeginCapture();
    text->SetValue(value);
    text->EndCapture();
}

bool CLoadAudioPluginAction::IsAliveZero() const
{
    return m_alive && m_alive->GetValue() == 0.0;
}

const CParamsMappingTable* CLoadAudioPluginAction::GetMappingTable() const
{
    return m_mappingProperty ? AsMappingTable(&m_mappingProperty->GetValue()) : nullptr;
}

void CLoadAudioPluginAction::RunOnModelThread(Core::ICommand& command)
{
    if (!m_invoker)
        return;
    if (m_invoker->IsInvokerThread())
        command.Execute();
    else
        m_invoker->InvokeAsync(new CActionCall(m_self, command), true);
}

void CLoadAudioPluginAction::ForEachHostedParam(Plugin::IAudioProcessor& processor, bool connect)
{
    Containers::IVector<DataModel::Objects::ICaptureParam>* params = processor.GetInputParams();
    if (!params)
        return;
    for (int i = 0; i < params->GetCount(); ++i) {
        DataModel::Objects::ICaptureParam* param = params->GetAt(i);
        if (!param)
            continue;
        const bool persistent = DataModel::IsObjectPersistent(&param->GetInfo());
        if (connect) {
            param->GetBeginCaptureEvent()->Connect(&m_hostedBegin);
            param->GetEndCaptureEvent()->Connect(&m_hostedEnd);
            if (persistent)
                param->GetValueChangedEvent()->Connect(&m_hostedValue);
        } else {
            param->GetBeginCaptureEvent()->Disconnect(&m_hostedBegin);
            param->GetEndCaptureEvent()->Disconnect(&m_hostedEnd);
            param->GetValueChangedEvent()->Disconnect(&m_hostedValue);
        }
    }
}

// --- The held plug-in ---

// --- Scope ---

void CLoadAudioPluginAction::SuspendHosting()
{
    if (m_pollRunning) {
        StopBypassPoll();
        m_pollSuspended = true;
    }
    // A touch a learner posted before the stop assigns nothing (Learn looks at the scope too).
    for (const std::unique_ptr<CParamLearner>& learner : m_learners)
        learner->SetEnabled(false);
    AbandonRenameBox();
}

void CLoadAudioPluginAction::ResumeHosting()
{
    if (m_hostingEnded)
        return;
    if (std::exchange(m_pollSuspended, false) && GetPlugin() && !m_hostedBypassEvent)
        StartBypassPoll();
    for (const std::unique_ptr<CParamLearner>& learner : m_learners)
        learner->SetEnabled(true);
}

void CLoadAudioPluginAction::EndHosting()
{
    SuspendHosting();
    m_hostingEnded = true;
    // What the scope held goes with it: the editor closes (the window's own end) and the plug-in
    // is let go; a later change of the property is not followed.
    if (CPluginEditorWindow* window = GetEditorWindow())
        window->AttachEditor(nullptr, nullptr, nullptr, false);
    m_editorControl->DestroyGenericEditor();
    DetachPlugin();
}

void CLoadAudioPluginAction::OnPluginPropertyChanged()
{
    if (m_hostingEnded)
        return;
    const auto* value =
        m_constPluginProperty
            ? static_cast<const IAudioPluginPropertyValue*>(m_constPluginProperty->GetValue().GetInterface(
                  Runtime::TInterfaceTraits<IAudioPluginPropertyValue>::kInterfaceId))
            : nullptr;
    PluginHolder* holder = value ? value->GetPlugin() : nullptr;
    if (holder && holder == m_holder)
        return;
    // The writes below run the skin's listeners: a trigger may reset or replace the slot or
    // disconnect the action. The plug-in stays alive meanwhile, and what is left of this pass
    // stops once another change has taken over. This listener is not called again while it runs:
    // a value set meanwhile is taken up once the pass has unwound.
    const CHeldPlugin incoming(holder);
    uint64_t change = ++m_pluginChanges;
    const auto superseded = [&] {
        if (m_pluginChanges != change)
            return true;
        if (HolderOf(m_constPluginProperty) == holder)
            return false;
        if (m_invoker)
            m_invoker->InvokeAsync(new CActionCall(m_self, m_propertyChanged), true);
        return true;
    };
    const bool editorWanted = m_editorControl->IsEditorVisible();
    m_status.clear();
    m_editorControl->BeforePluginChange(!holder);
    if (superseded())
        return;
    if (m_holder) {
        DetachPlugin();
        ++change; // the detachment's own count
        if (superseded())
            return;
    }
    if (holder) {
        holder->AddRef();
        m_holder = holder;
    }
    if (Plugin::IAudioPlugin* plugin = incoming.Get()) {
        Plugin::IAudioProcessor* processor = plugin->GetAudioProcessor();
        ForEachHostedParam(*processor, true);
        SetParam(m_errorParam, 0.0);
        if (superseded())
            return;
        if (m_bypassParam && !IsAliveZero())
            SetParam(m_bypassParam, processor->IsBypassed() ? 1.0 : 0.0);
        if (superseded())
            return;
        m_hostedBypassEvent = processor->GetBypassChangedEvent();
        if (m_hostedBypassEvent) {
            m_hostedBypassEvent->Connect(&m_hostedBypassChanged);
        } else if (m_hosting.IsScopeRunning()) {
            StartBypassPoll();
        } else {
            m_pollSuspended = true;
        }
        if (m_learning)
            StartParamsLearning();
        if (IsAliveZero()) {
            ClearMappedParameters();
            m_mappingDeferred = true;
        } else {
            ApplyParamsMapping();
        }
    } else if (m_constPluginProperty) {
        // A value that names a plug-in it could not load is an error, unless it is still loading.
        const auto* loading = value ? static_cast<const DataModel::Objects::IDelayedLoadValue*>(
                                          m_constPluginProperty->GetValue().GetInterface(
                                              DataModel::Objects::IDelayedLoadValue::kInterfaceId))
                                    : nullptr;
        SetParam(m_errorParam, value && !(loading && loading->IsLoading()) ? 1.0 : 0.0);
    }
    if (superseded())
        return;
    UpdatePluginName();
    if (superseded())
        return;
    SetParam(m_loadedParam, GetPlugin() ? 1.0 : 0.0);
    if (superseded())
        return;
    m_editorControl->AfterPluginChange(editorWanted);
}

void CLoadAudioPluginAction::DetachPlugin()
{
    ++m_pluginChanges;
    // Taken out first: the writes below run the skin's listeners, which may attach another plug-in
    // (that one is not let go here).
    PluginHolder* const holder = std::exchange(m_holder, nullptr);
    Core::IEventProvider* const bypassEvent = std::exchange(m_hostedBypassEvent, nullptr);
    if (Plugin::IAudioPlugin* plugin = holder ? holder->Get() : nullptr) {
        ForEachHostedParam(*plugin->GetAudioProcessor(), false);
        if (bypassEvent)
            bypassEvent->Disconnect(&m_hostedBypassChanged);
    }
    StopBypassPoll();
    m_pollSuspended = false;
    m_editorControl->DestroyGenericEditor();
    m_learning = false;
    StopParamsLearning();
    ClearMappedParameters();
    if (holder)
        holder->Release();
    Core::CScopedLock guard(m_section);
    m_openGestures = 0;
    m_changed = false;
}

void CLoadAudioPluginAction::UpdatePluginName()
{
    m_editorControl->UpdateTitlePrefix();
    if (!m_nameString)
        return;
    std::string name;
    if (Plugin::IAudioPlugin* plugin = GetPlugin()) {
        const char* custom = m_customNameString ? m_customNameString->GetValue() : nullptr;
        const char* product = plugin->GetProductInfo()->GetName();
        name = custom && *custom ? custom : (product ? product : "");
    } else if (m_constPluginProperty) {
        const DataModel::Objects::IDynamicPropertyValue& value = m_constPluginProperty->GetValue();
        const auto* loading = static_cast<const DataModel::Objects::IDelayedLoadValue*>(
            value.GetInterface(DataModel::Objects::IDelayedLoadValue::kInterfaceId));
        if (!value.GetInterface(Runtime::TInterfaceTraits<IAudioPluginPropertyValue>::kInterfaceId))
            name = m_config.noPluginString;
        else
            name = loading && loading->IsLoading() ? "Loading..." : "Plug-In Missing!";
    } else {
        return;
    }
    const char* current = m_nameString->GetValue();
    if (!current || name != current)
        SetString(m_nameString, name.c_str());
}

void CLoadAudioPluginAction::OnAliveChanged()
{
    m_editorControl->OnAliveChanged();
    const bool alive = !IsAliveZero();
    for (const auto& mapped : m_mapped)
        mapped->SetEnabled(alive);
    if (m_mappingDeferred && alive) {
        m_mappingDeferred = false;
        ApplyParamsMapping();
    }
}

void CLoadAudioPluginAction::OnParamsMappingChanged()
{
    if (IsAliveZero()) {
        ClearMappedParameters();
        m_mappingDeferred = true;
    } else {
        ApplyParamsMapping();
    }
}

void CLoadAudioPluginAction::OnMappingStored()
{
    ++m_mappingStores;
}

void CLoadAudioPluginAction::OnPluginPropertyLoaded()
{
    ShowEditorAfterLoad();
}

// --- Bypass ---

void CLoadAudioPluginAction::OnBypassParamChanged()
{
    if (Plugin::IAudioPlugin* plugin = GetPlugin()) {
        Plugin::IAudioProcessor* processor = plugin->GetAudioProcessor();
        const bool bypass = m_bypassParam->GetValue() != 0.0;
        if (processor->IsBypassed() != bypass)
            processor->SetBypass(bypass);
    }
}

void CLoadAudioPluginAction::OnHostedBypassChanged()
{
    RunOnModelThread(m_syncBypass);
}

void CLoadAudioPluginAction::SyncBypassParam()
{
    Plugin::IAudioPlugin* plugin = GetPlugin();
    if (!plugin || !m_bypassParam || IsAliveZero())
        return;
    const double bypass = plugin->GetAudioProcessor()->IsBypassed() ? 1.0 : 0.0;
    if (m_bypassParam->GetValue() != bypass)
        m_bypassParam->SetValue(bypass);
}

void CLoadAudioPluginAction::StartBypassPoll()
{
    if (!m_skinWidget || !m_bypassParam || m_pollRunning)
        return;
    if (System::ITimerProvider* timers = m_skinWidget->GetTimerProvider()) {
        timers->AddTimer(kBypassPollMs, &m_pollBypass);
        m_pollRunning = true;
    }
}

void CLoadAudioPluginAction::StopBypassPoll()
{
    if (m_pollRunning && m_skinWidget)
        if (System::ITimerProvider* timers = m_skinWidget->GetTimerProvider())
            timers->RemoveTimer(&m_pollBypass, false);
    m_pollRunning = false;
}

void CLoadAudioPluginAction::PollBypassState()
{
    Plugin::IAudioPlugin* plugin = GetPlugin();
    if (!plugin || !m_bypassParam || !m_hosting.IsScopeRunning())
        return;
    const double bypass = plugin->GetAudioProcessor()->IsBypassed() ? 1.0 : 0.0;
    if (m_bypassParam->GetValue() != bypass)
        m_bypassParam->SetValue(bypass);
}

// --- Undo tracking ---

void CLoadAudioPluginAction::ToggleTrackUndo()
{
    m_trackUndo = !m_trackUndo;
    SetParam(m_trackUndoParam, m_trackUndo ? 1.0 : 0.0);
}

void CLoadAudioPluginAction::OnTrackUndoParamChanged()
{
    if (m_trackUndoParam)
        m_trackUndo = m_trackUndoParam->GetValue() != 0.0;
}

void CLoadAudioPluginAction::OnHostedParamBeginCapture()
{
    Core::CScopedLock guard(m_section);
    ++m_openGestures;
}

void CLoadAudioPluginAction::OnHostedParamValueChanged()
{
    {
        Core::CScopedLock guard(m_section);
        if (m_changed)
            return;
        m_changed = true;
    }
    RunOnModelThread(m_runChange);
}

void CLoadAudioPluginAction::OnHostedParamEndCapture()
{
    bool finished;
    {
        Core::CScopedLock guard(m_section);
        m_openGestures = m_openGestures > 0 ? m_openGestures - 1 : 0;
        finished = m_openGestures == 0;
    }
    if (finished && m_trackUndo.load())
        RunOnModelThread(m_finishEdit);
}

void CLoadAudioPluginAction::RunChangeCommand()
{
    if (m_changeCommand)
        m_changeCommand->Execute();
    // Without undo tracking no finished edit clears the flag: later edits must still be told.
    if (!m_trackUndo.load()) {
        Core::CScopedLock guard(m_section);
        m_changed = false;
    }
}

void CLoadAudioPluginAction::FinishHostedEdit()
{
    if (!m_trackUndo.load())
        return;
    bool run;
    {
        Core::CScopedLock guard(m_section);
        run = m_openGestures == 0 && m_changed;
        m_changed = false;
    }
    if (run && m_changeCommand) {
        Core::CScopedLock guard(m_lock);
        m_changeCommand->Execute();
    }
}

// --- Mapping ---

void CLoadAudioPluginAction::ApplyParamsMapping()
{
    // Listeners of what is written below may store a new table (deleting the one walked here), map
    // again or disconnect the action: the pass stops at once.
    const uint64_t pass = m_mappingPass + 1;
    const uint64_t stores = m_mappingStores;
    ClearMappedParameters();
    const auto superseded = [&] { return MappingSuperseded(pass, stores); };
    Plugin::IAudioPlugin* plugin = GetPlugin();
    if (superseded() || !m_constPluginProperty || m_config.pluginMappingIndex == -1 || !plugin)
        return;
    const CParamsMappingTable* table = GetMappingTable();
    Containers::IVector<DataModel::Objects::ICaptureParam>* params =
        plugin->GetAudioProcessor()->GetInputParams();
    if (!table || !params)
        return;
    const int count = params->GetCount();
    const size_t slots = std::min(m_mappingParams.size(), size_t(table->GetCount()));
    const bool enabled = !IsAliveZero();
    for (size_t i = 0; i < slots; ++i) {
        const CParamsMappingTable::PluginParamIndexes& entry = table->GetEntry(int(i));
        for (int j = 0; j < entry.GetCount(); ++j) {
            const CParamsMappingTable::PluginParamIndex& pair = entry.GetAt(j);
            if (pair.pluginPropIndex != m_config.pluginMappingIndex || pair.paramIndex < 0 ||
                pair.paramIndex >= count || !m_mappingParams[i])
                continue;
            DataModel::Objects::ICaptureParam* source = params->GetAt(pair.paramIndex);
            if (!source)
                continue;
            const bool named = entry.GetCount() == 1;
            // Made with the slot's capture begun when the source is captured: its listeners run.
            auto mapped =
                std::make_unique<CMappedParameter>(m_invoker, source, m_mappingParams[i], pair.min, pair.max);
            if (superseded()) {
                Retire(mapped);
                return;
            }
            mapped->SetEnabled(enabled);
            m_mapped.push_back(std::move(mapped));
            SetLearnerActive(pair.paramIndex, false);
            Runtime::ICaptureStringObject* name = i < m_mappingNames.size() ? m_mappingNames[i] : nullptr;
            if (named && name) {
                const char* current = name->GetValue();
                const char* initial = name->GetInfo().GetDefault();
                if (std::strcmp(current ? current : "", initial ? initial : "") == 0)
                    SetString(name, source->GetInfo().GetName());
                if (superseded())
                    return;
            }
            if (i < m_mappingEnabled.size() && m_mappingEnabled[i])
                SetParam(m_mappingEnabled[i], 1.0);
            if (superseded())
                return;
        }
    }
}

void CLoadAudioPluginAction::ClearMappedParameters()
{
    const uint64_t pass = ++m_mappingPass;
    const uint64_t stores = m_mappingStores;
    // With no mapping left every hosted parameter may be learnt again.
    for (const auto& learner : m_learners)
        learner->SetActive(true);
    // Taken out one at a time: ending a slot's capture runs its listeners, which may clear (and
    // map) again, or let the plug-in go, before the rest is disconnected.
    while (!m_mapped.empty()) {
        std::unique_ptr<CMappedParameter> mapped = std::move(m_mapped.front());
        m_mapped.erase(m_mapped.begin());
        mapped->Disconnect();
        // Events already posted for it run first, and no modal loop inside an event runs it.
        if (m_invoker) {
            std::shared_ptr<CMappedParameter> doomed(std::move(mapped));
            m_invoker->InvokeAsync(System::MakeRunWhenUnwound([doomed] {}).release(), true);
        } else
            mapped.reset();
        if (m_mappingPass != pass)
            return;
    }
    m_mapped.shrink_to_fit();
    for (size_t i = 0; i < m_mappingEnabled.size(); ++i) {
        if (MappingSuperseded(pass, stores))
            return;
        const CParamsMappingTable* table = GetMappingTable();
        if (m_mappingEnabled[i] &&
            (!table || int(i) >= table->GetCount() || table->GetEntry(int(i)).IsEmpty()))
            SetParam(m_mappingEnabled[i], 0.0);
    }
}

bool CLoadAudioPluginAction::MappingSuperseded(uint64_t pass, uint64_t stores)
{
    if (m_mappingStores != stores) {
        // The action's own listener is not called again while it runs: the table a listener
        // stored meanwhile is applied once this pass has unwound.
        if (m_invoker && !m_mappingReapplyPosted) {
            m_mappingReapplyPosted = true;
            m_invoker->InvokeAsync(new CActionCall(m_self, m_reapplyMapping), true);
        }
        return true;
    }
    return m_mappingPass != pass || !m_mappingProperty;
}

void CLoadAudioPluginAction::ReapplyParamsMapping()
{
    m_mappingReapplyPosted = false;
    if (m_mappingProperty)
        OnParamsMappingChanged();
}

template <class T> void CLoadAudioPluginAction::Retire(std::unique_ptr<T>& listener)
{
    listener->Disconnect();
    if (m_invoker)
        m_invoker->InvokeAsync(
            System::MakeRunWhenUnwound([doomed = std::shared_ptr<T>(std::move(listener))] {}).release(),
            true);
    else
        listener.reset();
}

Containers::IVector<DataModel::Objects::ICaptureParam>* CLoadAudioPluginAction::GetHostedParams() const
{
    Plugin::IAudioPlugin* plugin = GetPlugin();
    return plugin ? plugin->GetAudioProcessor()->GetInputParams() : nullptr;
}

void CLoadAudioPluginAction::SetLearnerActive(int paramIndex, bool active)
{
    for (const auto& learner : m_learners)
        if (learner->GetIndex() == paramIndex)
            learner->SetActive(active);
}

bool CLoadAudioPluginAction::ToggleParamMapping(int paramIndex)
{
    if (!m_mappingProperty)
        return false;
    CParamsMappingTable copy;
    if (const CParamsMappingTable* table = GetMappingTable())
        copy.CopyFrom(*table);
    BeginMappingEdit();
    const bool result = ToggleParamMappingInTable(copy, paramIndex);
    EndMappingEdit(result ? &copy : nullptr);
    return result;
}

void CLoadAudioPluginAction::BeginPropertyEdit(PropertyMember property)
{
    if (!(this->*property))
        return;
    ++(property == &CLoadAudioPluginAction::m_pluginProperty ? m_pluginEdits : m_mappingEdits);
    (this->*property)->BeginCapture();
}

void CLoadAudioPluginAction::EndPropertyEdit(PropertyMember property,
                                             const DataModel::Objects::IDynamicPropertyValue* value)
{
    int& edits = property == &CLoadAudioPluginAction::m_pluginProperty ? m_pluginEdits : m_mappingEdits;
    // Each step goes through the pointer held now: the value's listeners run in between.
    if (value && this->*property && edits > 0)
        (this->*property)->SetValue(*value);
    if (this->*property && edits > 0) {
        --edits;
        (this->*property)->EndCapture();
    }
}

bool CLoadAudioPluginAction::ToggleParamMappingInTable(CParamsMappingTable& table, int paramIndex)
{
    const int slot = m_config.pluginMappingIndex;
    const auto resetName = [this](int entry) {
        Runtime::ICaptureStringObject* name =
            size_t(entry) < m_mappingNames.size() ? m_mappingNames[size_t(entry)] : nullptr;
        if (name)
            SetString(name, name->GetInfo().GetDefault());
    };
    if (paramIndex == -1) {
        for (int j = 0; j < table.GetCount(); ++j) {
            CParamsMappingTable::PluginParamIndexes& entry = table.GetEntry(j);
            if (entry.GetCount() == 1 && entry.GetAt(0).pluginPropIndex == slot)
                resetName(j);
            entry.RemoveAll(slot);
        }
        return true;
    }
    int free = -1;
    bool removed = false;
    for (int j = 0; j < table.GetCount(); ++j) {
        CParamsMappingTable::PluginParamIndexes& entry = table.GetEntry(j);
        if (entry.Remove(slot, paramIndex)) {
            removed = true;
            if (entry.IsEmpty())
                resetName(j);
        } else if (free == -1 && entry.IsEmpty()) {
            free = j;
        }
    }
    if (removed)
        return true;
    const int slots = int(m_mappingParams.size());
    if (free == -1) {
        if (table.GetCount() >= slots || table.GetCount() >= CParamsMappingTable::kMaxEntries)
            return false;
        free = table.GetCount();
        table.Resize(free + 1);
    }
    table.GetEntry(free).Add(slot, paramIndex);
    Containers::IVector<DataModel::Objects::ICaptureParam>* params = GetHostedParams();
    Runtime::ICaptureParamObject* target = free < slots ? m_mappingParams[size_t(free)] : nullptr;
    if (target && m_constPluginProperty && params && paramIndex >= 0 && paramIndex < params->GetCount()) {
        if (DataModel::Objects::ICaptureParam* source = params->GetAt(paramIndex)) {
            const double position =
                source->GetInfo().GetPositionMapper()->ValueToPosition(source->GetValue());
            // Read before the slot moves: its listeners may disconnect the action.
            const std::string text =
                std::string(source->GetInfo().GetName()) + " mapped to " + target->GetInfo().GetName();
            SetParam(target, target->GetInfo().GetPositionMapper()->PositionToValue(position));
            if (m_messageString)
                SetString(m_messageString, text.c_str());
        }
    }
    return true;
}

bool CLoadAudioPluginAction::IsLearnerActive(size_t index) const
{
    return m_learners[index]->IsActive();
}

void CLoadAudioPluginAction::SetParamsLearning(bool learning)
{
    m_learning = learning;
    if (learning)
        StartParamsLearning();
    else
        StopParamsLearning();
}

void CLoadAudioPluginAction::StartParamsLearning()
{
    Containers::IVector<DataModel::Objects::ICaptureParam>* params = GetHostedParams();
    if (!m_learners.empty() || !m_constPluginProperty || !m_mappingProperty ||
        m_config.pluginMappingIndex == -1 || !params)
        return;
    const int count = params->GetCount();
    std::vector<bool> mapped(size_t(count), false);
    if (const CParamsMappingTable* table = GetMappingTable())
        for (int i = 0; i < table->GetCount(); ++i) {
            const CParamsMappingTable::PluginParamIndexes& entry = table->GetEntry(i);
            for (int j = 0; j < entry.GetCount(); ++j) {
                const CParamsMappingTable::PluginParamIndex& pair = entry.GetAt(j);
                if (pair.pluginPropIndex == m_config.pluginMappingIndex && pair.paramIndex >= 0 &&
                    pair.paramIndex < count) {
                    mapped[size_t(pair.paramIndex)] = true;
                    break;
                }
            }
        }
    for (int i = 0; i < count; ++i) {
        m_learners.push_back(std::make_unique<CParamLearner>(*this, params->GetAt(i), i));
        m_learners.back()->SetActive(!mapped[size_t(i)]);
        m_learners.back()->SetEnabled(m_hosting.IsScopeRunning());
    }
}

void CLoadAudioPluginAction::StopParamsLearning()
{
    for (std::unique_ptr<CParamLearner>& learner : m_learners) {
        // A touch already posted must not assign once learn mode has ended.
        learner->SetActive(false);
        learner->SetEnabled(false);
        Retire(learner);
    }
    m_learners.clear();
}

void CLoadAudioPluginAction::CParamLearner::Learn()
{
    if (!m_active || !m_owner.m_hosting.IsScopeRunning())
        return;
    Core::CScopedLock guard(m_owner.m_lock);
    const bool ok = m_owner.ToggleParamMapping(m_index);
    m_active = !ok;
    if (!ok && m_owner.m_messageString)
        SetString(m_owner.m_messageString, "Mapping failed: no control available.");
}

// --- Factory ---

AppEngine::ICustomActionFactory* CLoadAudioPluginActionFactory::Clone() const
{
    auto* copy = new CLoadAudioPluginActionFactory(m_lock, m_changeCommand, m_runner);
    copy->SetContext(GetContext());
    return copy;
}

AppEngine::ICustomAction*
CLoadAudioPluginActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes)
{
    auto* action = new CLoadAudioPluginAction(m_lock, m_changeCommand, attributes, m_runner);
    action->CreateLoadSave(attributes, GetContext());
    return action;
}

} // namespace Orlo::Audio::PluginHost
