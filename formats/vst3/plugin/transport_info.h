#pragma once

#include "audio/dsp/transport_info.h"
#include "formats/vst3/process_data.h"

namespace OrloExt::VST3Plugin {

// The host's transport of one block as the filters read it: each query reads the process context
// at the moment of the call and answers 0 (or false) where the host marks the value invalid or
// gave no context. Lives on the audio thread's stack for one process call.
class CVST3TransportInfo final : public Orlo::Audio::DSP::ITransportInfo
{
public:
    explicit CVST3TransportInfo(const Orlo::VST3::ProcessContext* context) : m_context(context) {}

    double GetTempo() const override;
    int GetTimeSigNumerator() const override;
    int GetTimeSigDenominator() const override;
    bool IsPlaying() const override;
    bool IsCycleActive() const override;
    bool IsRecording() const override;
    int64_t GetPositionInSamples() const override;
    double GetPositionInSeconds() const override;
    double GetPositionInQuarterNotes() const override;
    double GetBarStartInQuarterNotes() const override;
    double GetCycleStartInQuarterNotes() const override;
    double GetCycleEndInQuarterNotes() const override;
    int GetSMPTEFrameRate() const override;
    double GetSMPTEOffsetFrames() const override;

private:
    bool Has(Orlo::VST3::uint32 flag) const { return m_context && (m_context->state & flag) != 0; }

    const Orlo::VST3::ProcessContext* m_context;
};

} // namespace OrloExt::VST3Plugin
