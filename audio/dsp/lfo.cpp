/*
 * Stores one waveform cycle in a table and moves a phase through it by the increment its owner
 * sets. Advance and WrapPhase bring the phase back within one table length, while ResetPhase
 * leaves it unwrapped until one of them runs.
 */
#include "audio/dsp/lfo.h"

#include <cmath>

namespace Orlo::Audio::DSP::Algorithm {

CLFO::CLFO(int tableSize) : m_table(tableSize) {}

CLFO::~CLFO() = default;

void CLFO::SetWaveform(double (*waveform)(double))
{
    float* samples = m_table.GetSamples();
    if (!samples || !waveform)
        return;
    const int size = m_table.GetSize();
    // Dividing by size keeps the argument below 1, so the cycle's start is not stored twice.
    for (int i = 0; i < size; ++i)
        samples[i] = static_cast<float>(waveform(static_cast<double>(i) / size));
}

double CLFO::WrapPhase()
{
    // Without a table fmod would turn the phase into NaN.
    if (m_table.GetSize() == 0)
        return m_phase;
    m_phase = std::fmod(m_phase, static_cast<double>(m_table.GetSize()));
    return m_phase;
}

// With 8 points, increment 0.5 and phase 7, ten samples reach 12, which wraps to 4.
double CLFO::Advance(int count)
{
    if (m_table.GetSize() == 0)
        return m_phase;
    m_phase = std::fmod(count * m_increment + m_phase, static_cast<double>(m_table.GetSize()));
    return m_phase;
}

double CLFO::ResetPhase(int64_t position)
{
    m_phase = static_cast<double>(position) * m_increment;
    return m_phase;
}

double CLFO::GetTimeInCycle(double samplesAhead) const
{
    if (!(m_increment > 0.0) || m_table.GetSize() == 0)
        return 0.0;
    const double size = static_cast<double>(m_table.GetSize());
    const double position = m_increment * samplesAhead + m_phase;
    // The phase is kept inside the table, so the remainder is usually the position itself.
    return (position >= 0 && position < size ? position : std::fmod(position, size)) / m_increment;
}

} // namespace Orlo::Audio::DSP::Algorithm
