#include "audio/pluginhost/actions/plugin_skin_actions.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "appengine/actions/object_actions_support.h"
#include "appengine/model/model_view_lookups.h"
#include "audio/pluginhost/actions/held_plugin.h"
#include "audio/pluginhost/actions/load_plugin_action.h"
#include "audio/pluginhost/actions/params_mapping_table.h"
#include "audio/pluginhost/plugin_property_value.h"
#include "audio/pluginhost/presets_manager_interface.h"
#include "core/message_log.h"
#include "core/thread_invoker.h"
#include "core/type_info.h"
#include "datamodel/actions.h"
#include "datamodel/object_metadata.h"
#include "datamodel/position_mappers.h"
#include "datamodel/value_to_text.h"
#include "system/folder_access.h"
#include "system/shell.h"
#include "system/unwound_command.h"

namespace Orlo::Audio::PluginHost {

namespace {

bool Flag(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const std::string value = AttributeText(attributes, name);
    return value == "true" || value == "1";
}

const IAudioPluginPropertyValue* HostedValue(const Runtime::IConstCaptureCustomPropertyObject* property)
{
    return property ? static_cast<const IAudioPluginPropertyValue*>(property->GetValue().GetInterface(
                          Runtime::TInterfaceTraits<IAudioPluginPropertyValue>::kInterfaceId))
                    : nullptr;
}

template <class I>
I* Lookup(AppEngine::IAppModelConnect& model, const std::string& id, Core::IMessageLog* log)
{
    return AppEngine::GetModelObject<I>(model, id.c_str(), log, "object");
}

template <class P> void Listen(P* object, Core::ICommand& command, bool connect)
{
    if (!object)
        return;
    if (connect)
        object->GetValueChangedEvent()->Connect(&command);
    else
        object->GetValueChangedEvent()->Disconnect(&command);
}

// A metadata flag of a description: a parameter of that name whose value is not 0.
bool MetadataFlag(const DataModel::IConstObjectInfo& info, const char* name)
{
    double value = 0;
    return DataModel::ReadNumberAttribute(info.GetMetadata(), name, &value) && value != 0;
}

} // namespace

PluginHolder* HolderOf(const Runtime::IConstCaptureCustomPropertyObject* property)
{
    const IAudioPluginPropertyValue* value = HostedValue(property);
    return value ? value->GetPlugin() : nullptr;
}

namespace {

Containers::IVector<DataModel::Objects::ICaptureParam>* InputParamsOf(const CHeldPlugin& held)
{
    Plugin::IAudioPlugin* plugin = held.Get();
    return plugin ? plugin->GetAudioProcessor()->GetInputParams() : nullptr;
}

} // namespace

Containers::IVector<DataModel::Objects::ICaptureParam>*
HostedInputParams(const Runtime::IConstCaptureCustomPropertyObject* property)
{
    PluginHolder* holder = HolderOf(property);
    Plugin::IAudioPlugin* plugin = holder ? holder->Get() : nullptr;
    return plugin ? plugin->GetAudioProcessor()->GetInputParams() : nullptr;
}

int ParamIndex(double value)
{
    const double rounded = value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
    if (!std::isfinite(rounded) || rounded > double(std::numeric_limits<int>::max()) ||
        rounded < double(std::numeric_limits<int>::min()))
        return -1;
    return int(rounded);
}

int StrictAttributeInt(const char* text, int fallback)
{
    return AttributeInt(text, fallback, true);
}

// --- Load preset ---

namespace {

// A posted call that does nothing once its action has gone (both run on the model's thread).
class CWeakCall final : public Core::ICommand
{
public:
    CWeakCall(std::weak_ptr<bool> alive, Core::ICommand& command)
        : m_alive(std::move(alive)), m_command(command)
    {
    }
    void Execute() override
    {
        if (m_alive.lock())
            m_command.Execute();
    }

private:
    std::weak_ptr<bool> m_alive;
    Core::ICommand& m_command;
};

Plugin::IPresetsManager* ManagerOf(Core::IRefCountItem<Plugin::IAudioPlugin*>* holder)
{
    Plugin::IAudioPlugin* plugin = holder ? holder->Get() : nullptr;
    return plugin ? plugin->GetPresetsManager() : nullptr;
}

} // namespace

CLoadPluginPresetAction::CLoadPluginPresetAction(const Containers::IConstNamedAttributes& attributes,
                                                 SkinRestoreRunner runner)
    : m_propertyId(AttributeText(attributes, "plugin_property_id")),
      m_pathId(AttributeText(attributes, "preset_path_string_id")), m_syncPath(Flag(attributes, "sync_path")),
      m_runner(std::move(runner))
{
}

AppEngine::ICustomActionFactory* CLoadPluginPresetActionFactory::Clone() const
{
    auto* copy = new CLoadPluginPresetActionFactory(m_runner);
    copy->SetContext(GetContext());
    return copy;
}

CLoadPluginPresetAction::~CLoadPluginPresetAction()
{
    Disconnect();
}

bool CLoadPluginPresetAction::Connect(AppEngine::IAppModelConnect& model)
{
    Disconnect();
    Core::IMessageLog* log = AppEngine::ContextLog(GetContext());
    m_invoker = model.GetThreadInvoker();
    m_gate = model.GetFileGate();
    m_property = Lookup<Runtime::IConstCaptureCustomPropertyObject>(model, m_propertyId, log);
    Listen(m_property, m_pluginChanged, true);
    m_path = Lookup<Runtime::ICaptureStringObject>(model, m_pathId, log);
    OnPluginChanged();
    UpdatePath();
    return m_property && m_path;
}

void CLoadPluginPresetAction::Disconnect()
{
    Listen(m_property, m_pluginChanged, false);
    Release();
    m_property = nullptr;
    m_path = nullptr;
    m_invoker = nullptr;
    m_gate = nullptr;
}

Plugin::IPresetsManager* CLoadPluginPresetAction::HeldManager() const
{
    return ManagerOf(m_holder);
}

void CLoadPluginPresetAction::Release()
{
    if (Plugin::IPresetsManager* manager = HeldManager())
        if (Core::IEventProvider* event = manager->GetProgramChangedEvent())
            event->Disconnect(&m_presetChanged);
    if (m_holder)
        m_holder->Release();
    m_holder = nullptr;
}

void CLoadPluginPresetAction::OnPluginChanged()
{
    if (!m_syncPath || !m_property)
        return;
    // A value without a plug-in lets go of the one held, so a removed plug-in is not kept alive.
    const IAudioPluginPropertyValue* value = HostedValue(m_property);
    Core::IRefCountItem<Plugin::IAudioPlugin*>* holder = value ? value->GetPlugin() : nullptr;
    if (holder == m_holder)
        return;
    Release();
    m_holder = holder;
    if (!m_holder)
        return;
    m_holder->AddRef();
    if (Plugin::IPresetsManager* manager = HeldManager())
        if (Core::IEventProvider* event = manager->GetProgramChangedEvent())
            event->Connect(&m_presetChanged);
}

void CLoadPluginPresetAction::OnPresetChanged()
{
    // Any thread: the string is written on the model's.
    if (m_syncPath && m_invoker)
        m_invoker->InvokeAsync(new CWeakCall(m_alive, m_updatePath), true);
}

void CLoadPluginPresetAction::UpdatePath()
{
    Plugin::IPresetsManager* manager = HeldManager();
    if (manager && m_path)
        m_path->SetValue(manager->GetCurrentPresetFilePath().GetString());
}

void CLoadPluginPresetAction::Execute()
{
    if (!m_property || !m_path)
        return;
    const std::string path = m_path->GetValue() ? m_path->GetValue() : "";
    // Held across the load: the values it sets reach the skin, whose triggers may let the slot's
    // plug-in go while its presets manager is still loading.
    const CHeldPlugin held(m_property);
    Plugin::IPresetsManager* manager = ManagerOf(held.GetHolder());
    // The skin reads its own folders and the plug-in's presets folders, nowhere else.
    if (!path.empty() && manager &&
        (manager->IsInPresetFolders(path.c_str()) ||
         AppEngine::GUIActions::CheckActionPath(m_gate, "PluginHost::LoadPluginPreset", path,
                                                System::EFileAccess::kRead))) {
        // A timer loading presets into the running plug-in held the host's loop outside the
        // skin's share, each load counting its hosted plug-ins afresh.
        const auto load = [&] { manager->LoadPresetFile(path.c_str(), nullptr); };
        if (m_runner)
            m_runner("PluginHost::LoadPluginPreset", load, System::IsInUserGesture());
        else
            load();
    }
}

// --- List ---

CListPluginParametersAction::CListPluginParametersAction(const Containers::IConstNamedAttributes& attributes)
    : m_propertyId(AttributeText(attributes, "plugin_property_id")),
      m_listId(AttributeText(attributes, "params_list_string_id")), m_sync(Flag(attributes, "sync"))
{
}

CListPluginParametersAction::~CListPluginParametersAction()
{
    Disconnect();
}

bool CListPluginParametersAction::Connect(AppEngine::IAppModelConnect& model)
{
    Disconnect();
    Core::IMessageLog* log = AppEngine::ContextLog(GetContext());
    m_property = Lookup<Runtime::IConstCaptureCustomPropertyObject>(model, m_propertyId, log);
    // Asked for even without the property: the skin's first pass, which finds no object, learns
    // from this lookup that the skin wants the string; otherwise the string is never made.
    m_list = Lookup<Runtime::ICaptureStringObject>(model, m_listId, log);
    if (!m_property)
        return false;
    Listen(m_property, m_refresh, true);
    if (m_sync)
        Execute();
    return m_list != nullptr;
}

void CListPluginParametersAction::Disconnect()
{
    Listen(m_property, m_refresh, false);
    m_property = nullptr;
    m_list = nullptr;
}

void CListPluginParametersAction::Refresh()
{
    if (m_sync)
        Execute();
}

void CListPluginParametersAction::Execute()
{
    if (!m_property || !m_list)
        return;
    std::string text;
    if (Containers::IVector<DataModel::Objects::ICaptureParam>* params = HostedInputParams(m_property))
        for (int i = 0; i < params->GetCount(); ++i) {
            const DataModel::Objects::ICaptureParam* param = params->GetAt(i);
            std::string name = param && param->GetInfo().GetName() ? param->GetInfo().GetName() : "";
            for (char& c : name)
                if (c == ';')
                    c = ' ';
            if (i > 0)
                text += ';';
            text += name;
        }
    m_list->SetValue(text.c_str());
}

// --- Conversions ---

CPluginParameterConversionAction::CPluginParameterConversionAction(
    const Containers::IConstNamedAttributes& attributes, bool toText)
    : m_toText(toText), m_propertyId(AttributeText(attributes, "plugin_property_id")),
      m_indexId(AttributeText(attributes, "param_index_param_id")),
      m_positionId(AttributeText(attributes, "param_position_param_id")),
      m_valueId(AttributeText(attributes, "param_value_string_id")), m_sync(Flag(attributes, "sync"))
{
}

CPluginParameterConversionAction::~CPluginParameterConversionAction()
{
    CPluginParameterConversionAction::Disconnect();
}

bool CPluginParameterConversionAction::Connect(AppEngine::IAppModelConnect& model)
{
    Disconnect();
    Core::IMessageLog* log = AppEngine::ContextLog(GetContext());
    m_property = Lookup<Runtime::IConstCaptureCustomPropertyObject>(model, m_propertyId, log);
    Listen(m_property, m_refresh, true);
    m_index = Lookup<Runtime::IConstCaptureParamObject>(model, m_indexId, log);
    Listen(m_index, m_refresh, true);
    if (m_toText) {
        m_position = Lookup<Runtime::IConstCaptureParamObject>(model, m_positionId, log);
        Listen(m_position, m_refresh, true);
    } else {
        m_writablePosition = Lookup<Runtime::ICaptureParamObject>(model, m_positionId, log);
        m_position = m_writablePosition;
    }
    m_value = Lookup<Runtime::ICaptureStringObject>(model, m_valueId, log);
    if (!m_toText && m_value) {
        Listen(m_value, m_refresh, true);
        if (m_sync) {
            m_value->GetBeginCaptureEvent()->Connect(&m_begin);
            m_value->GetEndCaptureEvent()->Connect(&m_end);
        }
    }
    if (m_sync)
        Execute();
    return m_property && m_index && m_position && m_value;
}

void CPluginParameterConversionAction::Disconnect()
{
    Listen(m_property, m_refresh, false);
    Listen(m_index, m_refresh, false);
    if (m_toText)
        Listen(m_position, m_refresh, false);
    if (!m_toText && m_value) {
        Listen(m_value, m_refresh, false);
        m_value->GetBeginCaptureEvent()->Disconnect(&m_begin);
        m_value->GetEndCaptureEvent()->Disconnect(&m_end);
    }
    m_property = nullptr;
    m_index = nullptr;
    m_position = nullptr;
    m_writablePosition = nullptr;
    m_value = nullptr;
}

void CPluginParameterConversionAction::Refresh()
{
    if (m_sync)
        Execute();
}

void CPluginParameterConversionAction::BeginEdit()
{
    if (m_sync && m_writablePosition)
        m_writablePosition->BeginCapture();
}

void CPluginParameterConversionAction::EndEdit()
{
    if (m_sync && m_writablePosition)
        m_writablePosition->EndCapture();
}

bool CPluginParameterConversionAction::PositionText(DataModel::Objects::ICaptureParam& hosted,
                                                    std::string& text) const
{
    const double position =
        m_position->GetInfo().GetPositionMapper()->ValueToPosition(m_position->GetValue());
    const double value = hosted.GetInfo().GetPositionMapper()->PositionToValue(position);
    char* converted = nullptr;
    hosted.GetInfo().GetValueToText()->ValueToText(value, &converted);
    if (!converted)
        return false;
    text = converted;
    delete[] converted;
    const char* unit = hosted.GetInfo().GetUnit();
    if (unit && *unit)
        text = text + " " + unit;
    return true;
}

void CPluginParameterConversionAction::Execute()
{
    if (m_busy || !m_property || !m_index || !m_position || !m_value)
        return;
    m_busy = true;
    // Held across the writes below: a trigger on the position or the text may reset or replace
    // the slot, which let the plug-in (and the parameter found here) go inside the write.
    const CHeldPlugin held(m_property);
    Containers::IVector<DataModel::Objects::ICaptureParam>* params = InputParamsOf(held);
    const int index = params ? ParamIndex(m_index->GetValue()) : -1;
    DataModel::Objects::ICaptureParam* hosted =
        params && index >= 0 && index < params->GetCount() ? params->GetAt(index) : nullptr;
    std::string text;
    if (m_toText) {
        if (params)
            m_value->SetValue(hosted && PositionText(*hosted, text) ? text.c_str() : "");
    } else if (hosted) {
        double value = 0;
        const char* typed = m_value->GetValue();
        if (hosted->GetInfo().GetValueToText()->TextToValue(typed ? typed : "", &value) &&
            std::isfinite(value)) {
            const double position = hosted->GetInfo().GetPositionMapper()->ValueToPosition(value);
            m_writablePosition->SetValue(
                m_writablePosition->GetInfo().GetPositionMapper()->PositionToValue(position));
        }
        // A listener of the position may have disconnected the action or changed the plug-in:
        // the text is put back only for the plug-in the slot still holds, from its parameter now.
        if (m_sync && m_value && m_position && held.IsStill(m_property)) {
            params = InputParamsOf(held);
            hosted = params && index < params->GetCount() ? params->GetAt(index) : nullptr;
            if (hosted)
                m_value->SetValue(PositionText(*hosted, text) ? text.c_str() : "");
        }
    }
    m_busy = false;
}

// --- Learning ---

CPluginParamLearningAction::CPluginParamLearningAction(const Containers::IConstNamedAttributes& attributes)
    : m_learningStatusId(AttributeText(attributes, "learning_status_param_id")),
      m_propertyId(AttributeText(attributes, "plugin_property_id")),
      m_pluginMappingIndex(AttributeInt(attributes.GetValue("plugin_param_mapping_index"), -1))
{
}

CPluginParamLearningAction::~CPluginParamLearningAction()
{
    StopLearning();
}

bool CPluginParamLearningAction::Connect(AppEngine::IAppModelConnect& model)
{
    Disconnect();
    Core::IMessageLog* log = AppEngine::ContextLog(GetContext());
    m_invoker = model.GetThreadInvoker();
    m_property = Lookup<Runtime::IConstCaptureCustomPropertyObject>(model, m_propertyId, log);
    Listen(m_property, m_pluginChanged, true);
    if (m_pluginMappingIndex == -1)
        m_pluginMappingIndex = MappingIndexFromPropertyId(m_propertyId.c_str());
    m_beginCapture = Lookup<DataModel::Objects::IConstAction>(model, "gui.BeginCapture", log);
    m_endCapture = Lookup<DataModel::Objects::IConstAction>(model, "gui.EndCapture", log);
    if (!m_learningStatusId.empty())
        m_learningStatus = Lookup<Runtime::ICaptureParamObject>(model, m_learningStatusId, log);
    const bool own = ConnectOwn(model, log);
    return m_property && m_beginCapture && m_endCapture && own;
}

void CPluginParamLearningAction::Disconnect()
{
    Listen(m_property, m_pluginChanged, false);
    m_learning = false;
    StopLearning();
    DisconnectOwn();
    m_property = nullptr;
    m_beginCapture = m_endCapture = nullptr;
    m_learningStatus = nullptr;
    m_invoker = nullptr;
}

size_t CPluginParamLearningAction::GetLearnerCount() const
{
    size_t count = 0;
    for (const auto& learner : m_learners)
        count += learner ? 1 : 0;
    return count;
}

void CPluginParamLearningAction::SetParam(Runtime::ICaptureParamObject* param, double value)
{
    SetCapturedValue(param, value);
}

void CPluginParamLearningAction::RunGuiAction(bool begin)
{
    if (DataModel::Objects::IConstAction* action = begin ? m_beginCapture : m_endCapture)
        action->Execute();
}

void CPluginParamLearningAction::Execute()
{
    if (!m_property)
        return;
    m_learning = !m_learning;
    if (m_learningStatus)
        SetParam(m_learningStatus,
                 m_learning ? m_learningStatus->GetInfo().GetMax() : m_learningStatus->GetInfo().GetMin());
    if (HostedValue(m_property)) {
        if (m_learning)
            StartLearning();
        else
            StopLearning();
    }
}

void CPluginParamLearningAction::StartLearning()
{
    if (m_holder || !m_property || m_pluginMappingIndex == -1)
        return;
    const IAudioPluginPropertyValue* value = HostedValue(m_property);
    m_holder = value ? value->GetPlugin() : nullptr;
    if (!m_holder)
        return;
    m_holder->AddRef();
    Plugin::IAudioPlugin* plugin = m_holder->Get();
    Containers::IVector<DataModel::Objects::ICaptureParam>* params =
        plugin ? plugin->GetAudioProcessor()->GetInputParams() : nullptr;
    if (!params)
        return;
    const bool self = MetadataFlag(m_property->GetInfo(), "self_plugin");
    m_learners.resize(size_t(params->GetCount()));
    for (int i = 0; i < params->GetCount(); ++i) {
        DataModel::Objects::ICaptureParam* param = params->GetAt(i);
        if (!param || (self && MetadataFlag(param->GetInfo(), "is_macro")))
            continue;
        m_learners[size_t(i)] = std::make_unique<CLearner>(*this, param, i);
    }
}

void CPluginParamLearningAction::StopLearning()
{
    for (std::unique_ptr<CLearner>& learner : m_learners) {
        if (!learner)
            continue;
        learner->Disconnect();
        learner->SetEnabled(false);
        if (m_invoker) {
            std::shared_ptr<CLearner> doomed(std::move(learner));
            m_invoker->InvokeAsync(System::MakeRunWhenUnwound([doomed] {}).release(), true);
        } else
            learner.reset();
    }
    m_learners.clear();
    if (m_holder)
        m_holder->Release();
    m_holder = nullptr;
}

void CPluginParamLearningAction::OnPluginChanged()
{
    if (!m_property)
        return;
    StopLearning();
    if (m_learning)
        StartLearning();
}

// --- Learn ---

CLearnPluginParameterAction::CLearnPluginParameterAction(const Containers::IConstNamedAttributes& attributes)
    : CPluginParamLearningAction(attributes),
      m_pluginIndexId(AttributeText(attributes, "plugin_index_param_id")),
      m_paramIndexId(AttributeText(attributes, "param_index_param_id"))
{
}

bool CLearnPluginParameterAction::ConnectOwn(AppEngine::IAppModelConnect& model, Core::IMessageLog* log)
{
    m_pluginIndex = Lookup<Runtime::ICaptureParamObject>(model, m_pluginIndexId, log);
    m_paramIndex = Lookup<Runtime::ICaptureParamObject>(model, m_paramIndexId, log);
    return m_paramIndex != nullptr;
}

void CLearnPluginParameterAction::DisconnectOwn()
{
    m_pluginIndex = m_paramIndex = nullptr;
}

void CLearnPluginParameterAction::OnParamTouched(int paramIndex)
{
    RunGuiAction(true);
    SetParam(m_pluginIndex, GetPluginMappingIndex());
    SetParam(m_paramIndex, paramIndex);
    RunGuiAction(false);
}

// --- Assign ---

CAssignPluginParametersAction::CAssignPluginParametersAction(
    const Containers::IConstNamedAttributes& attributes)
    : CPluginParamLearningAction(attributes),
      m_mappingId(AttributeText(attributes, "param_mapping_property_id")),
      m_learnOnceId(AttributeText(attributes, "learn_once_param_id")),
      m_mappedIndex(StrictAttributeInt(attributes.GetValue("mapped_parameter_index"), -1))
{
}

bool CAssignPluginParametersAction::ConnectOwn(AppEngine::IAppModelConnect& model, Core::IMessageLog* log)
{
    m_mapping = Lookup<Runtime::ICaptureCustomPropertyObject>(model, m_mappingId, log);
    if (!m_learnOnceId.empty())
        m_learnOnce = Lookup<Runtime::IConstCaptureParamObject>(model, m_learnOnceId, log);
    return m_mapping != nullptr;
}

void CAssignPluginParametersAction::DisconnectOwn()
{
    if (m_mapping && m_mappingCaptured) {
        m_mappingCaptured = false;
        m_mapping->EndCapture();
    }
    m_mapping = nullptr;
    m_learnOnce = nullptr;
}

void CAssignPluginParametersAction::OnParamTouched(int paramIndex)
{
    if (!IsLearning() || !m_mapping || m_mappedIndex < 0)
        return;
    RunGuiAction(true);
    CParamsMappingTable copy;
    if (const CParamsMappingTable* table = AsMappingTable(&m_mapping->GetValue()))
        copy.CopyFrom(*table);
    // The property's listeners may disconnect the action: each step goes through what it holds now.
    m_mapping->BeginCapture();
    m_mappingCaptured = true;
    const int slot = GetPluginMappingIndex();
    if (m_mapping &&
        !(m_mappedIndex < copy.GetCount() && copy.GetEntry(m_mappedIndex).Contains(slot, paramIndex))) {
        if (m_mappedIndex >= copy.GetCount())
            copy.Resize(m_mappedIndex + 1);
        copy.GetEntry(m_mappedIndex).Add(slot, paramIndex);
        m_mapping->SetValue(copy);
    }
    if (m_mapping && m_mappingCaptured) {
        m_mappingCaptured = false;
        m_mapping->EndCapture();
    }
    if (m_learnOnce && m_learnOnce->GetValue() == m_learnOnce->GetInfo().GetMax())
        Execute();
    RunGuiAction(false);
}

AppEngine::ICustomAction*
CAssignPluginParametersActionFactory::CreateAction(const Containers::IConstNamedAttributes& attributes)
{
    auto action = std::make_unique<CAssignPluginParametersAction>(attributes);
    if (action->GetMappedIndex() < 0 ||
        action->GetMappedIndex() > CAssignPluginParametersAction::kMaxMappedIndex) {
        if (auto* log = static_cast<Core::IMessageLog*>(GetContext()))
            log->Log(0,
                     "cannot create action: mapped_parameter_index attribute should be a valid positive "
                     "integer value",
                     0);
        return nullptr;
    }
    return action.release();
}

} // namespace Orlo::Audio::PluginHost
