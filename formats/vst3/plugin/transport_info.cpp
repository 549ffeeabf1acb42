#include "formats/vst3/plugin/transport_info.h"

#include <cmath>

namespace OrloExt::VST3Plugin {

using Orlo::VST3::ProcessContext;

namespace {

// Beyond any host's tempo range: a larger one only overflows the filters' sums.
constexpr double kMaxTempo = 10000.0;

// A value the host gave as NaN or infinite reads as not given (it would turn the oscillators'
// phases and all later output into NaN).
double Finite(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

double CVST3TransportInfo::GetTempo() const
{
    // A tempo that is no positive number up to kMaxTempo reads as not given.
    const double tempo = Has(ProcessContext::kTempoValid) ? m_context->tempo : 0.0;
    return tempo > 0.0 && tempo <= kMaxTempo ? tempo : 0.0;
}

int CVST3TransportInfo::GetTimeSigNumerator() const
{
    return Has(ProcessContext::kTimeSigValid) ? m_context->timeSigNumerator : 0;
}

int CVST3TransportInfo::GetTimeSigDenominator() const
{
    return Has(ProcessContext::kTimeSigValid) ? m_context->timeSigDenominator : 0;
}

bool CVST3TransportInfo::IsPlaying() const
{
    return Has(ProcessContext::kPlaying);
}

bool CVST3TransportInfo::IsCycleActive() const
{
    return Has(ProcessContext::kCycleActive);
}

bool CVST3TransportInfo::IsRecording() const
{
    return Has(ProcessContext::kRecording);
}

int64_t CVST3TransportInfo::GetPositionInSamples() const
{
    return m_context ? m_context->projectTimeSamples : 0;
}

double CVST3TransportInfo::GetPositionInSeconds() const
{
    if (!m_context || m_context->sampleRate == 0.0)
        return 0.0;
    return Finite(double(m_context->projectTimeSamples) / m_context->sampleRate);
}

double CVST3TransportInfo::GetPositionInQuarterNotes() const
{
    return Has(ProcessContext::kProjectTimeMusicValid) ? Finite(m_context->projectTimeMusic) : 0.0;
}

double CVST3TransportInfo::GetBarStartInQuarterNotes() const
{
    return Has(ProcessContext::kBarPositionValid) ? Finite(m_context->barPositionMusic) : 0.0;
}

double CVST3TransportInfo::GetCycleStartInQuarterNotes() const
{
    return Has(ProcessContext::kCycleValid) ? Finite(m_context->cycleStartMusic) : 0.0;
}

double CVST3TransportInfo::GetCycleEndInQuarterNotes() const
{
    return Has(ProcessContext::kCycleValid) ? Finite(m_context->cycleEndMusic) : 0.0;
}

int CVST3TransportInfo::GetSMPTEFrameRate() const
{
    if (!Has(ProcessContext::kSmpteValid))
        return 0;
    switch (m_context->frameRate.framesPerSecond) {
    case 24: return 1;
    case 25: return 2;
    case 30: return (m_context->frameRate.flags & Orlo::VST3::FrameRate::kDropRate) ? 6 : 5;
    case 60: return 10;
    default: return 0;
    }
}

double CVST3TransportInfo::GetSMPTEOffsetFrames() const
{
    // Subframes are 1/80 of a frame.
    return Has(ProcessContext::kSmpteValid) ? m_context->smpteOffsetSubframes * 0.0125 : 0.0;
}

} // namespace OrloExt::VST3Plugin
