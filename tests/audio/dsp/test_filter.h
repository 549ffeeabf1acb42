#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/dsp/filter.h"

namespace Orlo::Audio::DSP::TestFilters {

// A concrete filter that records its hook calls in order and copies input to output, with a
// gain taken from its first input parameter. Its inputs: two parameters (defaults 0.5 and 3.0)
// and one curve.
class CRecordingFilter : public CBaseCoreDSPFilter
{
public:
    CRecordingFilter() : m_processInfo(CreateProcessInfo(2))
    {
        const DataModel::Objects::CParamInfo params[] = {
            DataModel::Objects::CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5, "Gain"),
            DataModel::Objects::CParamInfo(DataModel::Objects::kParamTypeContinuous, 0, 10, 3.0, "Other"),
        };
        AssignDescriptions(m_inputParams, params, 2);
        m_inputCurves.GetVector().SetSize(1, true);
        m_inputCurves.GetVector()[0].SetName("Curve");
        m_log.reserve(64);
    }

    IFilter* Clone() const override { return new CRecordingFilter(*this); }
    // Not needed by the framework's own tests.
    const IConstFilterProductInfo& GetProductInfo() const override { std::abort(); }
    const IProcessInfo* GetProcessInfo() const override { return &m_processInfo; }

    void SetTail(int tail) { m_tailSize = tail; }
    void SetKeepsProcessing(bool keeps) { m_keepsProcessing = keeps; }
    void SetAcceptsMIDI(bool accepts) { m_acceptsMIDI = accepts; }
    int GetConnectedInputs() const { return m_connectedInputs; }
    int GetConnectedOutputs() const { return m_connectedOutputs; }
    int64_t GetSilentSamples() const { return m_silentSamples; }

    // Hook calls in order, with their main argument.
    std::vector<std::string> m_log;
    bool m_lastChanged = false;
    double m_gain = 0.0;
    int m_lastBlockInputs = -1;

protected:
    void OnInputParamsChanged(const Containers::IConstValueVector<double>& values) override
    {
        m_gain = values.GetAt(0);
        Log("params " + Number(values.GetAt(0)));
    }
    void SkipSamples(int count) override { Log("skip " + std::to_string(count)); }
    void OnPrepare(const CFilterSetup& setup, bool changed) override
    {
        m_lastChanged = changed;
        CBaseCoreDSPFilter::OnPrepare(setup, changed);
    }
    void Initialize() override { Log("initialize"); }
    void OnReset() override { Log("reset"); }
    void PrepareBlock(const IConstAudioStreams& inputs, IAudioStreams&, int count,
                      const IConstFilterPropertiesVariations*) override
    {
        m_lastBlockInputs = inputs.GetCount();
        Log("prep " + std::to_string(count));
    }
    void ProcessBlock(const CProcessBlock& block) override
    {
        Log("block " + std::to_string(block.sampleCount));
        if (block.inputs && block.outputs)
            CopyStreams(*block.inputs, *block.outputs, block.sampleCount);
    }
    bool KeepsProcessingOnSilence() const override { return m_keepsProcessing; }
    bool AcceptsMIDIInput() const override { return m_acceptsMIDI; }

private:
    // Logging must not allocate inside an allocation guard: strings short enough for the small
    // buffer, vector reserved.
    void Log(std::string entry) { m_log.push_back(std::move(entry)); }
    static std::string Number(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    CProcessInfo m_processInfo;
    bool m_keepsProcessing = false;
    bool m_acceptsMIDI = false;
};

} // namespace Orlo::Audio::DSP::TestFilters
