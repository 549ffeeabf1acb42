/*
 * Turns the sample rate and refresh rate into a period in samples and counts processed samples
 * against it. Either setter recomputes the period, but only SetSampleRate also touches the count.
 */
#include "audio/dsp/output_data_sync.h"

#include <limits>

namespace Orlo::Audio::DSP {

void COutputDataSync::ComputePeriod()
{
    if (m_refreshRate == 0.0) {
        m_period = 0;
        return;
    }
    // For example, 48000 samples per second at 30 updates per second give a period of 1600.
    const double period = m_sampleRate / m_refreshRate;
    // Truncated; a rate that gives no representable period makes every check due or none.
    if (!(period > 0.0))
        m_period = 0;
    else if (period >= double(std::numeric_limits<int>::max()))
        m_period = std::numeric_limits<int>::max();
    else
        m_period = int(period);
}

void COutputDataSync::SetSampleRate(double sampleRate)
{
    m_sampleRate = sampleRate;
    ComputePeriod();
    m_elapsed = m_period;
}

void COutputDataSync::SetRefreshRate(double rate)
{
    m_refreshRate = rate;
    ComputePeriod();
}

void COutputDataSync::Advance(int samples)
{
    // The limit is tested by subtraction, because adding first could overflow int.
    if (samples > 0)
        m_elapsed = m_elapsed > std::numeric_limits<int>::max() - samples ? std::numeric_limits<int>::max()
                                                                           : m_elapsed + samples;
}

} // namespace Orlo::Audio::DSP
