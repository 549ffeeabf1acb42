#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/dsp/audio_stream.h"
#include "audio/dsp/filter_variations.h"
#include "audio/dsp/lfo.h"
#include "audio/dsp/transport_info.h"
#include "products/wah/wah_math.h"
#include "products/wah/wah_parameters.h"

// The wah's sound: parameter conversion and ramps, the swept peaking filter, the envelope
// follower, the two-oscillator LFO with tempo sync, and the block driver between float streams
// and the double frame. Owned by the wah filter; everything but construction, Initialize and
// the descriptions runs on the audio thread and allocates nothing.
namespace Orlo::Audio::DSP::Filters {

// Oscillator cycles per quarter note for each "Sync Rate", with a guard entry for interpolation.
extern const double kSyncCyclesPerQuarterNote[kWahSyncRateCount + 1];

constexpr int kWahTableSize = 4096;

// The peaking biquad swept geometrically between its Lo and Hi settings.
struct CWahFilterStage
{
    // Coefficients; the feedback ones are added.
    double b0 = 0, b1 = 0, b2 = 0, f1 = 0, f2 = 0;
    double gain = 1;
    double gainLo = 1, gainHi = 1;
    double freqLo = 0.1, freqHi = 0.5;
    double halfBwLo = 0.1, halfBwHi = 0.5;
    double peakLo = 1, peakHi = 1;

    void SetPosition(double position);
    void ComputeCoefficients(double omega, double halfBandwidth, double peak);
};

struct CWahChannelState
{
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// Two wavetable oscillators with one increment, blended by the swing mix.
class CDualLFO
{
public:
    CDualLFO();
    // Fills both tables; when processing is set up.
    void FillTables();
    // The mixed value for this sample, x samples of correction ahead; advances both phases.
    float Tick(double x);
    // The mixed value t samples after the start of the first oscillator's cycle.
    float ValueAt(double t) const;
    void ResetPhases();
    void Advance(int count);
    void WrapPhases();

    Algorithm::CLFO m_lfo1;
    Algorithm::CLFO m_lfo2;
    float m_mix = 0.0f;
    // Each table followed by its first kWahWaveGuard entries again, for the block reads.
    std::array<float, kWahTableSize + kWahWaveGuard> m_extended1{}, m_extended2{};

private:
    void CopyTables();
};

// Locks the oscillator's phase to the host's musical position.
struct CTempoSync
{
    double targetOffset = 0; // samples
    double appliedOffset = 0;
    double smoothing = 0;
    double quarterNotesPerSecond = 0;

    // At the start of a block: true when the host tempo changed.
    bool Update(double sampleRate, double timeInCycle, const ITransportInfo* transport,
                double cyclesPerQuarterNote);

private:
    bool Follow(double sampleRate, double timeInCycle, const ITransportInfo& transport,
                double cyclesPerQuarterNote);
};

class CWahEngine
{
public:
    explicit CWahEngine(int channels);
    // The state a clone starts from: filter, streams and settings copied; envelope, oscillators
    // and tempo sync fresh, parameter sets empty until the next parameter update.
    CWahEngine(const CWahEngine& other);
    CWahEngine& operator=(const CWahEngine&) = delete;

    // When processing is set up: sample rate and connected channel counts.
    void Initialize(double sampleRate, int inputs, int outputs);
    // Audio thread.
    void Reset();
    void SkipSamples(int count);
    void OnInputParamsChanged(const Containers::IConstValueVector<double>& values);
    // Nothing moves and no output is touched when the streams do not cover the channels and the
    // block's length.
    void ProcessBlock(const IConstAudioStreams* inputs, IAudioStreams* outputs, int sampleCount,
                      const IConstFilterPropertiesVariations* variations, const ITransportInfo* transport);

    // The effective pedal position now, 0 to 1, without changing any state.
    double GetCurrentPosition() const;
    // Samples the output needs to die out after the input stops.
    // Asked after every block: kept until a setting moves.
    int GetTailSize() const { return m_ringValid ? m_tail : ComputeTailSize(); }

    bool IsAutoMode() const { return m_autoMode; }
    double GetSampleRate() const { return m_sampleRate; }
    double GetInvSampleRate() const { return m_invSampleRate; }
    const CWahFilterStage& GetStage() const { return m_stage; }
    int GetProcessedChannels() const { return static_cast<int>(m_states.size()); }
    // True once after every settings update; for the response curves.
    bool TakeSettingsChanged()
    {
        const bool changed = m_settingsChanged;
        m_settingsChanged = false;
        return changed;
    }
    bool HasSettingsChanged() const { return m_settingsChanged; }
    // Internal value of set 0.
    double GetValue(int index) const { return m_sets[0][index]; }

private:
    using ParamSet = std::array<double, kWahParamCount>;

    struct Cursor
    {
        const float* read = nullptr;
        float* write = nullptr;
        int stride = 0;
    };

    // Bits of settings, one per parameter index.
    using Mask = uint32_t;
    static constexpr Mask kAllSettings = (Mask(1) << kWahParamCount) - 1;
    static constexpr Mask kBandwidths = Mask(1) << kWahLoBW | Mask(1) << kWahHiBW;
    static constexpr Mask kFrequencies = Mask(1) << kWahLoFreq | Mask(1) << kWahHiFreq;
    // Converts the values of the settings in mask (kWahParamCount values).
    void ReadParamSet(const double* values, int set, Mask mask);
    // An increment set: the still increments (1 or 0) where values holds 0, the others converted.
    void ReadIncrements(const double* values, int set);
    void OnInputParamsChanged(const double* values);
    void AddParamIncrements(int set);
    void ApplyValues(const IConstFilterProperties& values);
    // The last increment of each gain in decibels and its factor: a ramp of steady slope (the
    // slope limit, a straight stretch of automation) converts its increments once.
    ParamSet m_decibelIncrements{};
    ParamSet m_incrementFactors{};
    // ln of each kept factor, for the chunked ramps.
    ParamSet m_factorLogs{};
    // Gains whose kept factor is not computed yet (the chunked ramps work from the logarithm), and
    // those of them that set 1 holds as NaN in this block.
    Mask m_pendingFactors = 0;
    Mask m_unresolvedFactors = 0;
    // Set 1's factors as the plain loop computes them; before the per-frame loop runs.
    void ResolveFactors();
    // What depends on the settings in changed follows set 0.
    void UpdateFilterSettings(Mask changed = kAllSettings);
    void ComputeEnvelopeCoefficients(double attack, int hold, double release);
    void UpdateOscillators();
    bool PrepareStreams(const IConstAudioStreams* inputs, IAudioStreams* outputs, int sampleCount,
                        const IConstFilterPropertiesVariations* variations);
    // The modulation amount of the active source for this frame, advancing it.
    double RunModulation(double detector);
    // One step of the envelope follower with the detector's magnitude e; returns the level.
    double StepEnvelope(double e);
    double ApplyPositionLaw(double amount) const;
    double GetModulationNow() const;

    // Hosts and other plug-ins hand out NaN and infinity now and then, and a filter whose state
    // holds one gives NaN for ever. Once per block (the per-sample loops stay as they are): a
    // channel holding a non-finite value starts again from silence, and the envelope from rest,
    // so one bad sample costs at most the block it came in.
    void ClearNonFiniteState();
    // Checked after each chunk (the per-sample loops stay as they are): a channel whose state is
    // not finite or far beyond any signal the settings can make from a sane input (the fastest
    // sweeps of a narrow, high peak pump the resonance up without bound) starts again from
    // silence, and its outputs of frames [start, start + count) are written as 0. The host never
    // gets NaN or infinity, and a bad sample costs at most its chunk.
    void SilenceUnsoundChannels(int start, int count);
    // The rare part, out of the block's code.
    [[gnu::noinline]] void SilenceUnsoundChannelsNow(int start, int count);
    // One frame, exactly as the sound is defined: used while parameters ramp.
    void ProcessFrame(double* frame);
    void ProcessRampedSamples(int sampleCount);
    // Blocks with steady parameters: modulation, coefficients and filter in passes.
    void ProcessSteadySamples(int sampleCount);
    void ProcessManualStereo(int sampleCount);
    // Positions of a chunk of n frames from the active modulation source, about the pedal
    // position p0.
    void ModulateChunk(int n, double p0);
    // The chunk's frames, processed channels with the input gain applied.
    // gains: the input gain of each frame, else the set's.
    void ReadFrames(int start, int count, const double* gains = nullptr);
    void FlushStates();
    void WriteFrames(int start, int count);

    double m_sampleRate = 0;
    double m_invSampleRate = 0;
    bool m_autoMode = false;
    bool m_oscillatorMode = false;
    bool m_settingsChanged = false;
    bool m_hasParams = false;
    ParamSet m_sets[3] = {};
    // The values set 0 was last read from: a block's start values are the last block's end values,
    // converted once. Cleared whenever a ramp moves set 0 away from them.
    ParamSet m_readValues = {};
    bool m_readValuesValid = false;
    // Settings a ramp moved away from their read values.
    Mask m_rampedSettings = 0;
    int m_rampSets = 0;

    CWahFilterStage m_stage;
    std::vector<CWahChannelState> m_states;

    // Envelope follower.
    double m_releaseCoeff = 0, m_attackCoeff = 0;
    int m_holdLength = 0, m_releaseLength = 0;
    int m_holdCounter = 0;
    double m_level = 0;

    CDualLFO m_lfo;
    CTempoSync m_sync;

    // Block driver.
    std::vector<double> m_frame;
    std::vector<Cursor> m_inputCursors;
    std::vector<Cursor> m_outputCursors;
    int m_updateMask = 0;

    // Scratch of the steady path, channel-major: kChunk frames per channel.
    static constexpr int kChunk = 128;
    std::vector<double> m_chunk;
    std::array<double, kChunk> m_positions{};
    std::array<double, kChunk> m_b0{}, m_b1{}, m_b2{}, m_f1{}, m_f2{}, m_gain{};
    // (1 - smoothing)^i: the sync correction's glide in closed form, free of a per-sample chain.
    std::array<double, kChunk + 1> m_glide{};
    // The sweep's constants, kept while the settings stay. The ramps pass the pairs of ends they
    // move, whose logarithms they take frame by frame: the sweep is made without them (0), and
    // made again for a caller that needs them.
    const CWahSweep& GetSweep(Mask rampedEnds = 0);
    CWahSweep m_sweep{};
    bool m_sweepValid = false;
    Mask m_sweepWithout = 0;
    // The envelope's 1 / ln(1 + curve), kept while the sensitivity stays.
    double GetEnvelopeScale();
    double m_envelopeScale = 0;
    bool m_envelopeScaleValid = false;
    // The stage's gains and peaks are the powers of the decibels read last (no ramp moved them
    // since), so the logarithms of their ratios are the decibels' differences times a constant.
    bool m_stageFromReads = false;
    // A block whose only ramp is the pedal's (manual mode): its position's step per frame, 0
    // otherwise. Such a block takes the swept path with a linear run of positions.
    double m_positionStep = 0;
    bool IsPositionRampOnly() const;
    // The settings the block's increment lists move.
    Mask GetRampedSettings() const;
    // One increment list (in the LFO mode, with the oscillator's settings still): the ramps run as
    // the per-frame loop accumulates them, frame values into columns, then the modulation of the
    // automatic modes and the coefficients of a chunk in vector passes.
    bool CanRampInChunks() const;
    void ProcessRampedChunks(int sampleCount);
    // The automatic modes' positions of a chunk about each frame's pedal position (m_positions
    // holds the frames' positions and takes the swept ones).
    void ModulateRampedChunk(int n);
    // The chunk's filter over the coefficient columns (outGains: each frame's out gain, else
    // outGain); last gets the last frame's coefficients (b0, b1, b2, f1, f2, filter gain).
    void FilterColumns(int n, double outGain, const double* outGains, double* last);
    // The stage takes a chunk's last coefficients.
    void KeepCoefficients(const double* last);
    // Frame values of the ramped settings for the n frames from frame start of the block, advancing
    // set 0 by n increments: the gains and positions in columns, the sweep's ends in closed form.
    void RampChunk(int start, int n, const CWahSweep& sweep, CWahSweepEnds& ends);
    std::array<double, kChunk> m_inGains{}, m_outGains{}, m_bases{};
    // The gains' factors per frame for the block's chunks; those made from a pending factor's
    // logarithm are kept while the increment stays.
    ParamSet m_chunkRatios{};
    Mask m_keptChunkRatios = 0;
    // Position and settings for which the steady coefficients are current.
    double m_steadyPosition = -1;
    bool m_steadyValid = false;
    // Ring length of the filter for the current settings, computed when the tail is asked for:
    // at the sweep's ends (kept while they stay) and, unless the ends bound every position
    // (m_endsBound), at the pedal position.
    mutable int64_t m_ring = 0;
    mutable bool m_ringValid = false;
    // The tail those settings give, kept with the ring.
    mutable int m_tail = 0;
    mutable int64_t m_endsRing = 0;
    mutable bool m_endsRingValid = false;
    mutable bool m_endsBound = false;
    int ComputeTailSize() const;
};

} // namespace Orlo::Audio::DSP::Filters
