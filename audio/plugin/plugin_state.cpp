#include "audio/plugin/plugin_state.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "audio/plugin/plugin_internals.h"
#include "audio/pluginhost/hosted_load_budget.h"
#include "core/named_attributes.h"
#include "core/output_budget.h"
#include "core/stream_attributes.h"
#include "core/xml_data_object.h"
#include "datamodel/model_value_serializers.h"
#include "datamodel/object_metadata.h"
#include "datamodel/persistency_policy.h"
#include "system/folder_access.h"
#include "system/paths.h"

namespace Orlo::Audio::Plugin {

namespace {

using DataModel::Objects::IConstParamInfo;
using Serialization::IReadDataStream;
using Serialization::IWriteDataStream;

constexpr int32_t kStateVersion = 4;
constexpr int kStateMIDIChannels = 16;
constexpr const char* kTriggerKeys[CMIDIController::kTriggerCount] = {
    "MIDINextPresetSetting", "MIDIPrevPresetSetting", "MIDINextBankSetting", "MIDIPrevBankSetting"};

enum class EContext
{
    Host,
    Preset,
    Init,
};

bool AttributeIs(const Containers::IConstNamedAttributes* context, const char* name, const char* value)
{
    const char* text = context ? context->GetValue(name) : nullptr;
    return text && std::strcmp(text, value) == 0;
}

// Every purpose other than "Preset" and "Init" (undo snapshots among them) is a host state.
EContext ContextOf(const Containers::IConstNamedAttributes* context)
{
    if (AttributeIs(context, DataModel::kApplicativeContext, DataModel::kPresetContext))
        return EContext::Preset;
    if (AttributeIs(context, DataModel::kApplicativeContext, DataModel::kInitContext))
        return EContext::Init;
    return EContext::Host;
}

// A snapshot of the undo history.
bool IsUndoStep(const Containers::IConstNamedAttributes* context)
{
    return AttributeIs(context, DataModel::kApplicativeContext, DataModel::kUndoContext);
}

bool IsControllerLocked(const Containers::IConstNamedAttributes* context)
{
    return AttributeIs(context, "host_controller_locked", "true");
}

const DataModel::IDataModelPersistencyPolicy* Policy()
{
    return &DataModel::CDataModelPersistencyPolicy::GetDefault();
}

Core::CCharString ItemKey(const char* prefix, int index)
{
    Core::CCharString key(prefix);
    key.Append(std::to_string(index).c_str());
    return key;
}

char* ReadText(IReadDataStream& stream, const char* name, bool& found)
{
    char* text = nullptr;
    found = stream.ReadString(name, &text);
    return found ? text : nullptr;
}

// The preset file the user picked, read alone from the editor's record.
class CUserPresetPickReader final : public Serialization::IDeSerialize
{
public:
    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        bool found = false;
        const std::unique_ptr<char[]> text(ReadText(stream, kUserPresetFileKey, found));
        path = text ? text.get() : "";
        System::NormalizePath(path);
        return found;
    }
    Core::CCharString path;
};

// A host's state names a preset file outside the presets folders: kept for "Save" only when the
// editor's record of the same state holds it as the user's pick, and it is still a .preset file
// that the user picked on this machine (a session from elsewhere names no file to write over).
bool IsKeptUserPresetPick(IReadDataStream& stream, const Core::CCharString& path,
                          const CAudioPluginDefaultSettings& settings)
{
    CUserPresetPickReader pick;
    if (!stream.ReadObject("GUI", pick) || pick.path.IsEmpty() || !(pick.path == path))
        return false;
    const char* file = path.GetString();
    const std::unique_ptr<char[]> extension(System::GetFileExtension(file));
    std::error_code error;
    // This computer's list first, by the text: the file system is asked nothing about a path
    // the user never picked here (an unreachable network path would hold the host's thread).
    return System::IsAbsolutePath(file) && !System::IsPathTooLong(file) && extension &&
           std::strcmp(extension.get(), ".preset") == 0 && settings.IsChosenPresetFile(file) &&
           std::filesystem::is_regular_file(file, error);
}

// "count" and one "p<i>" per input parameter (Bypass first): its metadata when the rule writes
// it, then its value in its own units. Reading walks the parameters that exist now.
class CInputParamsSerializer final : public virtual Serialization::ISerializable
{
public:
    // step: the undo record, for the snapshots of the undo history (null otherwise). begun: for a
    // step, the parameters whose value it changes, each opened as an edit before its value is set
    // (the caller ends them); the others are never announced, so that a host's lane of a control
    // the step leaves alone records nothing.
    CInputParamsSerializer(const Containers::IConstVector<IConstParamInfo>& infos, CInputParamObjects* params,
                           CUndoParamRecord* step, std::vector<int>* begun = nullptr)
        : m_infos(infos), m_params(params), m_step(step), m_begun(begun)
    {
    }

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt("count", m_infos.GetCount());
        for (int i = 0; i < m_infos.GetCount(); ++i) {
            const Core::CCharString key = ItemKey("p", i);
            if (DataModel::SaveObjectMetadata(stream, key.GetString(), m_infos.GetAt(i), Policy()) && m_params &&
                i < m_params->GetCount()) {
                const double value = m_params->GetAt(i)->GetValue();
                ok = stream.WriteDouble(key.GetString(), m_step ? m_step->StepValue(i, value) : value) && ok;
            }
        }
        return ok;
    }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        int32_t count = 0;
        const bool counted = stream.ReadInt("count", &count);
        for (int i = 0; i < m_infos.GetCount(); ++i) {
            const Core::CCharString key = ItemKey("p", i);
            if (!DataModel::LoadObjectMetadata(stream, key.GetString(), m_infos.GetAt(i), Policy()) || !m_params ||
                i >= m_params->GetCount())
                continue;
            double value = 0.0;
            if (!stream.ReadDouble(key.GetString(), &value)) {
                if (stream.IsIncremental())
                    continue;
                value = m_infos.GetAt(i)->GetDefault();
            }
            auto* param = m_params->GetAt(i);
            // The step holds the value it gave, not the one the parameter reads now: a host that
            // hands each value back as the float it keeps (Ardour) has set another one, and the
            // next step would differ from the history's by that rounding alone and cut its redo.
            if (m_step)
                m_step->NoteStepValue(i, value);
            if (m_begun) {
                // A step whose value differs from the parameter's by that rounding alone changes
                // nothing the host keeps: the parameter stays, unannounced, or the host would
                // write a point into a Touch lane of a control the step did not change.
                const IConstParamInfo& info = *m_infos.GetAt(i);
                const double grain = std::abs(info.GetMax() - info.GetMin()) * 0x1p-22;
                if (std::abs(param->GetValue() - value) <= grain)
                    continue;
                param->BeginCapture();
                m_begun->push_back(i);
            }
            param->SetValue(value);
        }
        return counted || stream.IsIncremental();
    }

private:
    const Containers::IConstVector<IConstParamInfo>& m_infos;
    CInputParamObjects* m_params;
    CUndoParamRecord* m_step;
    std::vector<int>* m_begun;
};

// "count" and one "s<i>" per input string: its metadata when the rule writes it, then its text.
// Reading walks the strings that exist now, whatever count the stream claims.
class CInputStringsSerializer final : public virtual Serialization::ISerializable
{
public:
    explicit CInputStringsSerializer(CInputStrings& strings) : m_strings(strings) {}

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt("count", m_strings.GetCount());
        for (int i = 0; i < m_strings.GetCount(); ++i) {
            const Core::CCharString key = ItemKey("s", i);
            const auto& element = m_strings.GetElement(i);
            if (DataModel::SaveObjectMetadata(stream, key.GetString(), &element.GetInfo(), Policy())) {
                const std::unique_ptr<char[]> text(element.GetValueText());
                ok = stream.WriteString(key.GetString(), text.get()) && ok;
            }
        }
        return ok;
    }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        int32_t count = 0;
        const bool counted = stream.ReadInt("count", &count);
        for (int i = 0; i < m_strings.GetCount(); ++i) {
            const Core::CCharString key = ItemKey("s", i);
            auto& element = m_strings.GetElement(i);
            if (!DataModel::LoadObjectMetadata(stream, key.GetString(), &element.GetInfo(), Policy()))
                continue;
            bool found = false;
            const std::unique_ptr<char[]> text(ReadText(stream, key.GetString(), found));
            if (found)
                element.SetValue(text ? text.get() : "");
            else if (!stream.IsIncremental())
                element.SetValue(element.GetInfo().GetDefault());
        }
        return counted || stream.IsIncremental();
    }

private:
    CInputStrings& m_strings;
};

// The custom-property reader of one item: the value read receives the hosting context and the
// item's delay-load handler follows it, so that a value finishing its load later still arrives.
class CInputCustomPropertyReader final
    : public DataModel::ModelTypedValueDeSerializer<DataModel::Objects::IDynamicPropertyValue,
                                                    DataModel::Objects::IConstCustomPropertyInfo>
{
public:
    CInputCustomPropertyReader(DataModel::Objects::ICaptureCustomProperty& property,
                               DataModel::Objects::CCustomPropertyDelayLoadHandler& handler,
                               IHostContextApplier* applier, const PluginHost::HostSettings& settings,
                               const AudioInitRecord& record)
        : ModelTypedValueDeSerializer(&property,
                                      new CCustomPropertyValuePostCreateCallback(applier, settings, record)),
          m_handler(handler)
    {
    }

protected:
    void OnValueRead(DataModel::Objects::IDynamicPropertyValue& value) override { m_handler.Attach(&value); }

private:
    DataModel::Objects::CCustomPropertyDelayLoadHandler& m_handler;
};

// "count" and one "obj<i>" per input curve, surface or custom property: its metadata when the
// rule writes it, then its value as a typed object (class id and content). A stored class that
// cannot be made, or whose content does not read, leaves the object at its default (complete
// stream) or as it was (incremental stream).
template <class Factories, class V> class TInputObjectsSerializer final : public virtual Serialization::ISerializable
{
public:
    using Element = std::remove_reference_t<decltype(std::declval<Factories&>().GetElement(0))>;
    using Info = std::remove_cvref_t<decltype(std::declval<Element&>().GetInfo())>;
    // Makes the reader of item i.
    using MakeReader =
        std::function<std::unique_ptr<Serialization::IValueDeSerialize>(int index, Element& element)>;

    TInputObjectsSerializer(Factories& objects, MakeReader makeReader)
        : m_objects(objects), m_makeReader(std::move(makeReader))
    {
    }

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        bool ok = stream.WriteInt("count", m_objects.GetCount());
        for (int i = 0; i < m_objects.GetCount(); ++i) {
            const Core::CCharString key = ItemKey("obj", i);
            auto& element = m_objects.GetElement(i);
            if (HoldsTheInstance(element.GetInfo()) ||
                !DataModel::SaveObjectMetadata(stream, key.GetString(), &element.GetInfo(), Policy()))
                continue;
            const DataModel::ModelTypedValueSerializer<V, Info> writer(&element);
            Serialization::CWriteDataStreamAttribute holder(stream, key.GetString());
            ok = writer.SerializeTo(holder) && ok;
        }
        return ok;
    }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        int32_t count = 0;
        const bool counted = stream.ReadInt("count", &count);
        for (int i = 0; i < m_objects.GetCount(); ++i) {
            const Core::CCharString key = ItemKey("obj", i);
            auto& element = m_objects.GetElement(i);
            if (HoldsTheInstance(element.GetInfo()) ||
                !DataModel::LoadObjectMetadata(stream, key.GetString(), &element.GetInfo(), Policy()))
                continue;
            const std::unique_ptr<Serialization::IValueDeSerialize> reader(m_makeReader(i, element));
            Serialization::CReadDataStreamAttribute holder(stream, key.GetString());
            reader->DeSerializeFrom(holder);
        }
        return counted || stream.IsIncremental();
    }

private:
    Factories& m_objects;
    MakeReader m_makeReader;
};

template <class V, class Factories> TInputObjectsSerializer<Factories, V> MakeObjectsSerializer(Factories& objects)
{
    using Serializer = TInputObjectsSerializer<Factories, V>;
    return Serializer(objects, [](int, typename Serializer::Element& element) {
        using Info = typename Serializer::Info;
        return std::unique_ptr<Serialization::IValueDeSerialize>(
            std::make_unique<DataModel::ModelTypedValueDeSerializer<V, Info>>(&element));
    });
}

// Every object of a group takes its description's default.
template <class Factories> void ResetToDefaults(Factories& objects)
{
    for (int i = 0; i < objects.GetCount(); ++i) {
        auto& element = objects.GetElement(i);
        if (HoldsTheInstance(element.GetInfo()))
            continue;
        using Info = std::remove_cvref_t<decltype(element.GetInfo())>;
        element.SetValue(DataModel::TCaptureObjectTraits<Info>::GetDefault(element.GetInfo()));
    }
}

template <class Factories> void CaptureAll(Factories& objects, bool begin)
{
    for (int i = 0; i < objects.GetCount(); ++i) {
        if (begin)
            objects.GetElement(i).BeginCapture();
        else
            objects.GetElement(i).EndCapture();
    }
}

// Only the metadata of the output parameters: their values are never stored.
class COutputParamsMetadataSerializer final : public virtual Serialization::ISerializable
{
public:
    explicit COutputParamsMetadataSerializer(const Containers::IConstVector<IConstParamInfo>& infos)
        : m_infos(infos)
    {
    }

    bool SerializeTo(IWriteDataStream& stream) const override
    {
        for (int i = 0; i < m_infos.GetCount(); ++i)
            DataModel::SaveObjectMetadata(stream, ItemKey("p", i).GetString(), m_infos.GetAt(i), Policy());
        return true;
    }

    bool DeSerializeFrom(IReadDataStream& stream) override
    {
        for (int i = 0; i < m_infos.GetCount(); ++i)
            DataModel::LoadObjectMetadata(stream, ItemKey("p", i).GetString(), m_infos.GetAt(i), Policy());
        return true;
    }

private:
    const Containers::IConstVector<IConstParamInfo>& m_infos;
};

// Reads a record; a complete stream that lacks it (or whose reader failed) reads it again from
// an empty stream, so that its values take their defaults.
void ReadRecord(IReadDataStream& stream, const char* name, Serialization::IDeSerialize& record)
{
    if (stream.ReadObject(name, record) || stream.IsIncremental())
        return;
    Serialization::CEmptyDataObject empty(stream.GetContext(), false);
    record.DeSerializeFrom(empty);
}

void ReadSwitch(IReadDataStream& stream, const char* name, bool current, const std::function<void(bool)>& set)
{
    bool value = current;
    if (stream.ReadBool(name, &value))
        set(value);
    else if (!stream.IsIncremental())
        set(false);
}

} // namespace

bool CAudioPluginInternalsBase::SerializeForHost(IWriteDataStream& stream) const
{
    if (!m_options.stateSaveEnabled)
        return true;
    return Serialize(stream);
}

bool CAudioPluginInternalsBase::DeSerializeForHost(IReadDataStream& stream)
{
    const bool read = DeSerialize(stream);
    // The host's state is no step of the user's: it starts the history again, as a reopened
    // session does, so that no undo goes back across it. The history belongs to the main thread.
    if (m_mainThreadInvoker && m_mainThreadInvoker->IsInvokerThread()) {
        m_undoHistory.Clear();
        m_undoHistory.UpdateCurrentState();
    }
    return read;
}

bool CAudioPluginInternalsBase::Serialize(IWriteDataStream& stream) const
{
    const EContext context = ContextOf(stream.GetContext());
    bool ok = stream.WriteInt("version", kStateVersion);
    if (m_options.ioConfigChoiceEnabled && context == EContext::Host)
        stream.WriteInt("selectedIOConfig", m_selectedIOConfig.GetValue());
    if (context != EContext::Preset)
        ok = WriteProgramState(stream) && ok;
    ok = WriteMIDIState(stream, context == EContext::Preset) && ok;

    if (m_inputs.GetCount() > 0) {
        // The record is only read and advanced here: a step is written by the history of the
        // main thread, as a const view of the instance.
        const CInputParamsSerializer params(m_inputs, m_inputParams.load(),
                                            IsUndoStep(stream.GetContext()) ? &m_undoParams : nullptr);
        ok = stream.WriteObject("inputParams", params) && ok;
    }
    ok = WriteInputObjects(stream) && ok;

    if (m_filter && m_filterLockNeeded) {
        if (Serialization::ISerializable* state = m_filter->GetInternalDSPState()) {
            Core::CScopedLock filter(m_filterLock);
            m_filter->UpdateInternalDSPState();
            ok = stream.WriteObject("internalDSPState", *state) && ok;
        }
    }
    if (m_outputs.GetCount() > 0) {
        const COutputParamsMetadataSerializer outputs(m_outputs);
        ok = stream.WriteObject("outputParams", outputs) && ok;
    }
    ok = stream.WriteObject("model", *m_pluginModel) && ok;
    // The GUI object writes its record when it has one.
    if (const auto* gui = dynamic_cast<const Serialization::ISerialize*>(m_gui.get()))
        ok = stream.WriteObject("GUI", *gui) && ok;
    return ok;
}

bool CAudioPluginInternalsBase::WriteInputObjects(IWriteDataStream& stream) const
{
    // Writing only reads the objects; the serializers take them as the reader does.
    auto& self = const_cast<CAudioPluginInternalsBase&>(*this);
    bool ok = true;
    if (m_inputStrings.GetCount() > 0) {
        const CInputStringsSerializer strings(self.m_inputStrings);
        ok = stream.WriteObject("inputStrings", strings) && ok;
    }
    if (m_inputCurves.GetCount() > 0)
        ok = stream.WriteObject("inputCurves", MakeObjectsSerializer<Math::IFunction>(self.m_inputCurves)) && ok;
    if (m_inputSurfaces.GetCount() > 0)
        ok = stream.WriteObject("inputSurfaces", MakeObjectsSerializer<Math::IBinaryFunction>(self.m_inputSurfaces)) &&
             ok;
    if (m_inputCustomProperties.GetCount() > 0)
        ok = stream.WriteObject("inputCustomProperties",
                                MakeObjectsSerializer<DataModel::Objects::IDynamicPropertyValue>(
                                    self.m_inputCustomProperties)) &&
             ok;
    return ok;
}

void CAudioPluginInternalsBase::ReadInputObjects(IReadDataStream& stream, bool newLayout)
{
    if (!newLayout) {
        // Older states kept these groups in another form: everything starts from its default.
        ResetToDefaults(m_inputStrings);
        ResetToDefaults(m_inputCurves);
        ResetToDefaults(m_inputSurfaces);
        ResetToDefaults(m_inputCustomProperties);
        return;
    }
    if (m_inputStrings.GetCount() > 0) {
        CInputStringsSerializer strings(m_inputStrings);
        ReadRecord(stream, "inputStrings", strings);
    }
    if (m_inputCurves.GetCount() > 0) {
        auto curves = MakeObjectsSerializer<Math::IFunction>(m_inputCurves);
        ReadRecord(stream, "inputCurves", curves);
    }
    if (m_inputSurfaces.GetCount() > 0) {
        auto surfaces = MakeObjectsSerializer<Math::IBinaryFunction>(m_inputSurfaces);
        ReadRecord(stream, "inputSurfaces", surfaces);
    }
    if (m_inputCustomProperties.GetCount() > 0) {
        // The audio facts of this moment, for every value the read creates.
        AudioInitRecord record;
        FillAudioInitRecord(record);
        IHostContextApplier* applier = GetHostContextApplier();
        const PluginHost::HostSettings settings = GetHostSettings();
        using Serializer = TInputObjectsSerializer<CInputCustomProperties, DataModel::Objects::IDynamicPropertyValue>;
        Serializer properties(m_inputCustomProperties, [this, applier, settings, record](int index, Serializer::Element& element) {
            return std::unique_ptr<Serialization::IValueDeSerialize>(std::make_unique<CInputCustomPropertyReader>(
                element, *m_delayLoadHandlers[std::size_t(index)], applier, settings, record));
        });
        ReadRecord(stream, "inputCustomProperties", properties);
    }
}

bool CAudioPluginInternalsBase::WriteProgramState(IWriteDataStream& stream) const
{
    Core::CScopedLock presets(m_presetsLock);
    const bool ok = stream.WriteString("progName", m_presets->GetCurrentPresetName().GetString());
    Core::CCharString path = m_presets->GetCurrentPresetFilePath();
    const int root = m_presets->MakeRelativeToRoot(path);
    stream.WriteString("currentPresetFilePath", path.GetString());
    stream.WriteInt("currentPresetFileRoot", root);
    return ok;
}

bool CAudioPluginInternalsBase::WriteMIDIState(IWriteDataStream& stream, bool preset) const
{
    bool ok = true;
    if (DataModel::SaveObjectMetadata(stream, "MIDIController", &m_midiControllerInfo, Policy())) {
        const bool inputDefault = m_midiInputDefault.GetValue();
        ok = stream.WriteBool("MIDIInputDefault", inputDefault) && ok;
        if (!inputDefault) {
            const CMIDICCSettingsSerializer settings(m_midiController.GetInputSettings(), "setting");
            ok = stream.WriteObject("MIDIInputSettings", settings) && ok;
            ok = stream.WriteBool("midiOutForInputParamsEnabled", m_midiController.IsMidiOutForInputParamsEnabled()) &&
                 ok;
        }
        const bool outputDefault = m_midiOutputDefault.GetValue();
        ok = stream.WriteBool("MIDIOutputDefault", outputDefault) && ok;
        if (!outputDefault) {
            const CMIDICCSettingsSerializer settings(m_midiController.GetOutputSettings(), "setting");
            ok = stream.WriteObject("MIDIOutputSettings", settings) && ok;
        }
    }
    if (!preset) {
        // The program-change group does not count in the result.
        stream.WriteInt("MIDIProgramChangeChannel", m_programChangeChannel.GetValue());
        for (int i = 0; i < CMIDIController::kTriggerCount; ++i)
            stream.WriteObject(kTriggerKeys[i], m_midiController.GetTriggerSetting(i));
        stream.WriteBool("cycleNextPrevPresetInBank", m_cyclePresetsInBank.GetValue());
        stream.WriteBool("midiOutForProgramChangeEnabled", m_midiController.IsMidiOutForProgramChangeEnabled());
        stream.WriteBool("midiOutForBankSelectEnabled", m_midiController.IsMidiOutForBankSelectEnabled());
    }
    return ok;
}

bool CAudioPluginInternalsBase::DeSerialize(IReadDataStream& stream)
{
    // Bounds the plug-ins its slots host, and those they host in turn, for the whole restore.
    const PluginHost::CHostedRestoreScope hostedLoads(PluginHost::CHostedRestoreScope::EKind::Instance);
    const EContext context = ContextOf(stream.GetContext());
    const bool controllerLocked = IsControllerLocked(stream.GetContext());
    const bool incremental = stream.IsIncremental();

    m_stateLoadInProgress.store(true);
    // A preset or the host's state: the next undo step starts from the values it brings.
    if (!IsUndoStep(stream.GetContext()))
        m_undoParams.TakePresentValues();
    // The next block sends every MIDI output again.
    for (int i = 0; i < m_outputs.GetCount(); ++i)
        m_lastOutputMIDI[i].store(-1);
    for (int i = 0; i < m_inputs.GetCount() * kStateMIDIChannels; ++i)
        m_lastInputMIDI[i].store(-1);
    if (m_gui)
        m_gui->BeginStateLoad();
    // Its objects must not react to values half read.
    m_pluginModel->SetEnabled(false);

    int32_t version = 0;
    stream.ReadInt("version", &version);

    if (m_options.ioConfigChoiceEnabled && context == EContext::Host) {
        int32_t selected = -1;
        if (stream.ReadInt("selectedIOConfig", &selected) || !incremental) {
            const int count =
                m_filter ? DSP::GetIOConfigurationCount(*m_filter->GetProcessInfo()) : 0;
            if (selected >= -1 && selected < count && selected != m_selectedIOConfig.GetValue())
                m_selectedIOConfig.SetValue(selected);
        }
    }

    // Listeners see the whole load as one gesture per object; an undo step's, as one per
    // parameter it changes (the reader opens those).
    const bool undoStep = IsUndoStep(stream.GetContext());
    CInputParamObjects* params = m_inputParams.load();
    std::vector<int> begunParams;
    if (params && !undoStep) {
        for (int i = 0; i < params->GetCount(); ++i) {
            params->GetAt(i)->BeginCapture();
            begunParams.push_back(i);
        }
    }
    CaptureAll(m_inputStrings, true);
    CaptureAll(m_inputCurves, true);
    CaptureAll(m_inputSurfaces, true);
    CaptureAll(m_inputCustomProperties, true);

    if (context == EContext::Host)
        ReadProgramState(stream);

    bool dspStateRead = false;
    {
        // The audio thread takes none of these changes before the load is complete.
        Core::CScopedLock inputObjects(m_changesLock);
        ReadMIDIState(stream, context == EContext::Preset, controllerLocked);
        if (m_inputs.GetCount() > 0) {
            CInputParamsSerializer reader(m_inputs, params, undoStep ? &m_undoParams : nullptr,
                                          undoStep ? &begunParams : nullptr);
            ReadRecord(stream, "inputParams", reader);
        }
        ReadInputObjects(stream, version >= 3 || incremental);
        if (m_filter && m_filterLockNeeded && (version >= 4 || incremental)) {
            if (Serialization::ISerializable* state = m_filter->GetInternalDSPState()) {
                Core::CScopedLock filter(m_filterLock);
                dspStateRead = stream.ReadObject("internalDSPState", *state);
                if (dspStateRead)
                    m_filter->ApplyInternalDSPState();
            }
        }
    }

    if (m_outputs.GetCount() > 0) {
        COutputParamsMetadataSerializer outputs(m_outputs);
        ReadRecord(stream, "outputParams", outputs);
    }
    ReadRecord(stream, "model", *m_pluginModel);
    if (auto* gui = dynamic_cast<Serialization::IDeSerialize*>(m_gui.get()))
        ReadRecord(stream, "GUI", *gui);

    CaptureAll(m_inputStrings, false);
    CaptureAll(m_inputCurves, false);
    CaptureAll(m_inputSurfaces, false);
    CaptureAll(m_inputCustomProperties, false);
    if (params) {
        for (const int i : begunParams)
            params->GetAt(i)->EndCapture();
    }
    if (dspStateRead) {
        FireModelChanged();
        if (m_itemDirty)
            m_itemDirty->Execute();
    }
    m_pluginModel->SetEnabled(true);
    if (m_gui)
        m_gui->EndStateLoad();
    m_stateLoadInProgress.store(false);
    return true;
}

void CAudioPluginInternalsBase::ReadProgramState(IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    bool nameChanged = false;
    bool pathChanged = false;
    {
        Core::CScopedLock presets(m_presetsLock);
        bool found = false;
        const std::unique_ptr<char[]> name(ReadText(stream, "progName", found));
        if (found) {
            const char* text = name ? name.get() : "";
            nameChanged = !(m_presets->GetCurrentPresetName() == text);
            m_presets->SetCurrentPresetName(text);
        }
        const std::unique_ptr<char[]> stored(ReadText(stream, "currentPresetFilePath", found));
        const Core::CCharString current = m_presets->GetCurrentPresetFilePath();
        Core::CCharString path;
        if (incremental || stored) {
            Core::CCharString relativeCurrent = current;
            int32_t root = m_presets->MakeRelativeToRoot(relativeCurrent);
            stream.ReadInt("currentPresetFileRoot", &root);
            path = stored ? Core::CCharString(stored.get()) : current;
            System::NormalizePath(path);
            if (!path.IsEmpty() && !System::IsAbsolutePath(path.GetString())) {
                const Core::CCharString relative = path;
                m_presets->ResolveAgainstRoot(path, root);
                // Only a path whose text lies in the presets folders is looked up.
                if (m_options.defaultPresetMode != 0 && m_presets->IsPresetFolderText(path.GetString()) &&
                    !System::FileExists(path.GetString())) {
                    // Factory presets of older versions lay in a "Factory Presets" folder.
                    Core::CCharString retry(m_presets->GetFactoryFolder());
                    System::AppendToPath(retry, "Factory Presets");
                    System::AppendToPath(retry, relative.GetString());
                    System::NormalizePath(retry);
                    if (m_presets->IsPresetFolderText(retry.GetString()) &&
                        System::FileExists(retry.GetString()))
                        path = retry;
                }
            }
        }
        // "Save" writes over the current preset: a stored state names only one in the presets
        // folders, or the one the user picked (Save As..., Load...). The instance's own undo
        // steps hold the path the user picked, wherever it lies.
        if (stored && !path.IsEmpty() && !IsUndoStep(stream.GetContext()) &&
            !m_presets->IsPresetFolderFile(path.GetString()) &&
            !IsKeptUserPresetPick(stream, path, m_staticSettings.GetDefaultSettings())) {
            CoreUtilities::WarnOutput(
                nullptr,
                "state: preset path '" + CoreUtilities::ShortenQuoted(path.GetString()) +
                    "' is no .preset file in the presets folders nor one picked on this computer; not kept");
            path = "";
        }
        pathChanged = !(path == current);
        if (pathChanged)
            m_presets->SetCurrentPresetPathOnly(path.GetString());
    }
    if (pathChanged)
        m_presets->UpdateCurrentPresetIndex();
    else if (nameChanged)
        m_presets->FireProgramChanged();
}

void CAudioPluginInternalsBase::ReadMIDIState(IReadDataStream& stream, bool preset, bool controllerLocked)
{
    const bool incremental = stream.IsIncremental();
    CAudioPluginDefaultSettings& settings = m_staticSettings.GetDefaultSettings();

    std::unique_ptr<DataModel::TICaptureObject<double, IConstParamInfo>> locked(
        DataModel::GetLockedAttribute(m_midiControllerInfo.GetMetadata()));
    const double lockedBefore = locked ? locked->GetValue() : 0.0;
    if (DataModel::LoadObjectMetadata(stream, "MIDIController", &m_midiControllerInfo, Policy())) {
        if (controllerLocked) {
            // The hosting plug-in owns this controller: a stored lock must not change it.
            if (locked)
                locked->SetValue(lockedBefore);
        } else {
            bool inputDefault = m_midiInputDefault.GetValue();
            stream.ReadBool("MIDIInputDefault", &inputDefault);
            m_midiInputDefault.SetValue(inputDefault);
            if (inputDefault) {
                settings.CopyInputCCSettingsTo(m_midiController.GetInputSettings());
            } else {
                CMIDICCSettingsSerializer reader(m_midiController.GetInputSettings(), "setting");
                stream.ReadObject("MIDIInputSettings", reader);
                ReadSwitch(stream, "midiOutForInputParamsEnabled", m_midiController.IsMidiOutForInputParamsEnabled(),
                           [this](bool on) { m_midiController.SetMidiOutForInputParamsEnabled(on); });
            }
            bool outputDefault = m_midiOutputDefault.GetValue();
            stream.ReadBool("MIDIOutputDefault", &outputDefault);
            m_midiOutputDefault.SetValue(outputDefault);
            if (outputDefault) {
                settings.CopyOutputCCSettingsTo(m_midiController.GetOutputSettings());
            } else {
                CMIDICCSettingsSerializer reader(m_midiController.GetOutputSettings(), "setting");
                stream.ReadObject("MIDIOutputSettings", reader);
            }
        }
    }

    if (preset || controllerLocked)
        return;
    int32_t channel = m_programChangeChannel.GetValue();
    if (!stream.ReadInt("MIDIProgramChangeChannel", &channel) && !incremental &&
        std::string_view(m_guiConnections.GetHostFormatName()) != "SelfBuiltin")
        channel = settings.GetProgramChangeChannel().GetValue();
    m_programChangeChannel.SetValue(channel);
    for (int i = 0; i < CMIDIController::kTriggerCount; ++i) {
        CMIDIActionTriggerSetting& setting = m_midiController.GetTriggerSetting(i);
        if (!stream.ReadObject(kTriggerKeys[i], setting) && !incremental)
            setting = CMIDIActionTriggerSetting();
    }
    ReadSwitch(stream, "cycleNextPrevPresetInBank", m_cyclePresetsInBank.GetValue(),
               [this](bool on) { m_cyclePresetsInBank.SetValue(on); });
    ReadSwitch(stream, "midiOutForProgramChangeEnabled", m_midiController.IsMidiOutForProgramChangeEnabled(),
               [this](bool on) { m_midiController.SetMidiOutForProgramChangeEnabled(on); });
    ReadSwitch(stream, "midiOutForBankSelectEnabled", m_midiController.IsMidiOutForBankSelectEnabled(),
               [this](bool on) { m_midiController.SetMidiOutForBankSelectEnabled(on); });
}

void CAudioPluginInternalsBase::ResetParamsToDefaults()
{
    if (CInputParamObjects* params = m_inputParams.load()) {
        for (int i = 0; i < params->GetCount() && i < m_inputs.GetCount(); ++i)
            params->GetAt(i)->SetValue(m_inputs.GetAt(i)->GetDefault());
    }
}

namespace {

std::string MegabytesText(size_t bytes)
{
    return std::to_string(bytes >> 20) + ((bytes & ((size_t(1) << 20) - 1)) ? " MB and more" : " MB");
}

} // namespace

size_t GetMaxHostStateText()
{
    return Serialization::CXmlDataObject::GetMaxLoadSize();
}

bool IsHostStateLengthAllowed(int64_t n)
{
    if (n <= 0)
        return false;
    const size_t limit = GetMaxHostStateText();
    if (uint64_t(n) - 1 <= uint64_t(limit))
        return true;
    CoreUtilities::WarnOutput(nullptr, "state: the host's state of " + std::to_string(n - 1) +
                                           " bytes is larger than the " + MegabytesText(limit) +
                                           " a state may hold; not read");
    return false;
}

bool WriteHostStateBlob(const CAudioPluginInternalsBase& internals, std::vector<uint8_t>& blob)
{
    blob.clear();
    try {
        Serialization::CXmlDataObject document("Preset");
        if (!internals.SerializeForHost(document))
            return false;
        // A state the instance would refuse to read again is not handed to the host as good.
        if (!internals.FitToStateBound(document, nullptr))
            return false;
        char* text = nullptr;
        if (!document.ToString(&text) || !text)
            return false;
        const std::unique_ptr<char[]> owned(text);
        const size_t length = std::strlen(text) + 1;
        // Counted as printed: only a text changed meanwhile could differ.
        if (length - 1 > GetMaxHostStateText())
            return false;
        // The length field and the text go to the host in one write of at most INT32_MAX bytes.
        if (length > size_t(INT32_MAX) - 4)
            return false;
        const auto n = uint32_t(length);
        blob.resize(4 + length);
        for (int i = 0; i < 4; ++i)
            blob[size_t(i)] = uint8_t(n >> (8 * i));
        std::memcpy(blob.data() + 4, text, length);
        return true;
    } catch (const std::bad_alloc&) {
        blob.clear();
        return false;
    }
}

bool CAudioPluginInternalsBase::FitToStateBound(Serialization::CXmlDataObject& document,
                                                const char* presetFile) const
{
    const bool indented = presetFile != nullptr;
    const size_t limit = GetMaxHostStateText();
    const size_t whole = document.GetTextLength(indented);
    if (whole <= limit)
        return true;
    size_t length = whole;
    // The editor's record again, as it was but for the skin's part: it is the record's last key,
    // so the order stays.
    if (const auto* gui = dynamic_cast<const Serialization::ISerialize*>(m_gui.get())) {
        const Containers::IConstNamedAttributes* given = document.GetContext();
        Containers::CNamedAttributes context;
        if (given)
            context = *given;
        context.SetValue(kLeaveOutSkinDataKey, "true");
        document.SetContext(&context);
        document.WriteObject("GUI", *gui);
        document.SetContext(given);
        length = document.GetTextLength(indented);
    }
    const char* kind = presetFile ? "preset: " : "state: ";
    const std::string what =
        presetFile ? "the preset file '" + CoreUtilities::ShortenQuoted(presetFile) + "'" : "the instance's state";
    const std::string bound =
        "the " + MegabytesText(limit) + (presetFile ? " a preset file" : " a state") + " may hold";
    if (length <= limit) {
        const std::string text = "the skin's persistent data of " + std::to_string(whole - length) +
                                 " bytes was left out of " + what + " (with it, " + std::to_string(whole) +
                                 " bytes: larger than " + bound +
                                 "); when it is loaded, the skin's persistent objects start at their defaults";
        CoreUtilities::WarnOutput(nullptr, kind + text);
        m_gui->LogForSkin(text.c_str());
        return true;
    }
    CoreUtilities::WarnOutput(nullptr, kind + what + " of " + std::to_string(length) + " bytes is larger than " +
                                           bound + " (hosted plug-ins' states count in it" +
                                           (length < whole ? ", the skin's persistent data is left out" : "") +
                                           "); not saved");
    return false;
}

bool IsPluginStateDocument(const Serialization::CXmlBaseDataObject& document)
{
    // The root's name is not checked: stored states may carry another one.
    return document.GetElement() && document.HasValue("version");
}

bool ReadHostStateBlob(CAudioPluginInternalsBase& internals, const void* data, size_t size)
{
    if (!data || size < 4)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= uint32_t(bytes[i]) << (8 * i);
    const auto n = int32_t(raw);
    // The length is checked against what the host's stream held before anything is allocated.
    if (n <= 0 || size_t(n) > size - 4 || !IsHostStateLengthAllowed(n))
        return false;
    try {
        // Parsed where it lies: the parser copies it once, and the last byte, NUL or not, is
        // left out of the text.
        Serialization::CXmlDataObject document("Root");
        // A text that does not parse, or is no state, is refused: reading it would reset every
        // parameter.
        if (!document.Parse(reinterpret_cast<const char*>(bytes + 4), size_t(n) - 1)) {
            CoreUtilities::WarnOutput(nullptr, "state: the host's state is no XML text; not read");
            return false;
        }
        if (!IsPluginStateDocument(document)) {
            CoreUtilities::WarnOutput(nullptr, "state: the host's state is no state of this plug-in; not read");
            return false;
        }
        return internals.DeSerializeForHost(document);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace Orlo::Audio::Plugin
