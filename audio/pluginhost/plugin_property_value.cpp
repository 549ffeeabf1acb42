/*
 * Holds a plug-in for a property value and keeps its audio setup, I/O map and oversampling. Init
 * and SetIOMap end in InitAudio, which builds the processor's setup from the requested context,
 * the init config and the map. Oversampling is applied by SetHeldPlugin, which wraps the plug-in,
 * so a new ratio or quality goes through ReloadPlugin. Copies of a value share the plug-in's
 * holder, and with it the ticket m_heldTicket points to. ApplyHostContext connects the metadata
 * before it passes the audio context, so that Init already finds the config.
 */
#include "audio/pluginhost/plugin_property_value.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/dsp/io_configuration.h"
#include "audio/pluginhost/oversampling_wrapper.h"
#include "audio/pluginhost/plugin_call_guard.h"
#include "core/named_objects_factory.h"
#include "core/type_info.h"
#include "core/work_clock.h"
#include "datamodel/object_info.h"
#include "datamodel/proxies/mt_proxy_factory.h"

namespace Orlo::Audio::PluginHost {

namespace {

// Owns the held plug-in and its place in the module's bound, given back once the plug-in is gone.
struct CCountedPluginHolder
{
    CCountedPluginHolder(Plugin::IAudioPlugin* held, std::unique_ptr<CHostedPluginTicket> place)
        : ticket(std::move(place)), plugin(held)
    {
    }
    Plugin::IAudioPlugin* Get() const { return plugin.Get(); }

    // Must stay declared before plugin: members are destroyed in reverse order, so the plug-in is
    // deleted first and its place goes after it.
    std::unique_ptr<CHostedPluginTicket> ticket;
    Core::OwnedPtr<Plugin::IAudioPlugin> plugin;
};

bool Is(const char* id, const char* wanted)
{
    return std::strcmp(id, wanted) == 0;
}

} // namespace

void* CAudioPluginPropertyValue::GetInterface(const char* interfaceId)
{
    // The cast to const selects the other overload, which holds the whole lookup; without it this
    // method would call itself.
    return const_cast<void*>(static_cast<const CAudioPluginPropertyValue*>(this)->GetInterface(interfaceId));
}

const void* CAudioPluginPropertyValue::GetInterface(const char* id) const
{
    if (!id)
        return nullptr;
    if (Is(id, kClassId))
        return this;
    // Each base can lie at its own address inside the object, so the cast to the interface must
    // happen before the pointer becomes void*. The caller has to cast back to exactly the type the
    // id names.
    if (Is(id, Runtime::TInterfaceTraits<IAudioPluginPropertyValue>::kInterfaceId))
        return static_cast<const IAudioPluginPropertyValue*>(this);
    if (Is(id, DSP::IAudioInit::kInterfaceId))
        return static_cast<const DSP::IAudioInit*>(this);
    if (Is(id, Plugin::IPreferencesConnect::kInterfaceId))
        return static_cast<const Plugin::IPreferencesConnect*>(this);
    if (Is(id, Plugin::IMetadataConnect::kInterfaceId))
        return static_cast<const Plugin::IMetadataConnect*>(this);
    // This may be the oversampling wrapper and not the format's own plug-in; null while none is
    // held.
    if (Is(id, Plugin::IAudioPlugin::kInterfaceId))
        return GetHeldPlugin();
    if (Is(id, kIOMapInterfaceId))
        return &m_ioMap;
    if (Is(id, Plugin::IAudioProcessingOptions::kInterfaceId))
        return static_cast<const Plugin::IAudioProcessingOptions*>(this);
    return nullptr;
}

DSP::AudioInitInfo CAudioPluginPropertyValue::Adjusted(const DSP::AudioInitInfo& requested) const
{
    Plugin::IAudioPlugin* plugin = GetHeldPlugin();
    if (!m_initConfig || !plugin)
        return requested;
    return m_initConfig->Get().AdjustInit(plugin->GetAudioProcessor()->GetProcessInfo(), requested);
}

void CAudioPluginPropertyValue::Init(const DSP::AudioInitInfo& info)
{
    const DSP::AudioInitInfo effective = Adjusted(info);
    // Both contexts are compared, because the same request can give another effective context once
    // the init config or the plug-in has changed.
    if (m_requestedInit == info && m_effectiveInit == effective)
        return;
    m_requestedInit = info;
    m_effectiveInit = effective;
    InitAudio(false);
}

void CAudioPluginPropertyValue::InitAudio(bool firstInit)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    Plugin::IAudioPlugin* plugin = GetHeldPlugin();
    if (!plugin)
        return;
    Plugin::IAudioProcessor* processor = plugin->GetAudioProcessor();
    DSP::AudioInitInfo context = m_requestedInit;
    if (m_initConfig) {
        // Adjusted afresh from the request and not from the last effective context, so adjustments
        // do not pile up over repeated calls.
        context = Adjusted(m_requestedInit);
        m_effectiveInit = context;
    }
    int inputs = context.connectedInputsCount;
    int outputs = context.connectedOutputsCount;
    // A negative count in the map leaves the context's count, while 0 is taken as given. With 2
    // inputs and 2 outputs connected and a map of -1 and 6, the result is 2 inputs and 6 outputs;
    // a processor with 4 outputs then lowers the 6 to 4.
    if (m_ioMap.IsSet()) {
        if (m_ioMap.GetInputsCount() >= 0)
            inputs = m_ioMap.GetInputsCount();
        if (m_ioMap.GetOutputsCount() >= 0)
            outputs = m_ioMap.GetOutputsCount();
    }
    // Stays -1 when the processor offers no process info to look a configuration up in.
    int configuration = -1;
    if (const DSP::IProcessInfo* info = processor->GetProcessInfo()) {
        inputs = std::min(inputs, info->GetInputs().GetCount());
        outputs = std::min(outputs, info->GetOutputs().GetCount());
        configuration = DSP::FindIOConfiguration(*info, inputs, outputs, context.inputBussesCount,
                                                 context.outputBussesCount);
    }
    Plugin::AudioProcessorSetup setup;
    setup.firstInit = firstInit;
    setup.maxBlockSize = context.maxBlockSize;
    setup.reserved = 2;
    setup.configurationIndex = configuration;
    setup.inputsCount = inputs;
    setup.outputsCount = outputs;
    setup.offline = false;
    processor->Init(context.sampleRate, setup);
}

void CAudioPluginPropertyValue::ConnectMetadata(const Runtime::INamedObjectsFactory* metadata)
{
    // Dropped first, so that metadata that is null or has no "AudioInitConfig" leaves no config
    // from an earlier connection. A new config takes effect at the next Init or InitAudio;
    // connecting does not initialise the processor again.
    m_initConfig.Reset();
    if (!metadata)
        return;
    auto* config = static_cast<DSP::IAudioInitConfig*>(
        metadata->CreateObject("AudioInitConfig", DSP::IAudioInitConfig::kInterfaceId, nullptr));
    if (config)
        m_initConfig = Core::MakeRefCountItem<Core::MTRefCountItem<DSP::IAudioInitConfig&>>(config);
}

void CAudioPluginPropertyValue::DisconnectMetadata()
{
    m_initConfig.Reset();
}

void CAudioPluginPropertyValue::SetIOMap(const DSP::CProcessorIOMap& map)
{
    if (m_ioMap.IsEqual(map))
        return;
    m_ioMap = map;
    InitAudio(false);
}

void CAudioPluginPropertyValue::SetOversampling(double ratio, int quality)
{
    // Cleaned before the comparison: a ratio of 40 becomes 1, so it causes no reload when the
    // ratio is 1 already.
    ratio = SanitizeOversamplingRatio(ratio);
    quality = SanitizeOversamplingQuality(quality);
    if (ratio == m_oversamplingRatio && quality == m_oversamplingQuality)
        return;
    // Stored before the reload, since SetHeldPlugin reads both members when it wraps the plug-in.
    m_oversamplingRatio = ratio;
    m_oversamplingQuality = quality;
    ReloadPlugin();
}

void CAudioPluginPropertyValue::SetHeldPlugin(Plugin::IAudioPlugin* plugin, CHostedPluginTicket ticket)
{
    const Core::CPluginWork hosting; // the plug-in's own code: no skin's turn counts or cuts it
    // The ticket lies inside the holder, so m_heldTicket has to be cleared together with it or it
    // could point into freed memory. A caller that wants to reuse the old place must call
    // TakeHeldTicket before this.
    m_plugin.Reset();
    m_heldTicket = nullptr;
    // From here on the holder owns the wrapper, and GetHeldFormatPlugin is the way to the plug-in
    // inside it.
    if (plugin && m_oversamplingRatio != 1.0)
        plugin = new CAudioPluginWrapper(plugin, m_oversamplingRatio, m_oversamplingQuality);
    if (!plugin)
        return;
    // The copies share the holder: the place goes when the last of them lets the plug-in go.
    auto place = std::make_unique<CHostedPluginTicket>(std::move(ticket));
    // Taken before the move below empties place; the ticket itself stays at the same address when
    // its ownership passes to the holder.
    m_heldTicket = place.get();
    m_plugin = Core::MakeRefCountItem<Core::MTRefCountItem<Plugin::IAudioPlugin*, CCountedPluginHolder>>(
        plugin, std::move(place));
}

bool CAudioPluginPropertyValue::KeepUnreadRecord(Serialization::IReadDataStream& stream, bool& released)
{
    released = false;
    // The copy comes first: when it fails, the held plug-in is left as it was. Once it succeeds
    // the plug-in has to go, because WriteUnreadRecord writes nothing while one is held.
    if (!m_unreadRecord.CopyFrom(stream))
        return false;
    if (GetHeldPlugin()) {
        ReleaseHeldPlugin();
        released = true;
    }
    return true;
}

CHostedPluginTicket CAudioPluginPropertyValue::TakeHeldTicket()
{
    // Only the ticket's content moves out; the ticket object stays in the holder, so m_heldTicket
    // still points to a live object.
    return m_heldTicket ? std::move(*m_heldTicket) : CHostedPluginTicket();
}

Plugin::IAudioPlugin* CAudioPluginPropertyValue::GetHeldFormatPlugin() const
{
    Plugin::IAudioPlugin* plugin = GetHeldPlugin();
    // With no plug-in held the cast gives null as well, and the null plugin is returned below.
    if (auto* wrapper = dynamic_cast<CAudioPluginWrapper*>(plugin))
        return &wrapper->GetInner();
    return plugin;
}

std::string CAudioPluginPropertyValue::ReleaseHeldPlugin()
{
    if (!m_plugin)
        return {};
    // A fault left from an earlier release on this thread is not this plug-in's.
    TakeTeardownFault();
    SetHeldPlugin(nullptr);
    return TakeTeardownFault();
}

bool CAudioPluginPropertyValue::SerializeCommon(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteObject("ioMap", m_ioMap);
    // The call stands before "&& ok" so that each field is still written after an earlier one
    // failed; the result is true only when all five succeed.
    ok = stream.WriteDouble("oversamplingRatio", m_oversamplingRatio) && ok;
    ok = stream.WriteInt("oversamplingQuality", m_oversamplingQuality) && ok;
    ok = stream.WriteBool("infiniteTail", m_infiniteTail) && ok;
    return stream.WriteInt("latency", m_latency) && ok;
}

bool CAudioPluginPropertyValue::DeSerializeCommon(Serialization::IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    // Read into a copy, so that m_ioMap keeps the old map for the comparison. A field missing from
    // a full record falls back to its default, while an incremental one leaves the current value:
    // a ratio of 4 becomes 1 in the first case and stays 4 in the second.
    DSP::CProcessorIOMap map = m_ioMap;
    if (!stream.ReadObject("ioMap", map) && !incremental)
        map = DSP::CProcessorIOMap();
    bool changed = false;
    if (!map.IsEqual(m_ioMap)) {
        m_ioMap = map;
        changed = true;
    }
    double ratio = m_oversamplingRatio;
    int32_t quality = m_oversamplingQuality;
    if (!stream.ReadDouble("oversamplingRatio", &ratio) && !incremental)
        ratio = 1.0;
    if (!stream.ReadInt("oversamplingQuality", &quality) && !incremental)
        quality = 1;
    // Saved states are outside input: a zero, huge or NaN ratio would divide by zero or size
    // huge buffers.
    ratio = SanitizeOversamplingRatio(ratio);
    quality = SanitizeOversamplingQuality(quality);
    if (ratio != m_oversamplingRatio || quality != m_oversamplingQuality) {
        m_oversamplingRatio = ratio;
        m_oversamplingQuality = quality;
        changed = true;
    }
    // Tail and latency are taken over without setting changed, as neither enters the processor
    // setup or the oversampling wrapper.
    bool infinite = m_infiniteTail;
    if (stream.ReadBool("infiniteTail", &infinite))
        m_infiniteTail = infinite;
    else if (!incremental)
        m_infiniteTail = false;
    int32_t latency = m_latency;
    if (stream.ReadInt("latency", &latency))
        m_latency = latency;
    else if (!incremental)
        m_latency = -1;
    // The new values are only stored here; initialising or reloading the plug-in is left to the
    // caller, which learns from this result whether the map or the oversampling differs.
    return changed;
}

void ApplyHostContext(Runtime::IDynamicObject& target, const DataModel::IConstObjectInfo* description,
                      const Runtime::INamedObjectsFactory* preferences, const DSP::AudioInitInfo* init)
{
    if (description) {
        const Runtime::INamedObjectsFactory* metadata = description->GetMetadata();
        auto* connect = static_cast<Plugin::IMetadataConnect*>(
            target.GetInterface(Plugin::IMetadataConnect::kInterfaceId));
        if (metadata && connect)
            connect->ConnectMetadata(metadata);
    }
    if (preferences) {
        if (auto* connect = static_cast<Plugin::IPreferencesConnect*>(
                target.GetInterface(Plugin::IPreferencesConnect::kInterfaceId)))
            connect->ConnectPreferences(preferences);
    }
    // Comes last because Init may depend on what was connected above: CAudioPluginPropertyValue
    // adjusts the context with the config from its metadata.
    if (init) {
        if (auto* audio = static_cast<DSP::IAudioInit*>(target.GetInterface(DSP::IAudioInit::kInterfaceId))) {
            // The target works on a copy, so a change to the caller's structure during Init does
            // not reach it.
            const DSP::AudioInitInfo copy = *init;
            audio->Init(copy);
        }
    }
}

void ApplyHostContext(Runtime::IDynamicObject& target, const DataModel::IConstObjectInfo* description,
                      const HostSettings* settings, const DSP::AudioInitInfo* init)
{
    if (!settings || !settings->objects || !settings->owner) {
        // The cast picks the overload that takes a factory; a bare nullptr would fit both
        // overloads and not compile. Metadata and audio context are still handed over.
        ApplyHostContext(target, description, static_cast<const Runtime::INamedObjectsFactory*>(nullptr),
                         init);
        return;
    }
    const DataModel::Objects::CNamedObjectsMTProxyFactory proxy(settings->objects, settings->owner);
    ApplyHostContext(target, description, &proxy, init);
}

} // namespace Orlo::Audio::PluginHost
