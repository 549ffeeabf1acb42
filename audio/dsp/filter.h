#pragma once

#include <cstdint>

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/filter_properties.h"
#include "audio/dsp/filter_variations.h"
#include "audio/dsp/io_configuration.h"
#include "audio/dsp/output_data_sync.h"
#include "audio/dsp/params_values.h"
#include "audio/dsp/transport_info.h"
#include "core/collections.h"
#include "core/dirty.h"
#include "datamodel/curve_surface_info.h"
#include "datamodel/custom_property_info.h"
#include "datamodel/object_info.h"
#include "datamodel/string_info.h"

namespace Orlo::Serialization {
class ISerializable;
} // namespace Orlo::Serialization

namespace Orlo::Audio::MIDI {
class IConstMIDIEvent;
class IMIDITarget;
} // namespace Orlo::Audio::MIDI

namespace Orlo::Audio::DSP {

class IConstFilterProductInfo;

// Prepare settings handed down by the plug-in framework.
struct CFilterSetup
{
    // Prepare gives the filter every input's default value.
    bool resetInputsToDefaults = true;
    int maxBlockSize = -1;
    // Read by the plug-in framework only.
    int variationsReserve = 2;
    // Alternative of the process description; -1 the main configuration.
    int ioConfigurationIndex = -1;
    // Channels the host connects; negative: all of the configuration's.
    int connectedInputs = -1;
    int connectedOutputs = -1;
    // Read by the plug-in framework only.
    bool frameworkFlag = false;

    bool operator==(const CFilterSetup&) const = default;
};

// One block. Every pointer may be null; MIDI time stamps count samples from the block start.
struct CProcessBlock
{
    const IConstAudioStreams* inputs = nullptr;
    IAudioStreams* outputs = nullptr;
    int sampleCount = 0;
    // Null when no input value changed.
    const IConstFilterPropertiesVariations* variations = nullptr;
    const Containers::IConstVector<MIDI::IConstMIDIEvent>* midiInputEvents = nullptr;
    MIDI::IMIDITarget* midiOutput = nullptr;
    // Events sent here come back in midiInputEvents of the block they fall in.
    MIDI::IMIDITarget* deferredMidiTarget = nullptr;
    const ITransportInfo* transport = nullptr;
    // 1 while an editor is connected.
    int editorConnected = 0;
    bool offline = false;
};

using CParamInfos = CoreUtilities::TDynamicCollection<DataModel::Objects::CParamInfo, DataModel::Objects::IConstParamInfo,
                                                      Containers::IConstVector<DataModel::Objects::IConstParamInfo>>;
using CStringInfos = CoreUtilities::TDynamicCollection<DataModel::Objects::CStringInfo, DataModel::Objects::IConstStringInfo,
                                                       Containers::IConstVector<DataModel::Objects::IConstStringInfo>>;
using CCurveInfos = CoreUtilities::TDynamicCollection<DataModel::Objects::CCurveInfo, DataModel::Objects::IConstCurveInfo,
                                                      Containers::IConstVector<DataModel::Objects::IConstCurveInfo>>;
using CSurfaceInfos =
    CoreUtilities::TDynamicCollection<DataModel::Objects::CSurfaceInfo, DataModel::Objects::IConstSurfaceInfo,
                                      Containers::IConstVector<DataModel::Objects::IConstSurfaceInfo>>;
using CCustomPropertyInfos =
    CoreUtilities::TDynamicCollection<DataModel::Objects::CCustomPropertyInfo,
                                      DataModel::Objects::IConstCustomPropertyInfo,
                                      Containers::IConstVector<DataModel::Objects::IConstCustomPropertyInfo>>;

// Replaces a collection's descriptions by copies of count items.
template <class Collection, class Item> void AssignDescriptions(Collection& collection, const Item* items, int count)
{
    collection.GetVector().SetSize(count, true);
    for (int i = 0; i < count; ++i)
        collection.GetVector()[i] = items[i];
}

// A processing object: describes its inputs and outputs, is prepared for a sample rate and block
// size, processes blocks of float audio with sample-accurate value changes, and reports latency,
// tail and output values. One thread at a time; Process and the silent path run on the audio
// thread and never allocate.
class IFilter
{
public:
    // A new copy owned by the caller.
    virtual IFilter* Clone() const = 0;
    virtual const IConstFilterProductInfo& GetProductInfo() const = 0;
    virtual void Prepare(double sampleRate, const CFilterSetup& setup) = 0;
    virtual void Unprepare() = 0;

    virtual const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& GetInputParamsInfo() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstStringInfo>& GetInputStringsInfo() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstCurveInfo>& GetInputCurvesInfo() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstSurfaceInfo>& GetInputSurfacesInfo() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstCustomPropertyInfo>&
    GetInputCustomPropertiesInfo() const = 0;
    virtual void SetInputValues(const IConstFilterProperties& values) = 0;

    // Never null.
    virtual const IProcessInfo* GetProcessInfo() const = 0;
    virtual const IIOConfiguration* GetCurrentIOConfiguration() const = 0;
    // Negative: unbounded.
    virtual int GetTailSize() const = 0;
    virtual int GetLatency() const = 0;

    // Audio thread.
    virtual bool NeedsProcessing(const CProcessBlock& block) const = 0;
    virtual void Process(const CProcessBlock& block) = 0;
    // Instead of Process when the input is silent; true when the filter ran.
    virtual bool ProcessSilentInput(const CProcessBlock& block) = 0;
    virtual void Reset() = 0;
    virtual bool HandlesBypass(const CProcessBlock& block) const = 0;
    virtual void SetBypass(bool bypassed) = 0;
    virtual bool KeepsOutputWhenBypassed() const = 0;
    virtual bool PassesMIDIWhenBypassed() const = 0;

    virtual Serialization::ISerializable* GetInternalDSPState() = 0;
    virtual void UpdateInternalDSPState() = 0;
    virtual void ApplyInternalDSPState() = 0;
    virtual IOutputDataSync* GetOutputDataSync() = 0;

    virtual void UpdateOutputParams() = 0;
    virtual void UpdateOutputObjects() = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& GetOutputParamsInfo() const = 0;
    virtual const Containers::IConstValueVector<double>& GetOutputParamsValues() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& GetPrivateOutputParamsInfo() const = 0;
    virtual const Containers::IConstValueVector<double>& GetPrivateOutputParamsValues() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstStringInfo>& GetOutputStringsInfo() const = 0;
    virtual const Containers::IConstValueVector<const char*>& GetOutputStringsValues() const = 0;
    virtual const Containers::IConstVector<Core::IDirty>& GetOutputStringsChanges() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstCurveInfo>& GetOutputCurvesInfo() const = 0;
    virtual const Containers::IConstValueVector<const Math::IFunction&>& GetOutputCurvesValues() const = 0;
    virtual const Containers::IConstVector<Core::IDirty>& GetOutputCurvesChanges() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstSurfaceInfo>& GetOutputSurfacesInfo() const = 0;
    virtual const Containers::IConstValueVector<const Math::IBinaryFunction&>& GetOutputSurfacesValues() const = 0;
    virtual const Containers::IConstVector<Core::IDirty>& GetOutputSurfacesChanges() const = 0;
    virtual const Containers::IConstVector<DataModel::Objects::IConstCustomPropertyInfo>&
    GetOutputCustomPropertiesInfo() const = 0;
    virtual const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
    GetOutputCustomPropertiesValues() const = 0;
    virtual const Containers::IConstVector<Core::IDirty>& GetOutputCustomPropertiesChanges() const = 0;

    virtual void* GetOptionalObject() = 0;
    virtual int GetOptionalIndex() const = 0;
    virtual ~IFilter() = default;
};

// What every concrete filter builds on: descriptions, prepare settings and silence bookkeeping.
// A concrete filter fills the collections in its constructor and writes the hooks below.
class CBaseCoreDSPFilter : public virtual IFilter
{
public:
    CBaseCoreDSPFilter() = default;
    CBaseCoreDSPFilter(const CBaseCoreDSPFilter& other) = default;
    CBaseCoreDSPFilter& operator=(const CBaseCoreDSPFilter&) = delete;
    ~CBaseCoreDSPFilter() override = default;

    // IFilter
    void Prepare(double sampleRate, const CFilterSetup& setup) override;
    void Unprepare() override {}
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& GetInputParamsInfo() const override
    {
        return m_inputParams;
    }
    const Containers::IConstVector<DataModel::Objects::IConstStringInfo>& GetInputStringsInfo() const override
    {
        return m_inputStrings;
    }
    const Containers::IConstVector<DataModel::Objects::IConstCurveInfo>& GetInputCurvesInfo() const override
    {
        return m_inputCurves;
    }
    const Containers::IConstVector<DataModel::Objects::IConstSurfaceInfo>& GetInputSurfacesInfo() const override
    {
        return m_inputSurfaces;
    }
    const Containers::IConstVector<DataModel::Objects::IConstCustomPropertyInfo>&
    GetInputCustomPropertiesInfo() const override
    {
        return m_inputCustomProperties;
    }
    void SetInputValues(const IConstFilterProperties& values) override;
    const IIOConfiguration* GetCurrentIOConfiguration() const override;
    int GetTailSize() const override { return m_tailSize; }
    int GetLatency() const override { return m_latency; }
    bool NeedsProcessing(const CProcessBlock& block) const override;
    void Process(const CProcessBlock& block) override;
    bool ProcessSilentInput(const CProcessBlock& block) override;
    void Reset() override { OnReset(); }
    bool HandlesBypass(const CProcessBlock&) const override { return false; }
    void SetBypass(bool bypassed) override { m_bypass = bypassed; }
    bool KeepsOutputWhenBypassed() const override { return false; }
    bool PassesMIDIWhenBypassed() const override { return false; }
    Serialization::ISerializable* GetInternalDSPState() override { return nullptr; }
    void UpdateInternalDSPState() override {}
    void ApplyInternalDSPState() override {}
    IOutputDataSync* GetOutputDataSync() override { return nullptr; }
    void UpdateOutputParams() override;
    void UpdateOutputObjects() override {}
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& GetOutputParamsInfo() const override
    {
        return m_outputParams;
    }
    const Containers::IConstValueVector<double>& GetOutputParamsValues() const override;
    const Containers::IConstVector<DataModel::Objects::IConstParamInfo>& GetPrivateOutputParamsInfo() const override
    {
        return m_privateOutputParams;
    }
    const Containers::IConstValueVector<double>& GetPrivateOutputParamsValues() const override;
    const Containers::IConstVector<DataModel::Objects::IConstStringInfo>& GetOutputStringsInfo() const override
    {
        return m_outputStrings;
    }
    const Containers::IConstValueVector<const char*>& GetOutputStringsValues() const override;
    const Containers::IConstVector<Core::IDirty>& GetOutputStringsChanges() const override;
    const Containers::IConstVector<DataModel::Objects::IConstCurveInfo>& GetOutputCurvesInfo() const override
    {
        return m_outputCurves;
    }
    const Containers::IConstValueVector<const Math::IFunction&>& GetOutputCurvesValues() const override;
    const Containers::IConstVector<Core::IDirty>& GetOutputCurvesChanges() const override;
    const Containers::IConstVector<DataModel::Objects::IConstSurfaceInfo>& GetOutputSurfacesInfo() const override
    {
        return m_outputSurfaces;
    }
    const Containers::IConstValueVector<const Math::IBinaryFunction&>& GetOutputSurfacesValues() const override;
    const Containers::IConstVector<Core::IDirty>& GetOutputSurfacesChanges() const override;
    const Containers::IConstVector<DataModel::Objects::IConstCustomPropertyInfo>&
    GetOutputCustomPropertiesInfo() const override
    {
        return m_outputCustomProperties;
    }
    const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
    GetOutputCustomPropertiesValues() const override;
    const Containers::IConstVector<Core::IDirty>& GetOutputCustomPropertiesChanges() const override;
    void* GetOptionalObject() override { return nullptr; }
    int GetOptionalIndex() const override { return -1; }

    // Hooks of a concrete filter.

    // One value per input parameter. Audio thread (also from within a block).
    virtual void OnInputParamsChanged(const Containers::IConstValueVector<double>&) {}
    // Time passes over a silent stretch the filter does not run. Audio thread.
    virtual void SkipSamples(int) {}
    virtual void OnUpdateOutputParams() {}
    virtual void OnOutputParamsUpdated() {}
    virtual int GetSelectedIOConfigurationIndex() const { return m_selectedIOConfiguration; }
    virtual bool IsInSilentInput() const { return m_inSilentInput; }
    // Set up for the sample rate: size and reserve everything the audio thread will use.
    virtual void Initialize() {}
    // changed: sample rate, configuration, channel counts or block size differ from the last call.
    virtual void OnPrepare(const CFilterSetup&, bool) { Initialize(); }
    virtual void OnReset() {}
    // Audio thread.
    virtual void ProcessBlock(const CProcessBlock&) {}
    virtual bool KeepsProcessingOnSilence() const { return false; }
    virtual bool AcceptsMIDIInput() const { return false; }
    // Audio thread; before ProcessBlock when inputs and outputs are both present.
    virtual void PrepareBlock(const IConstAudioStreams&, IAudioStreams&, int,
                              const IConstFilterPropertiesVariations*)
    {
    }

protected:
    double m_sampleRate = 0.0;
    int m_tailSize = 0;
    int m_latency = 0;
    bool m_bypass = false;
    int m_connectedInputs = 0;
    int m_connectedOutputs = 0;
    CParamInfos m_inputParams;
    CStringInfos m_inputStrings;
    CCurveInfos m_inputCurves;
    CSurfaceInfos m_inputSurfaces;
    CCustomPropertyInfos m_inputCustomProperties;
    CParamInfos m_outputParams;
    CParamInfos m_privateOutputParams;
    CStringInfos m_outputStrings;
    CCurveInfos m_outputCurves;
    CSurfaceInfos m_outputSurfaces;
    CCustomPropertyInfos m_outputCustomProperties;
    int64_t m_silentSamples = 0;
    bool m_inSilentInput = false;
    bool m_hadInput = false;
    int m_selectedIOConfiguration = -1;
    int m_maxBlockSize = 0;
};

} // namespace Orlo::Audio::DSP
