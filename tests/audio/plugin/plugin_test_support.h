#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/dsp/filter.h"
#include "audio/dsp/io_configuration.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/plugin_internals.h"
#include "datamodel/proxies/mt_capture_objects.h"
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

// The environment every test of the process shares (MakeInternals without settings uses it).
// Its global defaults are shaped by the first filter built: keep it to the small test filter.
CTestEnvironment& SharedTestEnvironment();
// The same for instances of the wah.
CTestEnvironment& WahTestEnvironment();
// The same for instances of CObjectsFilter.
CTestEnvironment& ObjectsTestEnvironment();

// Builds internals around a filter with the shared thread's timers frozen.
std::unique_ptr<CAudioPluginInternals> MakeInternals(DSP::IFilter* filter,
                                                     const char* hostFormatName = "VST3",
                                                     const CAudioPluginOptions& options = {});
std::unique_ptr<CAudioPluginInternals> MakeInternals(DSP::IFilter* filter, IStaticSettings& settings,
                                                     const char* hostFormatName = "VST3",
                                                     const CAudioPluginOptions& options = {});

} // namespace Orlo::Audio::Plugin::Testing
