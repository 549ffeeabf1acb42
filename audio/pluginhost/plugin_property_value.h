#pragma once

#include <string>

#include "audio/pluginhost/hosted_load_budget.h"
#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/processor_io_map.h"
#include "core/char_string.h"
#include "core/ref_count.h"
#include "core/xml_record_copy.h"
#include "datamodel/custom_property_info.h"

namespace Orlo::DataModel {
class IConstObjectInfo;
} // namespace Orlo::DataModel

namespace Orlo::Audio::PluginHost {

// A custom-property value that holds a hosted plug-in.
class IAudioPluginPropertyValue : public virtual DataModel::Objects::IDynamicPropertyValue,
                                  public virtual DSP::IAudioInit,
                                  public virtual Plugin::IPreferencesConnect,
                                  public virtual Plugin::IMetadataConnect
{
public:
    // The held plug-in's name, or the stored one while none is held.
    virtual Core::CCharString GetPluginName() const = 0;
    // The shared holder of the plug-in; null when none is held.
    virtual Core::IRefCountItem<Plugin::IAudioPlugin*>* GetPlugin() const = 0;
    virtual const DSP::CProcessorIOMap& GetIOMap() const = 0;
    // Re-initialises the plug-in when the map differs.
    virtual void SetIOMap(const DSP::CProcessorIOMap& map) = 0;
    // Reloads the plug-in when either differs; a ratio outside 1 to 16 (or not finite) counts as
    // 1, a quality outside 0 to 2 as 1.
    virtual void SetOversampling(double ratio, int quality) = 0;
    virtual double GetOversamplingRatio() const = 0;
    virtual int GetOversamplingQuality() const = 0;
};

// Offered by the values of foreign plug-ins whose editor the host can scale to the screen.
class IPluginEditorScaling
{
public:
    static constexpr const char* kInterfaceId = "{14377BD3-DEBC-4D60-BB7D-88B3D99E4930}";

    // Reloads the plug-in when the flag changes.
    virtual void SetAutoScaleEditor(bool autoScale) = 0;
    virtual bool GetAutoScaleEditor() const = 0;

protected:
    ~IPluginEditorScaling() = default;
};

// Offered by the values that name their plug-in by a module file (VST 2): the path as stored.
class IPluginModuleFile
{
public:
    static constexpr const char* kInterfaceId = "{6A0C3E58-2F1B-4D7A-9C44-7E18B5D20A93}";

    virtual const char* GetModuleFile() const = 0;

protected:
    ~IPluginModuleFile() = default;
};

// Offered by the values of foreign plug-ins: why the plug-in is not held, for the load-error report.
class IPluginLoadError
{
public:
    static constexpr const char* kInterfaceId = "{9A62FEF1-E70F-4399-9B4C-DFC495A50D93}";
    // Why the last load failed or the plug-in was let go (naming it and the call it threw in);
    // "" when nothing went wrong.
    virtual const char* GetLoadError() const = 0;
    // True when the plug-in was left unloaded only because a bound on hosted plug-ins was
    // reached, or because it could not read its record (kept as written): nothing is wrong with
    // its installation, and the load error says all.
    virtual bool IsLeftByBound() const = 0;

protected:
    ~IPluginLoadError() = default;
};

// The load error of a slot whose plug-in could not read the state its record holds.
inline constexpr const char* kUnreadRecordReason =
    "not loaded: the plug-in's state in the project could not be read (it is not under the key of the "
    "plug-in's ID, or the plug-in refused it); the slot keeps its record as written, and a plug-in can "
    "still be loaded into it by hand";

// Makes property values of one plug-in: a module's shell offers one factory per plug-in it holds.
class IAudioPluginPropertyValueFactory
{
public:
    // The display name of the plug-in it creates.
    virtual const char* GetName() const = 0;
    // A new value with the plug-in loaded, owned by the caller; null when loading failed.
    virtual IAudioPluginPropertyValue* CreatePropertyValue() const = 0;
    virtual IAudioPluginPropertyValueFactory* Clone() const = 0;
    virtual ~IAudioPluginPropertyValueFactory() = default;
};

// A text read from a stream (`ReadString`), freed with delete[].
struct CStreamText
{
    CStreamText() = default;
    CStreamText(const CStreamText&) = delete;
    CStreamText& operator=(const CStreamText&) = delete;
    ~CStreamText() { delete[] text; }
    char* text = nullptr;
};

// A field of a slot's record as the project wrote it, written back while the value read from it
// stays: what reading normalises (a relative or ".." path made absolute, a class id's case) must
// not change the project's record before the user changes the slot.
template <class T> class TWrittenText
{
public:
    void Keep(const char* text, const T& value)
    {
        m_text = text ? text : "";
        m_value = value;
        m_kept = true;
    }
    void Forget() { m_kept = false; }
    // The text as written while value is the one it was read as, else what make gives.
    template <class Make> std::string Or(const T& value, Make&& make) const
    {
        return m_kept && m_value == value ? m_text : std::string(make());
    }

private:
    std::string m_text;
    T m_value{};
    bool m_kept = false;
};

// The common part of every hosted plug-in value: the plug-in through a shared holder (copies of a
// value run one instance), the audio context as asked and as adjusted by the host's
// "AudioInitConfig" metadata, the I/O map and the processing options. The value's own members
// are not locked: it runs on the thread that owns the property.
class CAudioPluginPropertyValue : public virtual IAudioPluginPropertyValue,
                                  public virtual Plugin::IAudioProcessingOptions
{
public:
    static constexpr const char* kClassId = "{5E522DDD-C426-466f-ACBD-6CBAA35C2FE6}";
    static constexpr const char* kIOMapInterfaceId = "{9CBE95AB-0FFA-4D53-BDC3-E36467C9CCC0}";

    CAudioPluginPropertyValue() = default;
    // Shares the plug-in and the init-config object.
    CAudioPluginPropertyValue(const CAudioPluginPropertyValue& other) = default;
    CAudioPluginPropertyValue& operator=(const CAudioPluginPropertyValue&) = delete;

    // Reloads the plug-in (the variant knows how); used when the oversampling changes.
    virtual void ReloadPlugin() = 0;
    // Prepares the held plug-in's processor for the requested context.
    void InitAudio(bool firstInit);
    const DSP::AudioInitInfo& GetRequestedInit() const { return m_requestedInit; }
    const DSP::AudioInitInfo& GetEffectiveInit() const { return m_effectiveInit; }

    // IDynamicObject
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;
    // IDynamicPropertyValue: a hosted plug-in value never equals another, so setting one always
    // counts as a change.
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue&) const override { return false; }

    // IAudioInit
    void Init(const DSP::AudioInitInfo& info) override;
    // IMetadataConnect
    void ConnectMetadata(const Runtime::INamedObjectsFactory* metadata) override;
    void DisconnectMetadata() override;

    // IAudioPluginPropertyValue
    Core::IRefCountItem<Plugin::IAudioPlugin*>* GetPlugin() const override { return m_plugin.GetItem(); }
    const DSP::CProcessorIOMap& GetIOMap() const override { return m_ioMap; }
    void SetIOMap(const DSP::CProcessorIOMap& map) override;
    void SetOversampling(double ratio, int quality) override;
    double GetOversamplingRatio() const override { return m_oversamplingRatio; }
    int GetOversamplingQuality() const override { return m_oversamplingQuality; }

    // IAudioProcessingOptions
    void SetInfiniteTail(bool infinite) override { m_infiniteTail = infinite; }
    bool GetInfiniteTail() const override { return m_infiniteTail; }
    void SetLatency(int latency) override { m_latency = latency; }
    int GetLatency() const override { return m_latency; }

protected:
    // Replaces the held plug-in (the holder owns it; null holds none), wrapped for oversampling
    // when the ratio is not 1. The previous plug-in is deleted with its holder's last reference.
    // A plug-in loaded from a state comes with its place in the module's bound, which its holder
    // keeps until the plug-in is deleted.
    void SetHeldPlugin(Plugin::IAudioPlugin* plugin, CHostedPluginTicket ticket = {});
    // The held plug-in's place in the module's bound, taken from its holder: a reload hands it to
    // the plug-in that replaces this one.
    CHostedPluginTicket TakeHeldTicket();
    // Releases the held plug-in; what it threw while it was torn down here, "" when nothing (also
    // when a copy still holds it).
    std::string ReleaseHeldPlugin();
    Plugin::IAudioPlugin* GetHeldPlugin() const { return m_plugin ? m_plugin->Get() : nullptr; }
    // The plug-in the format's value made: the held one, inside its oversampling wrapper if any.
    Plugin::IAudioPlugin* GetHeldFormatPlugin() const;
    // A record whose state the plug-in cannot read (none under the keys of its ID, or one it
    // refuses) is kept whole and written back as written while no plug-in is held; the held one
    // is let go (released). False when the stream holds no record that can be kept so.
    bool KeepUnreadRecord(Serialization::IReadDataStream& stream, bool& released);
    // The kept record, while no plug-in is held; false when there is none to write.
    bool WriteUnreadRecord(Serialization::IWriteDataStream& stream) const
    {
        return !GetHeldPlugin() && m_unreadRecord.WriteTo(stream);
    }
    void ForgetUnreadRecord() { m_unreadRecord.Reset(); }
    // "ioMap", "oversamplingRatio", "oversamplingQuality", "infiniteTail", "latency".
    bool SerializeCommon(Serialization::IWriteDataStream& stream) const;
    // True when the I/O map or the oversampling changed.
    bool DeSerializeCommon(Serialization::IReadDataStream& stream);

private:
    DSP::AudioInitInfo Adjusted(const DSP::AudioInitInfo& requested) const;

    DSP::AudioInitInfo m_effectiveInit;
    DSP::AudioInitInfo m_requestedInit;
    Core::RefCountItemPtr<Plugin::IAudioPlugin*> m_plugin;
    // The held plug-in's place, inside its holder; null when none is held.
    CHostedPluginTicket* m_heldTicket = nullptr;
    DSP::CProcessorIOMap m_ioMap;
    double m_oversamplingRatio = 1.0;
    int32_t m_oversamplingQuality = 1;
    bool m_infiniteTail = false;
    int32_t m_latency = -1;
    Core::RefCountItemPtr<DSP::IAudioInitConfig&> m_initConfig;
    Serialization::CXmlRecordCopy m_unreadRecord;
};

// Hands any object its hosting context through the interfaces it answers: the metadata of the
// property's description, the host side's preferences and the audio context. Each part that is
// missing, or that the target does not answer, is skipped.
void ApplyHostContext(Runtime::IDynamicObject& target, const DataModel::IConstObjectInfo* description,
                      const Runtime::INamedObjectsFactory* preferences, const DSP::AudioInitInfo* init);

// As above, with the preferences taken from a settings object: the target sees a multi-thread
// proxy of its named objects, made for this call only (a target keeps what it needs while
// connecting). Settings without objects or owner hand over no preferences.
void ApplyHostContext(Runtime::IDynamicObject& target, const DataModel::IConstObjectInfo* description,
                      const HostSettings* settings, const DSP::AudioInitInfo* init);

} // namespace Orlo::Audio::PluginHost
