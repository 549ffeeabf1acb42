#pragma once

#include <cstdint>

#include "audio/dsp/audio_init.h"
#include "core/collections.h"
#include "core/data_stream.h"
#include "core/geometry.h"
#include "datamodel/param_capture.h"

namespace Orlo::Core {
class IEventProvider;
} // namespace Orlo::Core

namespace Orlo::Runtime {
class INamedObjectsFactory;
} // namespace Orlo::Runtime

namespace Orlo::System {
class IThreadInvoker;
class IFileLoader;
class IFileSaver;
} // namespace Orlo::System

namespace Orlo::Audio::MIDI {
class IConstMIDIEvent;
class IMIDITarget;
} // namespace Orlo::Audio::MIDI

namespace Orlo::Audio::DSP {

class IAudioStream;
class IConstFilterProductInfo;
class IIOConfiguration;
class IProcessInfo;
class ITransportInfo;

// Host metadata published under "AudioInitConfig": adjusts the audio context a hosted plug-in
// is given. Nothing in this module implements it.
class IAudioInitConfig
{
public:
    static constexpr const char* kInterfaceId = "{A0BE585B-1E48-4115-926B-735420DD2024}";

    virtual AudioInitInfo AdjustInit(const IProcessInfo* processInfo, const AudioInitInfo& requested) = 0;
    virtual ~IAudioInitConfig() = default;
};

} // namespace Orlo::Audio::DSP

// The one contract through which the hosting layer reaches every plug-in it runs: a plug-in
// instance, its real-time processor, and the records that cross them.
namespace Orlo::Audio::Plugin {

class IPresetsManager;

// The editor of a hosted plug-in, a child window the host places in its own. Its size is the
// plug-in's to change: the host re-reads it when the event fires.
class IPluginEditor
{
public:
    // Pixels.
    virtual Core::C2DSize GetSize() const = 0;
    // Fired when the plug-in resizes its editor; may be null.
    virtual Core::IEventProvider* GetSizeChangedEvent() = 0;
    // Creates the editor as a child of the native parent window; false when it cannot.
    virtual bool Open(void* parentWindow) = 0;
    // Why the last Open failed, naming the call into the plug-in ("attached answered
    // kResultFalse"); "" when it did not fail or the editor cannot tell.
    virtual const char* GetOpenError() const { return ""; }
    virtual void Close() = 0;
    // False when the editor cannot be scaled.
    virtual bool SetScaleFactor(double factor) = 0;
    // Called periodically while the editor is open.
    virtual void Idle() = 0;
    virtual ~IPluginEditor() = default;
};

// One program of a plug-in, or one preset file of the framework's catalogue.
class IPreset
{
public:
    // The program name (a file's name without its extension).
    virtual const char* GetName() const = 0;
    // The preset file; "" for a program of a foreign plug-in.
    virtual const char* GetPath() const = 0;
    virtual int GetProgramIndex() const = 0;
    // Makes the program current; false when it cannot be read.
    virtual bool Load() = 0;
    virtual ~IPreset() = default;
};

// How a parameter object learns whether it runs on the host's main thread, and asks for a later
// hand-over of edits made elsewhere. A hosted VST 3 processor and the VST 3 adapter implement it.
class IThreadUpdateNotifier
{
public:
    virtual bool IsMainThread() = 0;
    virtual void RequestThreadUpdate() = 0;
    virtual ~IThreadUpdateNotifier() = default;
};

// What IAudioProcessor::Init receives beside the sample rate.
struct AudioProcessorSetup
{
    bool firstInit = false;
    // Below 1: 1024.
    int32_t maxBlockSize = 0;
    int32_t reserved = 2;
    // Negative or out of range: the processor picks one by the channel counts.
    int32_t configurationIndex = -1;
    int32_t inputsCount = 0;
    int32_t outputsCount = 0;
    bool offline = false;
};

// One block for IAudioProcessor::Process.
struct AudioProcessContext
{
    const Containers::IConstVector<DSP::IAudioStream>* inputs = nullptr;
    const Containers::IConstVector<DSP::IAudioStream>* outputs = nullptr;
    int32_t samplesCount = 0;
    void* reserved1 = nullptr;
    const Containers::IConstVector<MIDI::IConstMIDIEvent>* midiInput = nullptr;
    MIDI::IMIDITarget* midiOutput = nullptr;
    void* reserved2 = nullptr;
    DSP::ITransportInfo* transport = nullptr;
    int32_t reserved3 = 0;
    bool offline = false;
};

using CHostedParams = Containers::IConstVector<DataModel::Objects::ICaptureParam>;

// The real-time processor of a hosted plug-in, owned by its plug-in. Init, StartProcessing,
// StopProcessing and Process never overlap; SetBypass, IsBypassed and SetInputParamValue may come
// from another thread while a block runs.
class IAudioProcessor
{
public:
    virtual const DSP::IProcessInfo* GetProcessInfo() const = 0;
    virtual const DSP::IIOConfiguration* GetIOConfiguration() const = 0;
    // Negative: infinite.
    virtual int GetTailSize() const = 0;
    virtual int GetLatency() const = 0;
    // Stops processing when started, applies the settings and starts again.
    virtual void Init(double sampleRate, const AudioProcessorSetup& setup) = 0;
    virtual void StartProcessing() = 0;
    virtual void Process(const AudioProcessContext& context) = 0;
    virtual void Reset() = 0;
    virtual void StopProcessing() = 0;
    virtual void SetBypass(bool bypassed) = 0;
    virtual bool IsBypassed() const = 0;
    // May be null (a plug-in that bypasses itself without telling).
    virtual Core::IEventProvider* GetBypassChangedEvent() = 0;
    // The plug-in's parameters in its own order; both forms answer the same collection.
    virtual const CHostedParams* GetInputParams() const = 0;
    virtual Containers::IVector<DataModel::Objects::ICaptureParam>* GetInputParams() = 0;
    // Null for foreign plug-ins.
    virtual const CHostedParams* GetOutputParams() const = 0;
    virtual Containers::IVector<DataModel::Objects::ICaptureParam>* GetOutputParams() = 0;
    // An index at or beyond the count is ignored.
    virtual void SetInputParamValue(int index, double value) = 0;
    virtual ~IAudioProcessor() = default;
};

// A plug-in instance the hosting layer runs. Its state record is its ISerializable; it is
// deleted through that base.
class IAudioPlugin : public virtual Serialization::ISerializable
{
public:
    static constexpr const char* kInterfaceId = "{E900AD5C-B0A3-480f-A963-328411029EE6}";
    static constexpr const char* kTypeName = "IAudioPlugin";

    // Never null.
    virtual const DSP::IConstFilterProductInfo* GetProductInfo() const = 0;
    // Never null; owned by the plug-in.
    virtual IAudioProcessor* GetAudioProcessor() = 0;
    // Null when the plug-in has no editor of its own.
    virtual IPluginEditor* GetEditor() = 0;
    virtual Containers::IVector<IPreset>* GetPresets() = 0;
    // The format's preset files: their file types, default folder, and loading into (saving
    // from) the plug-in; null when the format has none.
    virtual System::IFileLoader* GetPresetFileLoader() = 0;
    virtual System::IFileSaver* GetPresetFileSaver() = 0;
    // Only the framework's own plug-in has one.
    virtual IPresetsManager* GetPresetsManager() = 0;
};

// Hosting interfaces of custom-property values: the host side's preferences and the metadata of
// the property that holds the value. The disconnect lets go of what the connect gave. The
// operations carry the interface's name so that one value can implement both.
class IPreferencesConnect
{
public:
    static constexpr const char* kInterfaceId = "{E00CA5A9-58FA-4e78-B724-556D1F9F9E2D}";

    virtual void ConnectPreferences(const Runtime::INamedObjectsFactory* preferences) = 0;
    virtual void DisconnectPreferences() = 0;
    virtual ~IPreferencesConnect() = default;
};

class IMetadataConnect
{
public:
    static constexpr const char* kInterfaceId = "{0C7CC0AC-17AF-464C-B487-4463DAC47516}";

    // The provider must outlive the connection.
    virtual void ConnectMetadata(const Runtime::INamedObjectsFactory* metadata) = 0;
    virtual void DisconnectMetadata() = 0;
    virtual ~IMetadataConnect() = default;
};

// Options stored with a hosted plug-in; setting them has no further effect.
class IAudioProcessingOptions
{
public:
    static constexpr const char* kInterfaceId = "{CCD5643C-6A94-401C-97AB-8FDC61E96F56}";

    virtual void SetInfiniteTail(bool infinite) = 0;
    virtual bool GetInfiniteTail() const = 0;
    virtual void SetLatency(int latency) = 0;
    virtual int GetLatency() const = 0;
    virtual ~IAudioProcessingOptions() = default;
};

} // namespace Orlo::Audio::Plugin

namespace Orlo::Audio::PluginHost {

// The settings objects of a hosting framework instance: named objects that live on the thread
// of owner, which every call on them goes through.
struct HostSettings
{
    const Runtime::INamedObjectsFactory* objects = nullptr;
    System::IThreadInvoker* owner = nullptr;
};

} // namespace Orlo::Audio::PluginHost
