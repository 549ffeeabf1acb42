#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/dsp/filter.h"
#include "audio/dsp/io_configuration.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/plugin_internals.h"
#include "datamodel/proxies/mt_capture_objects.h"
#include "products/wah/product_info.h"
#include "system/performance_counter.h"
#include "tests/datamodel/value_serializer_doubles.h"
#include "tests/system/temp_folder.h"

namespace Orlo::Audio::Plugin::Testing {

// Moves only when the test moves it: the shared thread's timers never fire on their own, so the
// tests drive the watchdog and the program job by hand.
class CFrozenCounter final : public System::IPerformanceCounter
{
public:
    int64_t GetTicks() const override { return m_ticks.load(); }
    int64_t GetFrequency() const override { return 1000000; }
    void AdvanceMicroseconds(int64_t us) { m_ticks.fetch_add(us); }

private:
    std::atomic<int64_t> m_ticks{1000000};
};

// A timer provider that ticks only when the test says so; its commands run on the ticking
// thread. Registration and ticks may come from different threads.
class CManualTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int periodMs, Core::ICommand* command) override;
    void RemoveTimer(Core::ICommand* command, bool destroy) override;
    // Runs every registered command once.
    void Tick();
    int GetCount() const;
    // The period of the command's registration, -1 when it has none.
    int GetPeriod(const Core::ICommand* command) const;
    // Registrations made so far (re-registrations count).
    int GetAdds() const;

private:
    struct CTimer
    {
        int periodMs;
        Core::ICommand* command;
    };
    mutable std::mutex m_lock;
    std::vector<CTimer> m_timers;
    int m_adds = 0;
};

// A small stereo filter: input 0 "Slow" (0 to 1000, max_slope 100, min_slope -50), input 1
// "Free" (0 to 1, no limit), one public output "Level".
class CTestFilter final : public DSP::CBaseCoreDSPFilter
{
public:
    CTestFilter();
    CTestFilter(const CTestFilter& other) = default;

    void SetOutput(double value) { m_outputValues.SetAt(0, value); }
    int GetOutputUpdates() const { return m_outputUpdates; }
    // The parameter values the filter was last handed.
    double GetInput(int index) const { return m_inputs[std::size_t(index)]; }
    // Other metadata for input index (a copy), before an instance is made over the filter.
    void SetInputMetadata(int index, const Runtime::IClonableNamedObjectsFactory* metadata)
    {
        m_inputParams.GetVector()[index].SetMetadata(metadata);
    }

    // IFilter
    DSP::IFilter* Clone() const override { return new CTestFilter(*this); }
    const DSP::IConstFilterProductInfo& GetProductInfo() const override;
    const DSP::IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }
    const Containers::IConstValueVector<double>& GetOutputParamsValues() const override
    {
        return m_outputValues;
    }
    DSP::IOutputDataSync* GetOutputDataSync() override { return useOwnSync ? &ownSync : nullptr; }

    // CBaseCoreDSPFilter
    void OnInputParamsChanged(const Containers::IConstValueVector<double>& values) override;
    void OnUpdateOutputParams() override { ++m_outputUpdates; }

    // A sync of the filter's own, in use when the flag is set.
    DSP::COutputDataSync ownSync;
    bool useOwnSync = false;

private:
    DSP::CProcessInfo m_processInfo;
    DSP::CParamsValues m_outputValues{1};
    std::vector<double> m_inputs = std::vector<double>(2, 0.0);
    int m_outputUpdates = 0;
};

// Texts a filter reports as its output strings.
class CTextValues final : public Containers::IConstValueVector<const char*>
{
public:
    explicit CTextValues(int count) : m_texts(std::size_t(count)) {}
    void Set(int index, const char* text) { m_texts[std::size_t(index)] = text; }
    int GetCount() const override { return int(m_texts.size()); }
    const char* GetAt(int index) const override { return m_texts[std::size_t(index)].c_str(); }

private:
    std::vector<std::string> m_texts;
};

// A filter with one parameter and one input of every object kind: string "Label" (default
// "none"), curve "Shape" (default y = x), surface "Field", custom property "Blob" (a number value,
// default 0); outputs: string "Status" and curve "Response", each with a change flag.
class CObjectsFilter final : public DSP::CBaseCoreDSPFilter
{
public:
    CObjectsFilter();
    // With another default for "Blob".
    explicit CObjectsFilter(const DataModel::Objects::IDynamicPropertyValue& blobDefault);

    // What the filter was last handed (its own references).
    std::string GetLabel() const { return m_label ? m_label->Get() : ""; }
    const Math::IFunction* GetShape() const { return m_shape ? &m_shape->Get() : nullptr; }
    int GetBlobNumber() const;

    // Changes the outputs the way processing would, flagging them.
    void SetStatus(const char* text);
    void SetResponseSlope(double slope);
    const Math::IFunction& GetResponse() const { return m_response; }

    // IFilter
    DSP::IFilter* Clone() const override { return nullptr; }
    const DSP::IConstFilterProductInfo& GetProductInfo() const override;
    const DSP::IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }
    void SetInputValues(const DSP::IConstFilterProperties& values) override;
    const Containers::IConstValueVector<const char*>& GetOutputStringsValues() const override { return m_status; }
    const Containers::IConstVector<Core::IDirty>& GetOutputStringsChanges() const override
    {
        return m_statusChanges;
    }
    const Containers::IConstValueVector<const Math::IFunction&>& GetOutputCurvesValues() const override
    {
        return m_curves;
    }
    const Containers::IConstVector<Core::IDirty>& GetOutputCurvesChanges() const override
    {
        return m_curveChanges;
    }

private:
    DSP::CProcessInfo m_processInfo;
    Core::RefCountItemPtr<const char*> m_label;
    Core::RefCountItemPtr<const Math::IFunction&> m_shape;
    Core::RefCountItemPtr<const DataModel::Objects::IDynamicPropertyValue&> m_blob;
    CTextValues m_status{1};
    DSP::CChangeFlags m_statusChanges;
    ValueSerializerDoubles::CTaggedFunction m_response{1.0};
    Containers::TPointersValueVector<const Math::IFunction> m_curves{1};
    DSP::CChangeFlags m_curveChanges;
};

class CParamObjects;

// Internals around a CObjectsFilter (ObjectsTestEnvironment) with connected parameter objects.
struct CObjectsInstance
{
    // blobDefault: another default for "Blob" (null: the filter's). itemDirty may be null.
    explicit CObjectsInstance(const DataModel::Objects::IDynamicPropertyValue* blobDefault = nullptr,
                              Core::ICommand* itemDirty = nullptr, Core::ICommand* outputsUpdated = nullptr,
                              const CAudioPluginOptions& options = {});
    ~CObjectsInstance();

    // Not loading the initial state, blocks of at most maxBlockSize.
    void Prepare(double sampleRate, int maxBlockSize = 256);
    // One block of the audio thread's change handover; the filter takes the block's end values.
    void Block(int samples = 64);
    DataModel::Objects::ICaptureCustomProperty& Blob() { return *internals->GetInputCustomProperties().GetAt(0); }

    CObjectsFilter* filter;
    std::unique_ptr<CAudioPluginInternals> internals;
    std::unique_ptr<CParamObjects> inputs;
    std::unique_ptr<CParamObjects> outputs;
};

// A state of one number, "gain".
class CGainState final : public Serialization::ISerializable
{
public:
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteDouble("gain", gain);
    }
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override
    {
        return stream.ReadDouble("gain", &gain);
    }
    double gain = 0.0;
};

// A filter without parameters whose internal state is a CGainState; counts the calls around it.
class CStatefulFilter final : public DSP::CBaseCoreDSPFilter
{
public:
    const DSP::IConstFilterProductInfo& GetProductInfo() const override;
    const DSP::IProcessInfo* GetProcessInfo() const override { return &processInfo; }
    Serialization::ISerializable* GetInternalDSPState() override { return &state; }
    void UpdateInternalDSPState() override { ++updates; }
    void ApplyInternalDSPState() override { ++applies; }
    DSP::IFilter* Clone() const override { return nullptr; }

    DSP::CProcessInfo processInfo = DSP::CreateProcessInfo(2);
    CGainState state;
    int updates = 0;
    int applies = 0;
};

// The parameter objects a format adapter would connect: one thread-safe capture per input
// (Bypass first) and per output.
class CParamObjects final : public Containers::IVector<DataModel::Objects::ICaptureParam>
{
public:
    explicit CParamObjects(const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& infos);

    int GetCount() const override { return int(m_params.size()); }
    const DataModel::Objects::ICaptureParam* GetAt(int index) const override
    {
        return m_params[std::size_t(index)].get();
    }
    DataModel::Objects::ICaptureParam* GetAt(int index) override
    {
        return m_params[std::size_t(index)].get();
    }

private:
    std::vector<std::unique_ptr<DataModel::Objects::CMTCaptureParam>> m_params;
};

// Shuts an instance down when it goes out of scope, unless it is gone already: declared after
// the parameter objects, it disconnects them before they go, also when a test stops at a failed
// assertion.
class CShutdownAtEnd
{
public:
    explicit CShutdownAtEnd(std::unique_ptr<CAudioPluginInternals>& internals) : m_internals(internals) {}
    CShutdownAtEnd(const CShutdownAtEnd&) = delete;
    CShutdownAtEnd& operator=(const CShutdownAtEnd&) = delete;
    ~CShutdownAtEnd()
    {
        if (m_internals)
            m_internals->Shutdown();
    }

private:
    std::unique_ptr<CAudioPluginInternals>& m_internals;
};

// Static settings over a fresh temporary folder: the module "<root>/lib/Pellow Wah.so" (data
// folder "<root>/lib/Pellow Wah data"), the config home "<root>/config" and the Documents folder
// "<root>/docs". Nothing of the user's own folders is touched.
class CTestEnvironment
{
public:
    CTestEnvironment();

    const std::string& Root() const { return m_folder.Path(); }
    std::string DataFolder() const { return m_folder / "lib/Pellow Wah data"; }
    CAudioPluginStaticSettings& GetSettings() { return *m_settings; }
    const IAudioPluginDataPath& GetPaths() const { return *m_settings->GetDataPaths(); }

private:
    CTempFolder m_folder;
    std::unique_ptr<CAudioPluginStaticSettings> m_settings;
};

// Makes the environment's data folder the product's shipped one (products/wah/data).
void LinkShippedDataFolder(const CTestEnvironment& environment);

// The environment every test of the process shares (MakeInternals without settings uses it).
// Its global defaults are shaped by the first filter built: keep it to the small test filter.
CTestEnvironment& SharedTestEnvironment();
// The same for instances of the wah.
CTestEnvironment& WahTestEnvironment();
// The same for instances of CObjectsFilter.
CTestEnvironment& ObjectsTestEnvironment();

// A host engine and transport whose values the tests set.
class CFakeTransport final : public ITransportControl
{
public:
    bool IsPlaying() const override { return playing; }
    void SetPlaying(bool value) override { playing = value; }
    Core::IEventProvider* GetPlayingChangedEvent() override { return &events; }
    bool IsRecording() const override { return recording; }
    void SetRecording(bool value) override { recording = value; }
    Core::IEventProvider* GetRecordingChangedEvent() override { return &events; }
    bool IsRecordOnPlay() const override { return recordOnPlay; }
    void SetRecordOnPlay(bool value) override { recordOnPlay = value; }
    Core::IEventProvider* GetRecordOnPlayChangedEvent() override { return &events; }
    int64_t GetPosition() const override { return position; }
    void SetPosition(int64_t value) override { position = value; }
    double GetTempo() const override { return tempo; }
    void SetTempo(double value) override { tempo = value; }
    Core::IEventProvider* GetTempoChangedEvent() override { return &events; }
    int GetTimeSigNumerator() const override { return numerator; }
    void SetTimeSigNumerator(int value) override { numerator = value; }
    int GetTimeSigDenominator() const override { return denominator; }
    void SetTimeSigDenominator(int value) override { denominator = value; }
    Core::IEventProvider* GetTimeSigChangedEvent() override { return &events; }
    // Null while the host maps none of them.
    IMIDICCSetting* GetPlayingControlSetting() override { return Mapped(&playingSetting); }
    IMIDICCSetting* GetRecordingControlSetting() override { return Mapped(&recordingSetting); }
    IMIDIActionTriggerSetting* GetRewindTrigger() override { return Mapped(&rewind); }
    IMIDIActionTriggerSetting* GetTapTempoTrigger() override { return Mapped(&tapTempo); }
    template <class T> T* Mapped(T* mapping) const
    {
        if (!withMappings)
            return nullptr;
        return mapping;
    }

    bool withMappings = true;
    CMIDICCSetting playingSetting, recordingSetting;
    CMIDIActionTriggerSetting rewind, tapTempo;
    bool playing = false, recording = false, recordOnPlay = false;
    int64_t position = 0;
    double tempo = 120.0;
    int numerator = 4, denominator = 4;
    Core::CEventProvider events;
};

class CFakeEngine final : public IAudioEngineControl
{
public:
    bool IsRunning() const override { return running; }
    Core::IEventProvider* GetRunningChangedEvent() override { return &events; }
    bool IsMTCSyncEnabled() const override { return switches[0]; }
    void SetMTCSyncEnabled(bool value) override { switches[0] = value; }
    bool IsMIDIClockSyncEnabled() const override { return switches[1]; }
    void SetMIDIClockSyncEnabled(bool value) override { switches[1] = value; }
    bool IsMTCOutputEnabled() const override { return switches[2]; }
    void SetMTCOutputEnabled(bool value) override { switches[2] = value; }
    bool IsMIDIClockOutputEnabled() const override { return switches[3]; }
    void SetMIDIClockOutputEnabled(bool value) override { switches[3] = value; }
    Core::IEventProvider* GetSyncSettingsChangedEvent() override { return &events; }
    ITransportControl* GetTransportControl() override { return transport; }

    bool running = true;
    bool switches[4] = {};
    ITransportControl* transport = nullptr;
    Core::CEventProvider events;
};

class CFakeCpuMeter final : public ICpuMeter
{
public:
    double GetCpuLoad() const override { return 0.25; }
    double GetMaxCpuLoad() const override { return 0.5; }
};

// count default-made objects of class C seen as I.
template <class C, class I> class TObjectList final : public Containers::IVector<I>
{
public:
    explicit TObjectList(int count)
    {
        for (int i = 0; i < count; ++i)
            m_items.push_back(std::make_unique<C>());
    }
    int GetCount() const override { return int(m_items.size()); }
    const I* GetAt(int index) const override { return m_items[std::size_t(index)].get(); }
    I* GetAt(int index) override { return m_items[std::size_t(index)].get(); }
    C& Item(int index) { return *m_items[std::size_t(index)]; }

private:
    std::vector<std::unique_ptr<C>> m_items;
};

// Every source a connection record can name, filled with small values: 44100 Hz, blocks of
// 512, 2 in and 2 out connected, latency 64, input parameters "Bypass", "Gain" (dB, -20 to 20)
// and "Mode" (type 3), outputs "Level" and private "Peak", an input custom property "Data"
// whose "read_only" metadata item is 1, the I/O configurations "Mono" (1 in, 1 out) and an
// unnamed 2 in-2 out, a MIDI controller with its "locked" metadata, engine, transport and CPU
// meter. record points at all of it; tests clear what they want missing.
class CFakeInstance
{
public:
    CFakeInstance();

    Core::TValue<double, System::CMTEventProvider> sampleRate{44100.0};
    Core::TValue<double, System::CMTEventProvider> maxBlockSize{512.0};
    Core::TValue<int, System::CMTEventProvider> connectedInputs{2};
    Core::TValue<int, System::CMTEventProvider> connectedOutputs{2};
    Core::TValue<int, System::CMTEventProvider> inputBuses{1};
    Core::TValue<int, System::CMTEventProvider> outputBuses{1};
    Core::TValue<int, System::CMTEventProvider> latency{64};
    Core::TValue<int, System::CMTEventProvider> selectedIOConfig{-1};
    DSP::CProcessInfo io{2, 2};
    TObjectList<DataModel::Objects::CMTCaptureParam, DataModel::Objects::ICaptureParam> inputs{3};
    TObjectList<DataModel::Objects::CMTCaptureParam, DataModel::Objects::IConstCaptureParam> outputs{1};
    TObjectList<DataModel::Objects::CMTCaptureParam, DataModel::Objects::IConstCaptureParam> privates{1};
    TObjectList<DataModel::Objects::CMTCaptureCustomProperty, DataModel::Objects::ICaptureCustomProperty> properties{1};
    CMIDIController midi{3, 1};
    DataModel::CObjectInfo midiInfo;
    CFakeTransport transport;
    CFakeEngine engine;
    CFakeCpuMeter cpu;
    CGUIConnections record;

    DataModel::Objects::CMTCaptureParam& Input(int index) { return inputs.Item(index); }
};

// Builds internals around a filter with the shared thread's timers frozen.
std::unique_ptr<CAudioPluginInternals> MakeInternals(DSP::IFilter* filter,
                                                     const char* hostFormatName = "VST3",
                                                     const CAudioPluginOptions& options = {});
// gui: the instance's own GUI object (owned by the internals), none when null.
std::unique_ptr<CAudioPluginInternals> MakeInternals(DSP::IFilter* filter, IStaticSettings& settings,
                                                     const char* hostFormatName = "VST3",
                                                     const CAudioPluginOptions& options = {},
                                                     IPluginGUI* gui = nullptr);

} // namespace Orlo::Audio::Plugin::Testing
