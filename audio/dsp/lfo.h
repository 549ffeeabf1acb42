#pragma once

#include <cstdint>

#include "core/circular_buffer.h"

namespace Orlo::Audio::DSP::Algorithm {

// State of a wavetable low-frequency oscillator: one cycle of a waveform in a power-of-two table,
// a phase counted in table points and a per-sample increment. The owner fills the table, moves
// the phase and reads the table (with the mask, so positions need no wrapping). Audio thread,
// except for construction and SetWaveform, which run when processing is set up.
class CLFO
{
public:
    // The table holds the requested size rounded up to a power of two (1 gives 2, 0 nothing).
    explicit CLFO(int tableSize);
    CLFO(const CLFO&) = delete;
    CLFO& operator=(const CLFO&) = delete;
    virtual ~CLFO();

    // table[i] = waveform(i / N) as float. Nothing without a table or a function.
    void SetWaveform(double (*waveform)(double));
    // phase = fmod(phase, N), so a negative phase stays negative.
    double WrapPhase();
    // phase = fmod(count * increment + phase, N).
    double Advance(int count);
    // phase = position * increment, not wrapped.
    double ResetPhase(int64_t position);
    // Samples elapsed since the start of the table cycle, x samples from now; 0 when the
    // increment is not positive.
    double GetTimeInCycle(double samplesAhead) const;

    int GetTableSize() const { return m_table.GetSize(); }
    int GetMask() const { return m_table.GetMask(); }
    const float* GetTable() const { return m_table.GetSamples(); }

    double m_increment = 0.0; // table points per sample
    double m_offset = 0.0;    // table points the owner adds when reading
    double m_phase = 0.0;     // table points

private:
    CCircularAudioBuffer m_table;
};

} // namespace Orlo::Audio::DSP::Algorithm
