/*
 * Publishes what a plug-in offers its user interface in a skin model, under identifiers such as
 * "dsp.sample_rate" or "dsp.input0". RegisterBuiltInSkinObjects makes one CRegistration that
 * carries the model, the listeners and the filter of referenced identifiers, and passes it through
 * five steps. For a typical object a step tests the identifier, puts a timer proxy over the source
 * (through a value wrapper if the source is a plain getter and setter) and hands it to the model.
 * Sources that are absent are left out without an error.
 */
#include "audio/plugin/builtin_skin_objects.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>

#include "appengine/model/model_exposure.h"
#include "appengine/model/skin_model.h"
#include "audio/dsp/io_configuration.h"
#include "audio/plugin/midi_controller.h"
#include "audio/plugin/plugin_internals.h"
#include "core/command.h"
#include "core/dynamic_object.h"
#include "datamodel/object_metadata.h"
#include "datamodel/proxies/capture_value_wrappers.h"
#include "datamodel/proxies/timer_proxies.h"
#include "datamodel/value_to_text.h"

namespace Orlo::Audio::Plugin {

namespace {

using AppEngine::ISkinModel;
using AppEngine::ISkinModelExposure;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::IConstCaptureParam;

// Every description starts continuous with an empty range and no unit.
struct CInfoSpec
{
    // A bare pointer, like unit and texts: the spec copies no characters, so the strings must stay
    // alive while the spec is in use.
    const char* name;
    int type = DataModel::Objects::kParamTypeContinuous;
    double min = 0.0;
    double max = 0.0;
    double def = 0.0;
    const char* unit = nullptr;
    // "%.0f" texts (else the description's own converter of its type).
    bool integerText = false;
    // ';'-separated texts from 0 (null: none).
    const char* texts = nullptr;
};

// Turns a spec into a parameter description. Texts win over integerText; with neither, a null
// converter is passed. The texts "Off;On" show 0 as Off and 1 as On.
CParamInfo MakeInfo(const CInfoSpec& spec)
{
    DataModel::Objects::IParamValueToText* converter = nullptr;
    if (spec.texts)
        converter = new DataModel::Objects::CEnumToText(spec.texts, 0, false);
    else if (spec.integerText)
        converter = new DataModel::Objects::CParamValueToText("%.0f", false, "{value}");
    return CParamInfo(spec.type, spec.min, spec.max, spec.def, spec.name, spec.unit, nullptr, converter);
}

// The pattern must hold exactly one %d: "dsp.input%d" with index 3 gives "dsp.input3". Results
// beyond 127 characters are cut off.
std::string FormatId(const char* pattern, int index)
{
    char text[128];
    std::snprintf(text, sizeof(text), pattern, index);
    return text;
}

// The context of one registration run plus the helpers the steps share. It keeps references and
// raw pointers to what the caller passed in, so it must not outlive that call.
class CRegistration
{
public:
    CRegistration(const IPluginGUIConnections& connections, ISkinModel& model, const ISkinModelExposure* referenced,
                  Core::ICommand* listenerA, Core::ICommand* listenerB, bool poll)
        : c(connections), model(model), referenced(referenced), listenerA(listenerA), listenerB(listenerB),
          poll(poll), timers(model.GetTimerProvider())
    {
    }

    // Without a filter everything is registered. With one, only exposed identifiers are, which
    // spares the wrappers and proxies nobody refers to.
    bool Wanted(const std::string& id) const { return !referenced || referenced->IsIdExposed(id.c_str()); }

    // Connects a listener to a change event through a helper that the model adopts. Either pointer
    // may be null, so callers can pass optional listeners without testing them.
    void Listen(Core::IEventProvider* event, Core::ICommand* listener)
    {
        if (listener && event)
            model.AdoptCallbackHelper(new CoreUtilities::CCallbackHelper(event, listener));
    }

    // A read-only fact: the wrapper (owned by the model) behind a read-only proxy.
    void AddConstFact(const std::string& id, IConstCaptureParam* wrapper, bool pollThis)
    {
        model.Adopt(new CoreUtilities::TDestroyAdapter<IConstCaptureParam>(wrapper));
        auto* proxy = new DataModel::Objects::CConstCaptureParamTimerProxy(wrapper, timers);
        // The polling mode is set before the model receives the proxy.
        proxy->SetPolling(pollThis);
        model.AddConstParamTimerProxy(id.c_str(), proxy, referenced, 1);
    }

    // A writable fact; returns its proxy.
    DataModel::Objects::CCaptureParamTimerProxy* AddFact(const std::string& id, ICaptureParam* wrapper,
                                                         bool pollThis)
    {
        model.Adopt(new CoreUtilities::TDestroyAdapter<IConstCaptureParam>(wrapper));
        auto* proxy = new DataModel::Objects::CCaptureParamTimerProxy(wrapper, timers);
        proxy->SetPolling(pollThis);
        model.AddParamTimerProxy(id.c_str(), proxy, referenced, 1);
        // Returned so that the caller can attach listeners to the change event of the proxy.
        return proxy;
    }

    // Registers a read-only value from an object and a pointer to its getter. A null owner leaves
    // the identifier out, so optional sources can be passed as they are.
    template <class Owner, class Getter>
    void ConstValue(const char* id, Owner* owner, const CInfoSpec& spec, Getter getter, Core::IEventProvider* event,
                    bool pollThis)
    {
        if (!owner || !Wanted(id))
            return;
        // The description is built only after the test above, so an identifier nobody wants
        // creates no text converter.
        const CParamInfo info = MakeInfo(spec);
        AddConstFact(id, DataModel::CreateConstValueWrapper(owner, &info, getter, event), pollThis);
    }

    // The writable counterpart of ConstValue. It takes a finished description instead of a spec,
    // which lets callers pass one copied from a parameter. The result is null when the owner is
    // null or the identifier is not wanted, so callers must test it before use.
    template <class Owner, class Getter, class Setter>
    DataModel::Objects::CCaptureParamTimerProxy* Value(const std::string& id, Owner* owner, const CParamInfo& info,
                                                       Getter getter, Setter setter, Core::IEventProvider* event,
                                                       bool pollThis)
    {
        if (!owner || !Wanted(id))
            return nullptr;
        return AddFact(id, DataModel::CreateValueWrapper(owner, &info, getter, setter, event), pollThis);
    }

    // "<id>.paused": 1 while the proxy is paused.
    template <class Proxy> void AddPauseObject(const std::string& id, const std::string& name, Proxy* proxy)
    {
        // Filtered by its own identifier: "dsp.input0" can be registered while "dsp.input0.paused"
        // is not.
        const std::string pauseId = id + ".paused";
        if (!Wanted(pauseId))
            return;
        CParamInfo info = MakeInfo({name.c_str(), DataModel::Objects::kParamTypeBoolean, 0.0, 1.0});
        // The wrapper calls IsPaused and SetPaused on the proxy itself, with no second timer proxy
        // in between.
        model.AddParam(pauseId.c_str(),
                       DataModel::CreateValueWrapper(proxy, &info, &Proxy::IsPaused, &Proxy::SetPaused), referenced,
                       1);
    }

    // Listeners on a writable object of the plug-in's inputs.
    void ListenToInput(Core::IEventProvider* event, const DataModel::IConstObjectInfo& info, bool typeThree)
    {
        // Objects that are not persistent get neither listener, so changing them notifies nobody
        // here.
        if (!DataModel::IsObjectPersistent(&info))
            return;
        Listen(event, listenerA);
        // A two-state parameter reports to listenerA alone.
        if (!typeThree)
            Listen(event, listenerB);
    }

    void AttachMetadataListeners(const DataModel::IConstObjectInfo& info)
    {
        // With both listeners null there is nothing to connect.
        if (listenerA || listenerB)
            AppEngine::ConnectMetadataChanges(model, &info, listenerA, listenerB);
    }

    const IPluginGUIConnections& c;
    ISkinModel& model;
    const ISkinModelExposure* referenced;
    Core::ICommand* listenerA;
    Core::ICommand* listenerB;
    bool poll;
    System::ITimerProvider* timers;
};

// The texts of the I/O configuration choice: "Auto", then "<name> (<i> in-<o> out)" each.
std::string IOConfigurationTexts(const DSP::IProcessInfo& description)
{
    // Auto comes first because the caller numbers these texts from -1, which leaves 0 and up for
    // the real configurations.
    std::string texts = "Auto";
    const auto& configurations = description.GetIOConfigurations();
    for (int i = 0; i < configurations.GetCount(); ++i) {
        const DSP::IIOConfiguration* configuration = configurations.GetAt(i);
        const char* name = configuration->GetName();
        const std::string counts = std::to_string(configuration->GetInputs().GetCount()) + " in-" +
                                   std::to_string(configuration->GetOutputs().GetCount()) + " out";
        texts += ';';
        // A configuration named Stereo with two inputs and two outputs reads "Stereo (2 in-2
        // out)"; with a null or empty name it reads "2 in-2 out".
        texts += name && *name ? std::string(name) + " (" + counts + ")" : counts;
    }
    return texts;
}

// Picks the configuration the description marks as its default. If the index is out of range, the
// description itself serves, as it can be read as a configuration too. The result refers into the
// description and lives no longer than it.
const DSP::IIOConfiguration& DefaultConfiguration(const DSP::IProcessInfo& description)
{
    const int index = description.GetDefaultIOConfigurationIndex();
    const auto& configurations = description.GetIOConfigurations();
    if (index >= 0 && index < configurations.GetCount())
        return *configurations.GetAt(index);
    return description;
}

// Registers the values that describe how the plug-in is being run: rate, block size, I/O choice,
// channel and bus counts, latency and saved state.
void RegisterProcessingFacts(CRegistration& r)
{
    const IPluginGUIConnections& c = r.c;
    using IntValue = Core::TIConstValue<int>;
    using DoubleValue = Core::TIConstValue<double>;
    // The source is tested here as well, because the event argument is evaluated before ConstValue
    // can look at its owner.
    r.ConstValue("dsp.sample_rate", c.GetSampleRate(), {"Sample Rate", 2, 0.0, DBL_MAX, 0.0, "Hz"},
                 &DoubleValue::GetValue, c.GetSampleRate() ? c.GetSampleRate()->GetValueChangedEvent() : nullptr,
                 r.poll);
    r.ConstValue("dsp.max_block_size", c.GetMaxBlockSize(), {"Max Block Size", 2, 0.0, DBL_MAX, 0.0, "samples"},
                 &DoubleValue::GetValue,
                 c.GetMaxBlockSize() ? c.GetMaxBlockSize()->GetValueChangedEvent() : nullptr, r.poll);

    const DSP::IProcessInfo* io = c.GetIODescription();
    // Tested before the texts are built. Value repeats the identifier test, but by then the string
    // would already have been put together.
    if (c.GetSelectedIOConfig() && io && r.Wanted("dsp.audio_io_configuration")) {
        const std::string texts = IOConfigurationTexts(*io);
        // The range runs from -1 (Auto) to the last index: three configurations give -1 to 2. The
        // text converter starts at -1 too, and the two must stay in step.
        CParamInfo info(DataModel::Objects::kParamTypeDiscrete, -1.0, io->GetIOConfigurations().GetCount() - 1.0,
                        -1.0, "DSP Audio I/O Config", nullptr, nullptr,
                        new DataModel::Objects::CEnumToText(texts.c_str(), -1, false));
        Core::TIValue<int>* selected = c.GetSelectedIOConfig();
        auto* proxy = r.Value("dsp.audio_io_configuration", selected, info, &Core::TIValue<int>::GetValue,
                              &Core::TIValue<int>::SetValue, selected->GetValueChangedEvent(), r.poll);
        // Null means that nothing was registered. Otherwise listenerB is bound by the same
        // two-state rule as in ListenToInput.
        if (proxy) {
            r.Listen(proxy->GetValueChangedEvent(), r.listenerA);
            if (info.GetType() != DataModel::Objects::kParamTypeTwoState)
                r.Listen(proxy->GetValueChangedEvent(), r.listenerB);
        }
    }

    // Channel counts of the main configuration; bus counts the largest of every configuration.
    double inputs = INT_MAX, outputs = INT_MAX, inputBuses = INT_MAX, outputBuses = INT_MAX;
    if (io) {
        const DSP::IIOConfiguration& main = DefaultConfiguration(*io);
        inputs = main.GetInputs().GetCount();
        outputs = main.GetOutputs().GetCount();
        // Starting from the main configuration keeps the limits meaningful when the list of
        // configurations is empty.
        int maxIn = main.GetInputBuses().GetCount(), maxOut = main.GetOutputBuses().GetCount();
        for (int i = 0; i < io->GetIOConfigurations().GetCount(); ++i) {
            const DSP::IIOConfiguration* configuration = io->GetIOConfigurations().GetAt(i);
            // With 1, 2 and 4 input buses among the configurations the limit is 4, so the count
            // stays in range after a switch to another one.
            maxIn = std::max(maxIn, configuration->GetInputBuses().GetCount());
            maxOut = std::max(maxOut, configuration->GetOutputBuses().GetCount());
        }
        inputBuses = maxIn;
        outputBuses = maxOut;
    }
    // One row per integer fact. A row whose source is null is skipped by ConstValue, and the loop
    // avoids asking it for an event.
    struct
    {
        const char* id;
        IntValue* source;
        CInfoSpec spec;
    } counts[] = {
        {"dsp.connected_inputs_count", c.GetConnectedInputsCount(), {"Connected Audio Inputs", 1, 0.0, inputs}},
        {"dsp.connected_outputs_count", c.GetConnectedOutputsCount(), {"Connected Audio Outputs", 1, 0.0, outputs}},
        {"dsp.input_busses_count", c.GetInputBusesCount(), {"Audio Input Busses", 1, 0.0, inputBuses}},
        {"dsp.output_busses_count", c.GetOutputBusesCount(), {"Audio Output Busses", 1, 0.0, outputBuses}},
        {"dsp.latency", c.GetLatency(), {"Latency", 1, 0.0, 2147483647.0, 0.0, "spl", true}},
    };
    for (const auto& count : counts)
        r.ConstValue(count.id, count.source, count.spec, &IntValue::GetValue,
                     count.source ? count.source->GetValueChangedEvent() : nullptr, r.poll);

    // The property is created only when both tests pass, and goes to the model without a timer
    // proxy.
    if (ICustomPropertyFactory* factory = c.GetCustomPropertyFactory(); factory && r.Wanted("dsp.state"))
        r.model.AddCustomProperty("dsp.state", factory->CreateDSPStatePropertyValue(), r.referenced, 1);
}

// Registers the running state, the sync switches and the transport. Without an engine control none
// of them exist; without a transport control only the running state and the switches do.
void RegisterEngineObjects(CRegistration& r)
{
    IAudioEngineControl* engine = r.c.GetEngineControl();
    if (!engine)
        return;
    using E = IAudioEngineControl;
    r.ConstValue("dsp.running", engine, {"DSP Running", 0, 0.0, 1.0}, &E::IsRunning,
                 engine->GetRunningChangedEvent(), r.poll);
    // The four switches differ only in identifier, name and accessors, so a new one needs just a
    // row here. They share one change event, which means that changing one switch signals the
    // others as well.
    struct
    {
        const char* id;
        const char* name;
        bool (E::*get)() const;
        void (E::*set)(bool);
    } switches[] = {
        {"dsp.transport.mtc_sync", "MTC Sync", &E::IsMTCSyncEnabled, &E::SetMTCSyncEnabled},
        {"dsp.transport.midiclock_sync", "MIDI Clock Sync", &E::IsMIDIClockSyncEnabled, &E::SetMIDIClockSyncEnabled},
        {"dsp.transport.mtc_output", "MTC Output", &E::IsMTCOutputEnabled, &E::SetMTCOutputEnabled},
        {"dsp.transport.midiclock_output", "MIDI Clock Output", &E::IsMIDIClockOutputEnabled,
         &E::SetMIDIClockOutputEnabled},
    };
    for (const auto& item : switches)
        r.Value(item.id, engine, MakeInfo({item.name, 0, 0.0, 1.0}), item.get, item.set,
                engine->GetSyncSettingsChangedEvent(), r.poll);

    ITransportControl* transport = engine->GetTransportControl();
    if (!transport)
        return;
    using T = ITransportControl;
    // The texts follow the Boolean value: 0 shows Paused, 1 shows Playing.
    r.Value("dsp.transport.playing", transport, MakeInfo({"Play", 0, 0.0, 1.0, 0.0, nullptr, false, "Paused;Playing"}),
            &T::IsPlaying, &T::SetPlaying, transport->GetPlayingChangedEvent(), r.poll);
    r.Value("dsp.transport.recording", transport,
            MakeInfo({"Record", 0, 0.0, 1.0, 0.0, nullptr, false, "Off;Recording"}), &T::IsRecording,
            &T::SetRecording, transport->GetRecordingChangedEvent(), r.poll);
    r.Value("dsp.transport.record_on_play", transport,
            MakeInfo({"Record On Play", 0, 0.0, 1.0, 0.0, nullptr, false, "Off;On"}), &T::IsRecordOnPlay,
            &T::SetRecordOnPlay, transport->GetRecordOnPlayChangedEvent(), r.poll);
    // The position reports no changes: always polled.
    r.Value("dsp.transport.position", transport, MakeInfo({"Position", 1, 0.0, DBL_MAX, 0.0, "spl"}),
            &T::GetPosition, &T::SetPosition, nullptr, true);
    r.Value("dsp.transport.bpm", transport, MakeInfo({"BPM", 1, 1.0, 400.0, 100.0, "bpm"}), &T::GetTempo,
            &T::SetTempo, transport->GetTempoChangedEvent(), r.poll);
    // Top and bottom of the time signature share one change event, so a change of either signals
    // both.
    r.Value("dsp.transport.timesig.top", transport, MakeInfo({"Time Signature Top", 1, 1.0, 32.0}),
            &T::GetTimeSigNumerator, &T::SetTimeSigNumerator, transport->GetTimeSigChangedEvent(), r.poll);
    r.Value("dsp.transport.timesig.bottom", transport, MakeInfo({"Time Signature Bottom", 1, 1.0, 32.0}),
            &T::GetTimeSigDenominator, &T::SetTimeSigDenominator, transport->GetTimeSigChangedEvent(), r.poll);
}

void RegisterCpuObjects(CRegistration& r)
{
    // May be null; ConstValue then leaves both load values out.
    ICpuMeter* meter = r.c.GetCpuMeter();
    // The meter reports no changes: always polled.
    r.ConstValue("dsp.load", meter, {"DSP Load", 2, 0.0, 4.0}, &ICpuMeter::GetCpuLoad, nullptr, true);
    r.ConstValue("dsp.max_load", meter, {"Max DSP Load", 2, 0.0, 4.0}, &ICpuMeter::GetMaxCpuLoad, nullptr, true);
}

// Sets the polling mode on proxy classes that have one. The requires test is decided at compile
// time, so a class without SetPolling compiles and is left as it is.
template <class Proxy> void SetPolling(Proxy* proxy, bool poll)
{
    if constexpr (requires { proxy->SetPolling(poll); })
        proxy->SetPolling(poll);
}

// Read-only family: a proxy per element and its pause object, named after the parent.
template <class ConstProxy, class List, class Add>
void RegisterOutputFamily(CRegistration& r, const char* pattern, List* list, Add add, bool pauseNamedAfterParent)
{
    if (!list)
        return;
    for (int i = 0; i < list->GetCount(); ++i) {
        // The number is the position in the list. Elements that are not wanted leave a gap and do
        // not renumber the later ones, so reordering the list changes what an identifier refers
        // to.
        const std::string id = FormatId(pattern, i);
        if (!r.Wanted(id))
            continue;
        // The elements are capture objects already, so the proxy sits directly on them without a
        // value wrapper.
        auto* proxy = new ConstProxy(list->GetAt(i), r.timers);
        SetPolling(proxy, r.poll);
        (r.model.*add)(id.c_str(), proxy, r.referenced, 1);
        // Only the display name depends on the flag: a parameter gives "dsp.output0", a curve
        // "dsp.output_curve0.paused". The identifier ends in ".paused" either way.
        r.AddPauseObject(id, pauseNamedAfterParent ? id : id + ".paused", proxy);
    }
}

// Writable family: the proxy, the change listeners, the pause object and the metadata
// listeners. With a const add, an element whose description is read-only also gets a read-only
// proxy under the identifier, the writable one going under "<id>.rw".
template <class ConstProxy, class Proxy, class List, class Add, class ConstAdd = std::nullptr_t>
void RegisterInputFamily(CRegistration& r, const char* pattern, List* list, Add add, bool isParam,
                         ConstAdd constAdd = nullptr)
{
    if (!list)
        return;
    for (int i = 0; i < list->GetCount(); ++i) {
        const std::string id = FormatId(pattern, i);
        if (!r.Wanted(id))
            continue;
        auto* object = list->GetAt(i);
        const auto& info = object->GetInfo();
        auto* proxy = new Proxy(object, r.timers);
        SetPolling(proxy, r.poll);
        // Decided at compile time, since a null pointer in place of the method could not be called
        // on the model.
        if constexpr (!std::is_same_v<ConstAdd, std::nullptr_t>) {
            // A read-only element 2 of the properties gives "dsp.input_property2" for reading and
            // "dsp.input_property2.rw" for writing, two proxies over the same object.
            if (DataModel::IsObjectReadOnly(&info)) {
                auto* readOnly = new ConstProxy(object, r.timers);
                (r.model.*constAdd)(id.c_str(), readOnly, r.referenced, 1);
                (r.model.*add)((id + ".rw").c_str(), proxy, r.referenced, 1);
            } else {
                (r.model.*add)(id.c_str(), proxy, r.referenced, 1);
            }
        } else {
            (r.model.*add)(id.c_str(), proxy, r.referenced, 1);
        }
        bool typeThree = false;
        // Some descriptions have no GetType, so the call is compiled only where it exists;
        // typeThree stays false for the others.
        if constexpr (requires { info.GetType(); })
            typeThree = isParam && info.GetType() == DataModel::Objects::kParamTypeTwoState;
        // Listeners and the pause object go with the writable proxy, also when it is registered
        // under ".rw".
        r.ListenToInput(proxy->GetValueChangedEvent(), info, typeThree);
        r.AddPauseObject(id, id + ".paused", proxy);
        // Metadata listeners are attached whether or not the object is persistent, unlike the
        // value listeners.
        r.AttachMetadataListeners(info);
    }
}

// Binds each list of plug-in objects to its identifier pattern, its proxy classes and the model
// method that accepts them. A null list is skipped inside the family functions. The patterns are
// the names a skin refers to, so changing one breaks the skins that use it.
void RegisterFamilies(CRegistration& r)
{
    using namespace DataModel::Objects;
    const IPluginGUIConnections& c = r.c;
    // The only input family that passes true for isParam, which turns on the two-state rule for
    // listenerB.
    RegisterInputFamily<CConstCaptureParamTimerProxy, CCaptureParamTimerProxy>(
        r, "dsp.input%d", c.GetInputParams(), &ISkinModel::AddParamTimerProxy, true);
    RegisterOutputFamily<CConstCaptureParamTimerProxy>(r, "dsp.output%d", c.GetOutputParams(),
                                                       &ISkinModel::AddConstParamTimerProxy, true);
    // Private outputs are treated like public ones apart from their identifier.
    RegisterOutputFamily<CConstCaptureParamTimerProxy>(r, "dsp.private_output%d", c.GetPrivateOutputParams(),
                                                       &ISkinModel::AddConstParamTimerProxy, true);
    RegisterInputFamily<CConstCaptureCurveTimerProxy, CCaptureCurveTimerProxy>(
        r, "dsp.input_curve%d", c.GetInputCurves(), &ISkinModel::AddCurveTimerProxy, false);
    RegisterOutputFamily<CConstCaptureCurveTimerProxy>(r, "dsp.output_curve%d", c.GetOutputCurves(),
                                                       &ISkinModel::AddConstCurveTimerProxy, false);
    RegisterInputFamily<CConstCaptureStringTimerProxy, CCaptureStringTimerProxy>(
        r, "dsp.input_string%d", c.GetInputStrings(), &ISkinModel::AddStringTimerProxy, false);
    RegisterOutputFamily<CConstCaptureStringTimerProxy>(r, "dsp.output_string%d", c.GetOutputStrings(),
                                                        &ISkinModel::AddConstStringTimerProxy, false);
    RegisterInputFamily<CConstCaptureSurfaceTimerProxy, CCaptureSurfaceTimerProxy>(
        r, "dsp.input_surface%d", c.GetInputSurfaces(), &ISkinModel::AddSurfaceTimerProxy, false);
    RegisterOutputFamily<CConstCaptureSurfaceTimerProxy>(r, "dsp.output_surface%d", c.GetOutputSurfaces(),
                                                         &ISkinModel::AddConstSurfaceTimerProxy, false);
    // The only family with a const method, so read-only elements are split into two proxies here
    // and nowhere else.
    RegisterInputFamily<CConstCaptureCustomPropertyTimerProxy, CCaptureCustomPropertyTimerProxy>(
        r, "dsp.input_property%d", c.GetInputCustomProperties(), &ISkinModel::AddCustomPropertyTimerProxy, false,
        &ISkinModel::AddConstCustomPropertyTimerProxy);
    RegisterOutputFamily<CConstCaptureCustomPropertyTimerProxy>(r, "dsp.output_property%d",
                                                                c.GetOutputCustomProperties(),
                                                                &ISkinModel::AddConstCustomPropertyTimerProxy, false);
}

// The five objects of each CC setting, named after the parameter of the same index. Settings
// and parameters are walked together up to the end of the shorter list.
void RegisterCCSettings(CRegistration& r, const char* prefix, Containers::IVector<IMIDICCSetting>& settings,
                        IConstParamObjects* params, Core::ICommand* midiListener)
{
    // Names and value ranges come from the parameters, so without them no setting is registered.
    if (!params)
        return;
    for (int i = 0; i < settings.GetCount() && i < params->GetCount(); ++i) {
        IMIDICCSetting* setting = settings.GetAt(i);
        const DataModel::Objects::IConstParamInfo& param = params->GetAt(i)->GetInfo();
        // A std::string must not be built from a null pointer, so a missing name becomes an empty
        // one.
        const std::string name = param.GetName() ? param.GetName() : "";
        // Prefix "midi.input" and index 0 give "midi.input0", to which the endings below are
        // added.
        const std::string base = prefix + std::to_string(i);
        Core::IEventProvider* event = setting->GetChangedEvent();
        // Copies of the description of the parameter, so both limits keep its range and unit; only
        // the names are replaced.
        CParamInfo minInfo(param), maxInfo(param);
        minInfo.SetName((name + " min").c_str());
        maxInfo.SetName((name + " max").c_str());
        using S = IMIDICCSetting;
        using CS = IConstMIDICCSetting;
        // The five values share the change event of the setting, so changing one signals the
        // others too. An entry is null when its identifier is not wanted. The composed names are
        // temporaries that live until the Value call using them has returned.
        DataModel::Objects::CCaptureParamTimerProxy* proxies[] = {
            r.Value(base + ".channel", setting, MakeInfo({(name + " Channel").c_str(), 1, 0.0, 16.0, 0.0, nullptr, true}),
                    &CS::GetChannel, &S::SetChannel, event, r.poll),
            r.Value(base + ".cc", setting, MakeInfo({(name + " CC").c_str(), 1, 0.0, 127.0, 65.0, nullptr, true}),
                    &CS::GetNumber, &S::SetNumber, event, r.poll),
            r.Value(base + ".min", setting, minInfo, &CS::GetMin, &S::SetMin, event, r.poll),
            r.Value(base + ".max", setting, maxInfo, &CS::GetMax, &S::SetMax, event, r.poll),
            r.Value(base + ".enabled", setting,
                    MakeInfo({(name + " Enabled").c_str(), 0, 0.0, 1.0, 0.0, nullptr, false, "Off;On"}),
                    &CS::IsMIDIEnabled, &S::SetMIDIEnabled, event, r.poll),
        };
        for (auto* proxy : proxies) {
            if (!proxy)
                continue;
            // CC settings report to both general listeners and to the MIDI listener, without the
            // persistence test or the two-state exception that apply to inputs. Listen ignores
            // those that are null.
            r.Listen(proxy->GetValueChangedEvent(), r.listenerA);
            r.Listen(proxy->GetValueChangedEvent(), r.listenerB);
            r.Listen(proxy->GetValueChangedEvent(), midiListener);
        }
    }
}

// Registers the metadata of the controller, the last received CC message and the CC settings of
// inputs and outputs. Without a MIDI controller nothing is added.
void RegisterMIDIObjects(CRegistration& r, Core::ICommand* inputMIDIListener, Core::ICommand* outputMIDIListener)
{
    IMIDIController* controller = r.c.GetMIDIController();
    if (!controller)
        return;
    if (const DataModel::IConstObjectInfo* info = r.c.GetMIDIControllerInfo())
        r.model.AddMetadata("dsp.controller", info->GetMetadata(), r.referenced);

    // Made whether or not the channel or number is wanted, because the refresh object below needs
    // it. The model adopts the proxy, and the wrappers below only point to it.
    auto* message = new CConstMIDICCMessageTimerProxy(&controller->GetLastMessage(), r.timers);
    r.model.Adopt(new CoreUtilities::TDestroyAdapter<CConstMIDICCMessageTimerProxy>(message));
    // Offers the refresh interface of the proxy as an object in the model. The unique_ptr holds it
    // until release hands it over.
    auto refresh = std::make_unique<Runtime::CDynamicObject>(1);
    refresh->AddInterface<Core::IRefreshTime>(message, 0);
    r.model.GetObjects().Add("midi.last_message", refresh.release(), 1);
    // Read straight from the proxy, which already relays on the model's thread.
    using M = CConstMIDICCMessageTimerProxy;
    const CParamInfo channel = MakeInfo({"Channel", 1, 1.0, 16.0, 1.0});
    const CParamInfo cc = MakeInfo({"CC", 1, 0.0, 127.0, 0.0});
    // Channel and number hang on the same change event, so a new message signals both.
    if (r.Wanted("midi.last_message.channel"))
        r.model.AddConstParam("midi.last_message.channel",
                              DataModel::CreateConstValueWrapper(message, &channel, &M::GetChannel,
                                                                 message->GetChangedEvent()),
                              r.referenced, 1);
    if (r.Wanted("midi.last_message.cc"))
        r.model.AddConstParam("midi.last_message.cc",
                              DataModel::CreateConstValueWrapper(message, &cc, &M::GetController,
                                                                 message->GetChangedEvent()),
                              r.referenced, 1);

    // Presents the writable inputs as the read-only list RegisterCCSettings expects. It lives on
    // this stack, which is enough because it is used only during the call.
    CConstParamObjectsView inputs(r.c.GetInputParams());
    RegisterCCSettings(r, "midi.input", controller->GetInputSettings(), &inputs, inputMIDIListener);
    // The outputs are passed as they are; a null list makes the call do nothing.
    RegisterCCSettings(r, "midi.output", controller->GetOutputSettings(), r.c.GetOutputParams(), outputMIDIListener);
}

} // namespace

// Entry point for filling a model. A null referenced registers everything; with a filter, only the
// exposed identifiers are wrapped. The poll flag reaches the proxies except for the transport
// position and the two load values, which poll regardless.
void RegisterBuiltInSkinObjects(const IPluginGUIConnections& connections, AppEngine::ISkinModel& model,
                                const AppEngine::ISkinModelExposure* referenced, Core::ICommand* listenerA,
                                Core::ICommand* listenerB, Core::ICommand* inputMIDIListener,
                                Core::ICommand* outputMIDIListener, bool poll)
{
    // The timer proxies are built on this provider, so without one nothing is registered at all.
    if (!model.GetTimerProvider())
        return;
    // Lives on the stack for this call; what must last longer has been handed to the model by the
    // time it ends.
    CRegistration r(connections, model, referenced, listenerA, listenerB, poll);
    // The steps write to the model and read nothing from one another.
    RegisterProcessingFacts(r);
    RegisterEngineObjects(r);
    RegisterCpuObjects(r);
    RegisterFamilies(r);
    RegisterMIDIObjects(r, inputMIDIListener, outputMIDIListener);
}

} // namespace Orlo::Audio::Plugin
