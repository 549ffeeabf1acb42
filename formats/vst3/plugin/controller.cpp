#include "formats/vst3/plugin/controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "audio/plugin/plugin_description.h"
#include "audio/plugin/plugin_internals.h"
#include "audio/plugin/presets_manager.h"
#include "core/text_shortening.h"
#include "formats/vst3/plugin/component.h"
#include "formats/vst3/plugin/editor_view.h"
#include "formats/vst3/string128.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo;
using namespace Orlo::VST3;

namespace {

constexpr int kShortTitleLength = 8;
constexpr const char* kOutputPrefix = "OUT:";

int32 StepCountOf(const DataModel::Objects::IConstParamInfo& info)
{
    switch (info.GetType()) {
    case 0:
    case 3: return 1;
    case 1: return int32(info.GetMax() - info.GetMin());
    default: return 0;
    }
}

} // namespace

CVST3Controller::CVST3Controller(Audio::Plugin::CAudioPluginInternalsBase& internals,
                                 Audio::Plugin::IThreadUpdateNotifier* notifier, Core::ICommand* refreshLatency)
    : m_internals(internals), m_notifier(notifier),
      m_inputs(internals.GetInputParamsInfo(), &internals.GetMIDIController().GetInputSettings(), 0, &m_muted),
      m_outputs(internals.GetOutputParamsInfo(), &internals.GetMIDIController().GetOutputSettings(),
                ParamID(internals.GetInputParamsInfo().GetCount()), &m_muted),
      m_refreshLatency(refreshLatency)
{
    internals.ConnectModel(&m_inputs, &m_outputs, &m_setDirtyCommand, &m_refreshCommand);
    const ParamID parameters = ParamID(m_inputs.GetCount() + m_outputs.GetCount());
    m_factoryPresetId = parameters;
    m_firstProgramChangeId = parameters + 1;
    m_firstMIDIControllerId = parameters + 1 + kMIDIChannels;
    // The factory folder is scanned once, when the instance is made: the list never changes.
    m_factoryPresetCount = std::as_const(internals).GetPresetsManager().GetFactoryPresets()->GetCount();
}

CVST3Controller::~CVST3Controller() = default;

CVST3ParamAdapter* CVST3Controller::FindAdapter(ParamID id) const
{
    const ParamID inputs = ParamID(m_inputs.GetCount());
    if (id < inputs)
        return m_inputs.GetAdapter(int(id));
    if (id - inputs < ParamID(m_outputs.GetCount()))
        return m_outputs.GetAdapter(int(id - inputs));
    return nullptr;
}

bool CVST3Controller::DecodeMidiControllerId(ParamID id, int& channel, int& controller) const
{
    if (id < m_firstMIDIControllerId || id - m_firstMIDIControllerId >= ParamID(kMIDIChannels * kControllersPerChannel))
        return false;
    const int k = int(id - m_firstMIDIControllerId);
    channel = k / kControllersPerChannel;
    controller = k % kControllersPerChannel;
    return true;
}

bool CVST3Controller::DecodeProgramChangeId(ParamID id, int& channel) const
{
    if (id < m_firstProgramChangeId || id - m_firstProgramChangeId >= ParamID(kMIDIChannels))
        return false;
    channel = int(id - m_firstProgramChangeId);
    return true;
}

int CVST3Controller::FactoryPresetOf(double normalized) const
{
    if (m_factoryPresetCount <= 1 || !(normalized > 0.0))
        return 0;
    const int last = m_factoryPresetCount - 1;
    return std::min(int(std::lround(std::min(normalized, 1.0) * last)), last);
}

double CVST3Controller::GetFactoryPresetNormalized() const
{
    const int current = std::as_const(m_internals).GetPresetsManager().GetCurrentProgram();
    if (current <= 0 || current >= m_factoryPresetCount)
        return 0.0;
    return double(current) / double(m_factoryPresetCount - 1);
}

bool CVST3Controller::SelectFactoryPreset(int preset)
{
    if (preset < 0 || preset >= m_factoryPresetCount)
        return false;
    // As the presets menu loads a preset: outside the presets lock, which the load must not hold
    // (the state reader takes the GUI's lock and waits for the model's thread, and both of those
    // take the presets lock). The catalogue stays alive while its preset loads.
    const Audio::Plugin::CPresetCatalogueRef factory = m_internals.GetPresetsManager().GetFactoryPresets();
    if (preset >= factory->GetCount())
        return false;
    // What the host set after it chose the preset (its own control, a block's point) came later and
    // stays over it; a value sent back as it was (Ardour's own, right after its program change)
    // does not.
    std::vector<std::pair<int, double>> setSince;
    for (std::size_t i = 0; i < m_chosenValues.size(); ++i)
        if (const double value = m_inputs.GetAdapter(int(i))->GetNormalized(); float(value) != m_chosenValues[i])
            setSince.emplace_back(int(i), value);
    m_chosenValues.clear();
    // The host chose it: the changed values are announced by the restart, which hosts answer by
    // reading them all, and are not passed back as the user's edits (Ardour kept those over a
    // state it restored next).
    MuteHostEdits(true);
    factory->presets[std::size_t(preset)]->Load();
    RememberLoadedValues();
    m_loadedByPreset.store(true);
    for (const auto& [index, value] : setSince)
        m_inputs.GetAdapter(index)->SetNormalized(value);
    MuteHostEdits(false);
    RequestParamValuesRestart();
    return true;
}

void CVST3Controller::PickFactoryPreset(int preset)
{
    std::vector<float> before;
    for (int i = 0; i < m_inputs.GetCount(); ++i)
        before.push_back(float(m_inputs.GetAdapter(i)->GetNormalized()));
    m_chosenValues.clear();
    if (SelectFactoryPreset(preset))
        m_valuesBeforePick = std::move(before);
}

bool CVST3Controller::IsPickEcho(int index, ParamValue value) const
{
    return std::size_t(index) < m_valuesBeforePick.size() && float(value) == m_valuesBeforePick[std::size_t(index)] &&
           float(m_inputs.GetAdapter(index)->GetNormalized()) == m_loadedValues[std::size_t(index)].load();
}

void CVST3Controller::RememberChosenValues()
{
    m_chosenValues.clear();
    for (int i = 0; i < m_inputs.GetCount(); ++i)
        m_chosenValues.push_back(float(m_inputs.GetAdapter(i)->GetNormalized()));
}

namespace {
thread_local int t_valueCallDepth = 0;
} // namespace

CVST3Controller::CInsideValueCall::CInsideValueCall()
{
    ++t_valueCallDepth;
}

CVST3Controller::CInsideValueCall::~CInsideValueCall()
{
    --t_valueCallDepth;
}

bool CVST3Controller::IsInsideValueCall()
{
    return t_valueCallDepth > 0;
}

void CVST3Controller::RestartParamValuesChangedOutsideValueCalls()
{
    if (m_valuesRestart.load() == kNoRestart)
        return;
    if (t_valueCallDepth > 0) {
        RequestParamValuesRestartAgain();
        return;
    }
    m_valuesRestart.store(kNoRestart);
    // What the host sends from now on comes after it read the values.
    EndPickEcho();
    RestartParamValuesChanged();
}

void CVST3Controller::Restart(int32 flags)
{
    if (!m_handler)
        return;
    // Set first: a host may answer inside the call.
    if ((flags & kParamValuesChanged) && m_component) {
        m_blocksAtRestart.store(m_component->GetProcessCallCount());
        m_restartEcho.store(true);
    }
    m_handler->restartComponent(flags);
}

bool CVST3Controller::IsRestartEcho() const
{
    return m_restartEcho.load() && m_component && m_component->GetProcessCallCount() == m_blocksAtRestart.load();
}

void CVST3Controller::FlushEdits()
{
    m_inputs.FlushEdits();
    m_outputs.FlushEdits();
}

void CVST3Controller::DetachAdapters()
{
    m_inputs.SetHandler(nullptr, nullptr);
    m_outputs.SetHandler(nullptr, nullptr);
}

void CVST3Controller::OnRefresh()
{
    if (m_refreshLatency)
        m_refreshLatency->Execute();
    Audio::DSP::IFilter* filter = m_internals.GetFilter();
    if (!filter)
        return;
    const auto& values = filter->GetOutputParamsValues();
    const int count = std::min(values.GetCount(), m_outputs.GetCount());
    for (int i = 0; i < count; ++i)
        m_outputs.GetAdapter(i)->SetValue(values.GetAt(i));
}

void CVST3Controller::OnSetDirty()
{
    if (m_handler2)
        m_handler2->setDirty(true);
}

// IPluginBase

tresult CVST3Controller::initialize(FUnknown* /*context*/)
{
    return kResultOk;
}

tresult CVST3Controller::terminate()
{
    if (m_handler)
        setComponentHandler(nullptr);
    return kResultOk;
}

// IEditController: all state travels through the component.

tresult CVST3Controller::setComponentState(IBStream*)
{
    // The values are the component's own already. Hosts read them back after a success (Ardour
    // only then, in the same first block as the values it keeps in its session, which it rounds
    // through a float), so the restart the loaded state asked for is not needed any more.
    int forState = kRestartForState;
    if (m_valuesRestart.compare_exchange_strong(forState, kNoRestart))
        m_valuesRestartPending.store(false);
    return kResultOk;
}

tresult CVST3Controller::setState(IBStream*)
{
    return kNotImplemented;
}

tresult CVST3Controller::getState(IBStream*)
{
    return kNotImplemented;
}

int32 CVST3Controller::getParameterCount()
{
    return int32(m_firstMIDIControllerId) + kMIDIChannels * kControllersPerChannel;
}

void CVST3Controller::FillParameterInfo(const CVST3ParamAdapter& adapter, bool output, ParameterInfo& info) const
{
    const DataModel::Objects::IConstParamInfo& description = adapter.GetInfo();
    const char* name = description.GetName() ? description.GetName() : "";
    // The title shows the parameter's display name (renamed by a model file or the user), the short
    // title always the description's name.
    Core::CCharString displayName;
    const int index = int(adapter.GetId()) - (output ? m_inputs.GetCount() : 0);
    const char* shown = m_internals.GetParamDisplayName(output, index, displayName) ? displayName.GetString() : name;
    std::string title = output ? std::string(kOutputPrefix) + shown : std::string(shown);
    CopyTitle(title.c_str(), info.title);
    const Core::CCharString shortTitle = CoreUtilities::ShortenText(Core::CCharString(name), kShortTitleLength, false);
    CopyToString128(shortTitle.GetString(), info.shortTitle);
    CopyToString128(description.GetUnit(), info.units);
    info.stepCount = StepCountOf(description);
    // The declared default; the starting values replace it once the instance has loaded them.
    info.defaultNormalizedValue = adapter.ValueToPosition(description.GetDefault());
}

void CVST3Controller::RememberLoadedValues()
{
    if (!m_loadedValues)
        m_loadedValues = std::make_unique<std::atomic<float>[]>(std::size_t(m_inputs.GetCount()));
    for (int i = 0; i < m_inputs.GetCount(); ++i)
        m_loadedValues[std::size_t(i)].store(float(m_inputs.GetAdapter(i)->GetNormalized()));
}

void CVST3Controller::RememberStateValues()
{
    RememberLoadedValues();
    m_loadedByPreset.store(false);
}

bool CVST3Controller::HoldsLoadedValues() const
{
    if (!m_loadedValues)
        return false;
    for (int i = 0; i < m_inputs.GetCount(); ++i)
        if (float(m_inputs.GetAdapter(i)->GetNormalized()) != m_loadedValues[std::size_t(i)].load())
            return false;
    return true;
}

void CVST3Controller::RememberStartingValues()
{
    RememberLoadedValues();
    m_loadedByPreset.store(true);
    m_startingValues.clear();
    for (int i = 0; i < m_inputs.GetCount(); ++i) {
        m_startingValues.push_back(getParamNormalized(ParamID(i)));
        // The editor's reset reads the parameter's default: the same value as the host's reset.
        CVST3ParamAdapter& adapter = *m_inputs.GetAdapter(i);
        adapter.SetDefaultValue(adapter.GetValue());
    }
}

tresult CVST3Controller::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    if (paramIndex < 0 || paramIndex >= getParameterCount())
        return kResultFalse;
    const ParamID id = ParamID(paramIndex);
    info.id = id;
    info.flags = ParameterInfo::kCanAutomate;
    if (CVST3ParamAdapter* adapter = FindAdapter(id)) {
        const bool output = id >= ParamID(m_inputs.GetCount());
        FillParameterInfo(*adapter, output, info);
        if (!output && id < m_startingValues.size())
            info.defaultNormalizedValue = m_startingValues[id];
        if (id == 0)
            info.flags |= ParameterInfo::kIsBypass;
        return kResultOk;
    }
    int channel = 0;
    int controller = 0;
    if (id == m_factoryPresetId) {
        CopyToString128("Factory Preset", info.title);
        CopyToString128("Preset", info.shortTitle);
        info.flags = ParameterInfo::kIsProgramChange;
        // One step per preset of the program list, which hosts show by name.
        if (m_factoryPresetCount > 0) {
            info.stepCount = m_factoryPresetCount - 1;
            info.flags |= ParameterInfo::kIsList;
        }
    } else if (DecodeProgramChangeId(id, channel)) {
        CopyToString128("MIDI Program Change", info.title);
        CopyToString128("MIDI PC", info.shortTitle);
        info.stepCount = 127;
        // Not flagged as program changes: hosts take the first (JUCE) or the last (Ardour)
        // parameter so flagged as the one that loads the program list's entries, and only
        // "Factory Preset" does. Hosts reach these through the MIDI mapping (kCtrlProgramChange).
        info.flags = ParameterInfo::kIsList;
        info.unitId = channel + 1;
    } else if (DecodeMidiControllerId(id, channel, controller)) {
        CopyToString128("MIDI Controller", info.title);
        CopyToString128("MIDI Ctrl", info.shortTitle);
        info.flags = ParameterInfo::kNoFlags;
    }
    return kResultOk;
}

tresult CVST3Controller::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string)
{
    // "Factory Preset" reads as the name of the preset it names, as in the program list.
    if (id == m_factoryPresetId && m_factoryPresetCount > 0 && string)
        return getProgramName(kFactoryListId, FactoryPresetOf(valueNormalized), string);
    CVST3ParamAdapter* adapter = FindAdapter(id);
    if (!adapter || !string)
        return kResultFalse;
    const DataModel::Objects::IConstParamInfo& info = adapter->GetInfo();
    const double value = adapter->PositionToValue(valueNormalized);
    char* text = nullptr;
    if (DataModel::Objects::IParamValueToText* converter = info.GetValueToText())
        converter->ValueToText(value, &text);
    std::unique_ptr<char[]> owned(text);
    // Hosts join the units after the text; the converters' texts end in the blank they would
    // put before a metric letter ("400 "), which would show as a second blank there.
    std::string shown(text ? text : "");
    while (!shown.empty() && shown.back() == ' ')
        shown.pop_back();
    CopyToString128(shown.c_str(), string);
    return kResultOk;
}

tresult CVST3Controller::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized)
{
    if (id == m_factoryPresetId && string) {
        const std::string text = ToUTF8(string);
        const Audio::Plugin::CPresetCatalogueRef factory =
            std::as_const(m_internals).GetPresetsManager().GetFactoryPresets();
        for (int i = 0; i < std::min(factory->GetCount(), m_factoryPresetCount); ++i)
            if (text == factory->presets[std::size_t(i)]->GetName()) {
                valueNormalized =
                    m_factoryPresetCount > 1 ? double(i) / double(m_factoryPresetCount - 1) : 0.0;
                return kResultOk;
            }
        return kResultFalse;
    }
    CVST3ParamAdapter* adapter = FindAdapter(id);
    if (!adapter || !string)
        return kResultFalse;
    const std::string text = ToUTF8(string);
    double value = 0.0;
    DataModel::Objects::IParamValueToText* converter = adapter->GetInfo().GetValueToText();
    if (!converter || !converter->TextToValue(text.c_str(), &value) || std::isnan(value))
        return kResultFalse;
    valueNormalized = adapter->ValueToPosition(value);
    return kResultOk;
}

ParamValue CVST3Controller::normalizedParamToPlain(ParamID id, ParamValue valueNormalized)
{
    if (CVST3ParamAdapter* adapter = FindAdapter(id))
        return adapter->PositionToValue(valueNormalized);
    int channel = 0;
    if (id == m_factoryPresetId)
        return double(FactoryPresetOf(valueNormalized));
    if (DecodeProgramChangeId(id, channel))
        return channel < kMIDIChannels - 1 ? valueNormalized * 127.0 : valueNormalized;
    return valueNormalized;
}

ParamValue CVST3Controller::plainParamToNormalized(ParamID id, ParamValue plainValue)
{
    if (CVST3ParamAdapter* adapter = FindAdapter(id))
        return adapter->ValueToPosition(plainValue);
    if (id == m_factoryPresetId)
        return m_factoryPresetCount > 1 ? std::clamp(plainValue / double(m_factoryPresetCount - 1), 0.0, 1.0)
                                        : 0.0;
    return plainValue;
}

ParamValue CVST3Controller::getParamNormalized(ParamID id)
{
    // A values restart the pump would send waits here too: Ardour reads the values back inside a
    // state load, holding a lock that its restartComponent takes again.
    const CInsideValueCall inside;
    Pump();
    if (CVST3ParamAdapter* adapter = FindAdapter(id))
        return adapter->GetNormalized();
    if (id == m_factoryPresetId)
        return GetFactoryPresetNormalized();
    int channel = 0;
    int controller = 0;
    if (DecodeProgramChangeId(id, channel))
        return m_programChangeValues[std::size_t(channel)];
    if (DecodeMidiControllerId(id, channel, controller))
        return m_controllerValues[std::size_t(channel * kControllersPerChannel + controller)];
    return 0.0;
}

tresult CVST3Controller::setParamNormalized(ParamID id, ParamValue value)
{
    // A values restart the pump would send waits: it must not reach the host inside this call.
    const CInsideValueCall inside;
    Pump();
    if (CVST3ParamAdapter* adapter = FindAdapter(id)) {
        // Right after its program change Ardour may send the values it had set itself and not
        // yet sent: the ones from before the preset, which must not replace it.
        if (float(value) != float(adapter->GetNormalized()))
            EndRestartEcho();
        if (!IsPickEcho(int(id), value)) {
            const Audio::Plugin::CHostValueScope host;
            adapter->SetNormalized(value);
        }
        return kResultOk;
    }
    int channel = 0;
    int controller = 0;
    // A host's NaN changes nothing; a value past an end is that end.
    value = std::isnan(value) ? getParamNormalized(id) : std::clamp(value, 0.0, 1.0);
    if (DecodeProgramChangeId(id, channel))
        m_programChangeValues[std::size_t(channel)] = value;
    else if (DecodeMidiControllerId(id, channel, controller))
        m_controllerValues[std::size_t(channel * kControllersPerChannel + controller)] = value;
    else if (id == m_factoryPresetId) {
        // The program it reads sent back (JUCE after a restart) loads nothing: while the values
        // are as the preset loaded them, or as a state left them right after the restart. Picked
        // again after an edit, or over a state, it loads.
        const int preset = FactoryPresetOf(value);
        const bool echo = ReadsFactoryPreset(preset) && HoldsLoadedValues() &&
                          (m_loadedByPreset.load() || IsRestartEcho());
        EndRestartEcho();
        if (m_component && !echo)
            m_component->RequestFactoryPreset(preset);
    } else
        return kResultFalse;
    return kResultOk;
}

tresult CVST3Controller::setComponentHandler(IComponentHandler* handler)
{
    if (handler == m_handler.Get())
        return kResultOk;
    m_handler = TPtr<IComponentHandler>::Share(handler);
    m_inputs.SetHandler(handler, handler ? m_notifier : nullptr);
    m_outputs.SetHandler(handler, handler ? m_notifier : nullptr);
    m_handler2 = TPtr<IComponentHandler2>::Query(handler);
    return kResultOk;
}

IPlugView* CVST3Controller::createView(FIDString name)
{
    Orlo::Audio::Plugin::IPluginGUI* gui = m_internals.GetGUI();
    // Without a skin to show, hosts keep their generic editor rather than an empty one.
    if (!name || std::strcmp(name, kEditorViewName) != 0 || !gui || !m_component || !gui->HasSkinToShow())
        return nullptr;
    return new CVST3PlugEditor(gui, m_component);
}

// IMidiMapping

tresult CVST3Controller::getMidiControllerAssignment(int32 /*busIndex*/, int16 channel, CtrlNumber midiControllerNumber,
                                                     ParamID& id)
{
    if (channel < 0 || channel >= kMIDIChannels)
        return kResultFalse;
    if (midiControllerNumber == kCtrlProgramChange) {
        id = m_firstProgramChangeId + ParamID(channel);
        return kResultOk;
    }
    if (midiControllerNumber < 0 || midiControllerNumber >= kControllersPerChannel)
        return kResultFalse;
    id = m_firstMIDIControllerId + ParamID(channel * kControllersPerChannel + midiControllerNumber);
    return kResultOk;
}

// IUnitInfo

int32 CVST3Controller::getUnitCount()
{
    return 1 + kMIDIChannels;
}

tresult CVST3Controller::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    if (unitIndex < 0 || unitIndex >= getUnitCount())
        return kResultFalse;
    info.id = unitIndex;
    if (unitIndex == 0) {
        info.parentUnitId = kNoParentUnitId;
        CopyToString128("Main Unit", info.name);
        info.programListId = kFactoryListId;
    } else {
        info.parentUnitId = kRootUnitId;
        CopyToString128("MIDI Program Change", info.name);
        info.programListId = unitIndex;
    }
    return kResultOk;
}

int32 CVST3Controller::getProgramListCount()
{
    return 1;
}

tresult CVST3Controller::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    if (listIndex != 0)
        return kResultFalse;
    info.id = kFactoryListId;
    CopyToString128("Factory Presets", info.name);
    info.programCount = m_factoryPresetCount;
    return kResultOk;
}

tresult CVST3Controller::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    if (listId != kFactoryListId || !name)
        return kResultFalse;
    if (programIndex < 0 || programIndex >= m_factoryPresetCount)
        return kResultFalse;
    const Audio::Plugin::CPresetCatalogueRef factory =
        std::as_const(m_internals).GetPresetsManager().GetFactoryPresets();
    if (programIndex >= factory->GetCount())
        return kResultFalse;
    CopyToString128(factory->presets[std::size_t(programIndex)]->GetName(), name);
    return kResultOk;
}

tresult CVST3Controller::getProgramInfo(ProgramListID, int32, CString, String128)
{
    return kNotImplemented;
}

tresult CVST3Controller::hasProgramPitchNames(ProgramListID, int32)
{
    return kNotImplemented;
}

tresult CVST3Controller::getProgramPitchName(ProgramListID, int32, int16, String128)
{
    return kNotImplemented;
}

UnitID CVST3Controller::getSelectedUnit()
{
    return kRootUnitId;
}

tresult CVST3Controller::selectUnit(UnitID unitId)
{
    return unitId == kRootUnitId ? kResultOk : kResultFalse;
}

tresult CVST3Controller::getUnitByBus(MediaType, BusDirection, int32, int32 channel, UnitID& unitId)
{
    unitId = channel + 1;
    return kResultOk;
}

tresult CVST3Controller::setUnitProgramData(int32, int32, IBStream*)
{
    return kNotImplemented;
}

} // namespace OrloExt::VST3Plugin
