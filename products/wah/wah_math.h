#pragma once

#include <bit>
#include <cstdint>

// Block forms of the wah's per-sample mathematics, for blocks whose pedal trajectory is known
// before the filter runs. They agree with the scalar library functions to a few units in the last
// place, which is far inside what the filter's output can show. Audio thread.
namespace Orlo::Audio::DSP::Filters {

// The sweep of the peaking filter: each setting is lo * exp(position * logRatio), logRatio being
// ln(hi / lo).
struct CWahSweep
{
    double gainLo, gainLogRatio;
    double peakLo, peakLogRatio;
    double halfBwLo, halfBwLogRatio;
    double freqLo, freqLogRatio;
};

// Coefficients and filter gain for count positions (a multiple of 8 is fastest).
void ComputeSweptCoefficients(const CWahSweep& sweep, const double* positions, int count, double* b0,
                              double* b1, double* b2, double* f1, double* f2, double* gain);

// The ends of a sweep that move within a chunk, frame i counted from the chunk's first frame. A
// gain or peak pair moves geometrically: lo ratio^i, with ln(hi / lo) = logRatio + i logRatioStep
// (logLoRatio is ln ratio). A half-bandwidth or frequency pair moves linearly: lo + i loStep and
// hi + i hiStep, each at most limit. A pair that is not moving takes the sweep's constants.
struct CWahGeometricEnds
{
    bool moving;
    double lo, logLoRatio, logRatio, logRatioStep;
};

struct CWahLinearEnds
{
    bool moving;
    double lo, loStep, hi, hiStep, limit;
};

struct CWahSweepEnds
{
    CWahGeometricEnds gain, peak;
    CWahLinearEnds halfBw, freq;
};

// ComputeSweptCoefficients with the moving ends: each moving setting is lo * exp(position *
// ln(hi / lo)) of its frame's ends, the others come from sweep. The positions and the outputs hold
// count rounded up to a multiple of eight entries.
void ComputeRampedCoefficients(const CWahSweep& sweep, const CWahSweepEnds& ends, const double* positions,
                               int count, double* b0, double* b1, double* b2, double* f1, double* f2,
                               double* gain);

// The recursion state of two channels (left, right).
struct CWahStereoSection
{
    double x1[2], x2[2], y1[2], y2[2];
};

// The coefficients of count positions and the stereo recursion over them in one pass, in place
// over left and right: y = ((b0 x + b1 x1) + (b2 x2 + f2 y2)) + f1 y1, written out as
// (gain * outGain) * y. The coefficients of the last frame go to last (b0, b1, b2, f1, f2, gain).
// The vector mathematics of frames further on runs beside the recursion, which waits on itself.
void SweepAndFilterStereo(const CWahSweep& sweep, const double* positions, int count, double outGain, double* left,
                          double* right, CWahStereoSection& state, double* last);

// SweepAndFilterStereo over the positions p0 + i step, the settings of each frame taken from the
// previous group's by kept ratios instead of exponentials of the positions: the same but for
// rounding (some units in the last place).
void SweepRunAndFilterStereo(const CWahSweep& sweep, double p0, double step, int count, double outGain,
                             double* left, double* right, CWahStereoSection& state, double* last);

// ComputeRampedCoefficients and the stereo recursion in one pass, as SweepAndFilterStereo does it,
// with frame i's out gain from outGains: the output is (gain * outGains[i]) * y. The positions and
// outGains hold count entries rounded up to a multiple of eight.
void RampAndFilterStereo(const CWahSweep& sweep, const CWahSweepEnds& ends, const double* positions,
                         const double* outGains, int count, double* left, double* right,
                         CWahStereoSection& state, double* last);

// Entries a wave's table repeats past its end for the block reads.
constexpr int kWahWaveGuard = 16;

// One wave of the LFO over a block: sample i reads the table at (phase + i increment) + offset +
// increment * correction[i], interpolated linearly in float. extended is the table (mask + 1
// entries) followed by its first kWahWaveGuard entries again.
struct CWahWave
{
    const float* table;
    const float* extended;
    int mask;
    double phase, offset, increment;
};

// The pedal positions of the LFO: amount u = (v + 1) depth / 4 with v the swing mix of the two
// waves, (1 - |mix|) v1 - mix v2 in float (v1 alone when mix is 0), limited to [-1, 1]; position
// p0 + (1 - p0) u for a positive depth, else p0 (1 + u).
void ComputeLFOPositions(const CWahWave& wave1, const CWahWave& wave2, float mix, double depth, double p0,
                         const double* corrections, double* positions, int count);

// The pedal positions of envelope levels, in place: amount u = depth * ln(1 + curve * level) /
// ln(1 + curve), limited to [-1, 1]; position p0 + (1 - p0) u for a positive depth, else p0 (1 + u).
// scale is 1 / ln(1 + curve), kept by the caller while the settings stay.
void ComputeEnvelopePositions(double depth, double curve, double scale, double p0, double* levels, int count);

// The envelope mode over a chunk of two channels, in place as SweepAndFilterStereo: the envelope
// follower without hold, frame i's detector e = |(left[i] + right[i]) / 2| and the level becoming
// level attack + e (1 - attack) when e is above it, else level release + e (1 - release) (level is
// the follower's state, unflushed); the pedal positions of the levels as ComputeEnvelopePositions
// makes them (positions is scratch of count entries); then the filter.
struct CWahFollower
{
    double attack, release;
};

void FilterStereoEnvelope(const CWahSweep& sweep, const CWahFollower& follower, double& level, double depth,
                          double curve, double scale, double p0, double* positions, int count, double outGain,
                          double* left, double* right, CWahStereoSection& state, double* last);

// out[i] = in[i] * gain, the floats of a contiguous stream taken to double.
void ReadSamples(const float* in, double gain, double* out, int count);

// out[i] = in[i] * gains[i], each frame with its own gain.
void ReadSamples(const float* in, const double* gains, double* out, int count);

// The largest magnitude handed to the host, 40 dB above the loudest output the settings make of
// a full-scale input (+20 in, +40 peak, +40 gain, +20 out): a larger sample is no sound (a host's
// sample near float's largest value, rounded to infinity on the way out) and is written as 0.
constexpr double kWahOutputLimit = 1e8;
static_assert(static_cast<float>(kWahOutputLimit) == kWahOutputLimit, "the limit is a float");

// The magnitudes kept, as the bits of a float without its sign: from the smallest normal float's
// up to the limit's. NaN and infinity lie above, zero and subnormals below.
constexpr int32_t kWahOutputLeastBits = 0x00800000;
constexpr int32_t kWahOutputAboveBits = std::bit_cast<int32_t>(static_cast<float>(kWahOutputLimit)) + 1;

// out[i] = in[i] rounded to float; a subnormal result, NaN and a result beyond kWahOutputLimit
// are written as 0.
void WriteSamples(const double* in, float* out, int count);

// The mask of the float bits given, all ones for a magnitude kept: the sign of
// (a - above) & ~(a - least) spread over the word. Neither compares nor branches, so that the loops
// around it stay free of branches and vectorized (GCC 12 builds the mask of a vector compare lane by
// lane in general registers where the vector is wider than the target's registers).
template <class Int>
[[gnu::always_inline]] inline Int OutputMask(Int bits)
{
    const Int a = bits & 0x7FFFFFFF;
    return ((a - kWahOutputAboveBits) & ~(a - kWahOutputLeastBits)) >> 31;
}

// One sample as WriteSamples writes it.
inline float ToOutputSample(double x)
{
    const int32_t bits = std::bit_cast<int32_t>(static_cast<float>(x));
    return std::bit_cast<float>(bits & OutputMask(bits));
}

} // namespace Orlo::Audio::DSP::Filters
