#include "products/wah/wah_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

// The vector helpers below are always inlined into each target's clone of the block functions,
// so no 32-byte vector ever crosses a call whose two sides were compiled for different targets.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Orlo::Audio::DSP::Filters {

namespace {

// Eight doubles: one register with AVX-512, two with AVX2, four otherwise. The same IEEE operations
// run either way, so every machine gets the same results.
typedef double V4 __attribute__((vector_size(64)));
typedef uint64_t I4 __attribute__((vector_size(64)));
typedef int64_t S4 __attribute__((vector_size(64)));

constexpr int kLanes = 8;
constexpr double kShifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

[[gnu::always_inline]] inline V4 Splat(double x)
{
    return V4{x, x, x, x, x, x, x, x};
}

[[gnu::always_inline]] inline I4 ISplat(uint64_t x)
{
    return I4{x, x, x, x, x, x, x, x};
}

[[gnu::always_inline]] inline V4 Load(const double* p)
{
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void Store(double* p, V4 v)
{
    std::memcpy(p, &v, sizeof v);
}

// Vector casts between types of one size reinterpret the bits.
[[gnu::always_inline]] inline I4 Bits(V4 v)
{
    return (I4)v;
}

[[gnu::always_inline]] inline V4 FromBits(I4 i)
{
    return (V4)i;
}

// Exact conversion of integers of moderate size (|e| < 2^51) to double: the shifter's low bits
// hold e. Needs no 64-bit integer conversion instruction, which not every target has.
[[gnu::always_inline]] inline V4 ToDouble(S4 e)
{
    return FromBits((I4)e + Bits(Splat(kShifter))) - Splat(kShifter);
}

// The lanes of an eight-entry table picked by indices in 0..7. clang has no variable-mask
// shuffle, so it reads each lane; both give the same values.
[[gnu::always_inline]] inline V4 Lookup(V4 table, S4 index)
{
#if defined(__clang__)
    V4 picked;
    for (int i = 0; i < kLanes; ++i)
        picked[i] = table[index[i]];
    return picked;
#else
    return __builtin_shuffle(table, index);
#endif
}

// e^x for |x| below about 700.
[[gnu::always_inline]] inline V4 Exp(V4 x)
{
    // x = (8 e + j) ln2 / 8 + r with |r| <= ln2 / 16: e^x = 2^e 2^(j/8) e^r, the eighth powers of
    // two from a register table, e^r by its Taylor series to r^8 (the next term is below 2^-58 of
    // the sum), grouped as Estrin's scheme so that the terms are formed side by side.
    const V4 table = {1.0,
                      1.0905077326652577,
                      1.1892071150027210,
                      1.2968395546510096,
                      1.4142135623730951,
                      1.5422108254079407,
                      1.6817928305074290,
                      1.8340080864093424};
    const V4 shifted = x * Splat(11.541560327111707) + Splat(kShifter);
    const V4 k = shifted - Splat(kShifter);
    const I4 ki = Bits(shifted) - Bits(Splat(kShifter));
    V4 r = x - k * Splat(6.93147180369123816490e-01 / 8);
    r = r - k * Splat(1.90821492927058770002e-10 / 8);
    const V4 r2 = r * r;
    const V4 r4 = r2 * r2;
    const V4 q01 = Splat(1.0) + r;
    const V4 q23 = Splat(0.5) + r * Splat(1.0 / 6.0);
    const V4 q45 = Splat(1.0 / 24.0) + r * Splat(1.0 / 120.0);
    const V4 q67 = Splat(1.0 / 720.0) + r * Splat(1.0 / 5040.0);
    const V4 high = (q45 + r2 * q67) + r4 * Splat(1.0 / 40320.0);
    const V4 p = (q01 + r2 * q23) + r4 * high;
    const S4 e = ((S4)ki) >> 3;
    const V4 fraction = Lookup(table, (S4)(ki & ISplat(7)));
    // 2^e enters the table value's exponent field: fraction 2^e is exact, so this is
    // p fraction 2^e without the multiply.
    return p * FromBits(Bits(fraction) + ((I4)e << 52));
}

// ln x for positive normal x: x = 2^e m with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) with
// s = (m - 1) / (m + 1), |s| <= 0.172: the series to s^19 (the next term is below 2^-60 of the
// sum), in Estrin's grouping.
[[gnu::always_inline]] inline V4 Log(V4 x)
{
    const I4 bits = Bits(x);
    // Shift the mantissa's range so that it is centred on 1.
    const I4 adjusted = bits - Bits(Splat(0.70710678118654752440));
    const S4 e = ((S4)adjusted) >> 52;
    const V4 m = FromBits(bits - ((I4)e << 52));
    const V4 ed = ToDouble(e);
    const V4 s = (m - Splat(1.0)) / (m + Splat(1.0));
    const V4 z = s * s;
    const V4 z2 = z * z;
    const V4 z4 = z2 * z2;
    const V4 z8 = z4 * z4;
    const V4 q01 = Splat(1.0 / 3.0) + z * Splat(1.0 / 5.0);
    const V4 q23 = Splat(1.0 / 7.0) + z * Splat(1.0 / 9.0);
    const V4 q45 = Splat(1.0 / 11.0) + z * Splat(1.0 / 13.0);
    const V4 q67 = Splat(1.0 / 15.0) + z * Splat(1.0 / 17.0);
    const V4 p = ((q01 + z2 * q23) + z4 * (q45 + z2 * q67)) + z8 * Splat(1.0 / 19.0);
    const V4 lnm = Splat(2.0) * s + Splat(2.0) * s * z * p;
    return ed * Splat(6.93147180369123816490e-01) + (lnm + ed * Splat(1.90821492927058770002e-10));
}

// sin and cos of x for x of moderate size (the filter's 0 to pi): x = k pi/2 + r, |r| <= pi/4.
[[gnu::always_inline]] inline void SinCos(V4 x, V4& sine, V4& cosine)
{
    const V4 shifted = x * Splat(6.36619772367581382433e-01) + Splat(kShifter);
    const V4 k = shifted - Splat(kShifter);
    const I4 ki = Bits(shifted) - Bits(Splat(kShifter));
    V4 r = x - k * Splat(1.57079632673412561417e+00);
    r = r - k * Splat(6.07710050650619224932e-11);
    // sin r to r^17 and cos r to r^16 (the next terms are below 2^-55 of the results), in
    // Estrin's grouping.
    const V4 z = r * r;
    const V4 z2 = z * z;
    const V4 z4 = z2 * z2;
    const V4 s01 = Splat(-1.0 / 6.0) + z * Splat(1.0 / 120.0);
    const V4 s23 = Splat(-1.0 / 5040.0) + z * Splat(1.0 / 362880.0);
    const V4 s45 = Splat(-1.0 / 39916800.0) + z * Splat(1.0 / 6227020800.0);
    const V4 s67 = Splat(-1.0 / 1307674368000.0) + z * Splat(1.0 / 355687428096000.0);
    const V4 sp = (s01 + z2 * s23) + z4 * (s45 + z2 * s67);
    const V4 s = r + r * z * sp;
    const V4 c01 = Splat(0.5) + z * Splat(-1.0 / 24.0);
    const V4 c23 = Splat(1.0 / 720.0) + z * Splat(-1.0 / 40320.0);
    const V4 c45 = Splat(1.0 / 3628800.0) + z * Splat(-1.0 / 479001600.0);
    const V4 c67 = Splat(1.0 / 87178291200.0) + z * Splat(-1.0 / 20922789888000.0);
    const V4 cp = (c01 + z2 * c23) + z4 * (c45 + z2 * c67);
    const V4 c = Splat(1.0) - z * cp;
    // Quadrant k: odd quadrants swap sine and cosine, the signs follow k and k + 1.
    const I4 one = ISplat(1);
    const I4 swap = ISplat(0) - (ki & one);
    const I4 sb = Bits(s), cb = Bits(c);
    const I4 sinBits = (cb & swap) | (sb & ~swap);
    const I4 cosBits = (sb & swap) | (cb & ~swap);
    sine = FromBits(sinBits ^ ((ki & ISplat(2)) << 62));
    cosine = FromBits(cosBits ^ (((ki + one) & ISplat(2)) << 62));
}

// Flags of the settings that actually sweep; equal ends leave lo * 1^p, which is lo itself.
enum : unsigned
{
    kSweepGain = 1,
    kSweepPeak = 2,
    kSweepHalfBw = 4,
    kSweepFreq = 8
};

// The sweep's constants as vectors.
struct CSweepVectors
{
    V4 gainLo, gainLog, peakLo, peakLog, halfBwLo, halfBwLog, freqLo, freqLog;
};

// Vectors of run-time values are made in the cloned functions' own bodies (x - 0 is x, -0 included):
// made inside an inlined helper, GCC 12 assembles them lane by lane, in every loop that uses them.
#define ORLO_WAH_SPLAT(x) ((x) - V4{})
#define ORLO_WAH_SWEEP_VECTORS(s)                                                                            \
    CSweepVectors                                                                                              \
    {                                                                                                          \
        ORLO_WAH_SPLAT((s).gainLo), ORLO_WAH_SPLAT((s).gainLogRatio), ORLO_WAH_SPLAT((s).peakLo),              \
            ORLO_WAH_SPLAT((s).peakLogRatio), ORLO_WAH_SPLAT((s).halfBwLo), ORLO_WAH_SPLAT((s).halfBwLogRatio), \
            ORLO_WAH_SPLAT((s).freqLo), ORLO_WAH_SPLAT((s).freqLogRatio)                                       \
    }

// Coefficients of eight positions: b0, b1, b2, f1, f2 and the filter gain.
struct CCoefficients
{
    V4 b0, b1, b2, f1, f2, gain;
};

template <unsigned Sweeps>
[[gnu::always_inline]] inline CCoefficients SweepGroup(const CSweepVectors& sweep, V4 p)
{
    const V4 one = Splat(1.0);
    const V4 g = (Sweeps & kSweepGain) ? sweep.gainLo * Exp(p * sweep.gainLog) : sweep.gainLo;
    const V4 peak = (Sweeps & kSweepPeak) ? sweep.peakLo * Exp(p * sweep.peakLog) : sweep.peakLo;
    const V4 h = (Sweeps & kSweepHalfBw) ? sweep.halfBwLo * Exp(p * sweep.halfBwLog) : sweep.halfBwLo;
    const V4 w = (Sweeps & kSweepFreq) ? sweep.freqLo * Exp(p * sweep.freqLog) : sweep.freqLo;
    V4 s, cs;
    SinCos(w, s, cs);
    const V4 a = s * h;
    // One division: with d = 1 / (peak + a), c = 1 / (1 + a / peak) is peak d and
    // (1 - a / peak) c is (peak - a) d.
    const V4 d = one / (peak + a);
    const V4 c = peak * d;
    const V4 aTimesPeak = a * peak;
    const V4 twoCos = (cs + cs) * c; // 2 cs, exactly
    return {(one + aTimesPeak) * c, -twoCos, (one - aTimesPeak) * c, twoCos, -((peak - a) * d), g};
}

template <unsigned Sweeps>
[[gnu::always_inline]] inline void SweepLoop(const CSweepVectors& vectors, const double* positions, int count,
                                             double* b0, double* b1, double* b2, double* f1, double* f2,
                                             double* gain)
{
    for (int i = 0; i < count; i += kLanes) {
        const CCoefficients c = SweepGroup<Sweeps>(vectors, Load(positions + i));
        Store(b0 + i, c.b0);
        Store(b1 + i, c.b1);
        Store(b2 + i, c.b2);
        Store(f1 + i, c.f1);
        Store(f2 + i, c.f2);
        Store(gain + i, c.gain);
    }
}

typedef double V2 __attribute__((vector_size(16)));

// Eight positions from positions[i], the ones past count as 0.
[[gnu::always_inline]] inline V4 LoadPadded(const double* positions, int i, int count)
{
    if (i + kLanes <= count)
        return Load(positions + i);
    double p[kLanes] = {};
    for (int j = i; j < count; ++j)
        p[j - i] = positions[j];
    return Load(p);
}

// The sweep and the stereo recursion in one loop: while the recursion runs through eight
// frames, waiting on itself, the next eight frames' coefficients are computed beside it.
template <unsigned Sweeps>
[[gnu::always_inline]] inline void SweepFilterLoop(const CSweepVectors& vectors, const double* positions, int count,
                                                   V4 outGain4, double* left, double* right,
                                                   CWahStereoSection& state, double* last)
{
    V2 x1 = {state.x1[0], state.x1[1]}, x2 = {state.x2[0], state.x2[1]};
    V2 y1 = {state.y1[0], state.y1[1]}, y2 = {state.y2[0], state.y2[1]};
    // The math of a group is a long chain of its own; it is made kAhead groups before the recursion
    // reaches them, so that it never waits. Rows: b0, b1, b2, f1, f2, gain times out gain, gain.
    constexpr int kAhead = 3, kSets = 4;
    double coefficients[kSets][7][kLanes];
    const V4 outGains4 = outGain4;
    // Lambdas here would be functions of the default target, not of the clone: only forced inlining
    // keeps them in it.
    const auto make = [&](int group) __attribute__((always_inline)) {
        const CCoefficients c = SweepGroup<Sweeps>(vectors, LoadPadded(positions, group * kLanes, count));
        double (*to)[kLanes] = coefficients[group % kSets];
        Store(to[0], c.b0);
        Store(to[1], c.b1);
        Store(to[2], c.b2);
        Store(to[3], c.f1);
        Store(to[4], c.f2);
        // Out gain folded into the filter gain: differs from applying it after only in rounding.
        Store(to[5], c.gain * outGains4);
        Store(to[6], c.gain);
    };
    const int groups = (count + kLanes - 1) / kLanes;
    for (int g = 0; g < kAhead && g < groups; ++g)
        make(g);
    const auto step = [&](const double (*current)[kLanes], int j, int i) __attribute__((always_inline)) {
        const double b0 = current[0][j], b1 = current[1][j], b2 = current[2][j];
        const double f1 = current[3][j], f2 = current[4][j], g = current[5][j];
        const V2 x = {left[i], right[i]};
        // The previous output enters last: one multiply and one add on the critical path.
        const V2 y =
            ((V2{b0, b0} * x + V2{b1, b1} * x1) + (V2{b2, b2} * x2 + V2{f2, f2} * y2)) + V2{f1, f1} * y1;
        x2 = x1;
        y2 = y1;
        x1 = x;
        y1 = y;
        const V2 out = V2{g, g} * y;
        left[i] = out[0];
        right[i] = out[1];
    };
    for (int g = 0; g < groups; ++g) {
        if (g + kAhead < groups)
            make(g + kAhead);
        const double (*current)[kLanes] = coefficients[g % kSets];
        const int i = g * kLanes;
        const int end = std::min(count - i, kLanes);
        if (end == kLanes) {
#pragma GCC unroll 8
            for (int j = 0; j < kLanes; ++j)
                step(current, j, i + j);
        } else {
            for (int j = 0; j < end; ++j)
                step(current, j, i + j);
        }
        if (g + 1 == groups) {
            for (int k = 0; k < 5; ++k)
                last[k] = current[k][end - 1];
            last[5] = current[6][end - 1];
        }
    }
    state = {{x1[0], x1[1]}, {x2[0], x2[1]}, {y1[0], y1[1]}, {y2[0], y2[1]}};
}

inline unsigned SweepsOf(const CWahSweep& sweep)
{
    return (sweep.gainLogRatio != 0 ? unsigned(kSweepGain) : 0u) |
           (sweep.peakLogRatio != 0 ? unsigned(kSweepPeak) : 0u) |
           (sweep.halfBwLogRatio != 0 ? unsigned(kSweepHalfBw) : 0u) |
           (sweep.freqLogRatio != 0 ? unsigned(kSweepFreq) : 0u);
}

template <unsigned... Sweeps>
[[gnu::always_inline]] inline void DispatchSweep(std::integer_sequence<unsigned, Sweeps...>, unsigned sweeps,
                                                 const CSweepVectors& sweep, const double* positions, int count,
                                                 double* b0, double* b1, double* b2, double* f1, double* f2,
                                                 double* gain)
{
    ((sweeps == Sweeps ? SweepLoop<Sweeps>(sweep, positions, count, b0, b1, b2, f1, f2, gain) : void()), ...);
}

// The clones are picked by an ifunc resolver that runs before ThreadSanitizer's runtime is up
// and crashes the program at load; TSan builds take the default code. So does clang (the fuzz
// tree), which refuses the 64-byte vectors across the helpers of a clone.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define ORLO_WAH_CLONES
#else
#define ORLO_WAH_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif

ORLO_WAH_CLONES void SweepBlock(const CWahSweep& sweep, const double* positions, int count, double* b0,
                                double* b1, double* b2, double* f1, double* f2, double* gain)
{
    DispatchSweep(std::make_integer_sequence<unsigned, 16>(), SweepsOf(sweep), ORLO_WAH_SWEEP_VECTORS(sweep),
                  positions, count, b0, b1, b2, f1, f2, gain);
}

template <unsigned... Sweeps>
[[gnu::always_inline]] inline void DispatchSweepFilter(std::integer_sequence<unsigned, Sweeps...>, unsigned sweeps,
                                                       const CSweepVectors& sweep, const double* positions,
                                                       int count, V4 outGain, double* left, double* right,
                                                       CWahStereoSection& state, double* last)
{
    ((sweeps == Sweeps ? SweepFilterLoop<Sweeps>(sweep, positions, count, outGain, left, right, state, last)
                       : void()),
     ...);
}

ORLO_WAH_CLONES void SweepFilterBlock(const CWahSweep& sweep, const double* positions, int count, double outGain,
                                      double* left, double* right, CWahStereoSection& state, double* last)
{
    DispatchSweepFilter(std::make_integer_sequence<unsigned, 16>(), SweepsOf(sweep), ORLO_WAH_SWEEP_VECTORS(sweep),
                        positions, count, ORLO_WAH_SPLAT(outGain), left, right, state, last);
}

ORLO_WAH_CLONES void EnvelopeBlock(double depth, double curve, double scaleValue, double p0, double* levels,
                                   int count)
{
    // Multiplying by 1 / ln(1 + curve) instead of dividing changes only the rounding.
    const V4 scale = ORLO_WAH_SPLAT(scaleValue);
    const V4 depths = ORLO_WAH_SPLAT(depth), curves = ORLO_WAH_SPLAT(curve);
    const V4 start = ORLO_WAH_SPLAT(p0), rest = ORLO_WAH_SPLAT(1 - p0);
    const V4 one = Splat(1.0), minusOne = Splat(-1.0);
    const bool positive = depth > 0;
    for (int i = 0; i < count; i += kLanes) {
        V4 u = depths * Log(one + curves * Load(levels + i)) * scale;
        // max(min(u, 1), -1) as the scalar law writes it (a NaN stays NaN).
        u = one < u ? one : u;
        u = u < minusOne ? minusOne : u;
        Store(levels + i, positive ? start + rest * u : start * (one + u));
    }
}

[[gnu::always_inline]] inline float ReadWave(const CWahWave& wave, int i, double correction)
{
    const double q = (wave.phase + i * wave.increment) + wave.offset + wave.increment * correction;
    const int j = static_cast<int>(q);
    const float f = static_cast<float>(q - j);
    const float a = wave.table[j & wave.mask];
    return a + (wave.table[(j + 1) & wave.mask] - a) * f;
}

// Plain loops over independent samples, which the compiler turns into gathers and vector
// arithmetic of each target: the same IEEE operations in every lane.
ORLO_WAH_CLONES void LFOBlock(const CWahWave& wave1, const CWahWave& wave2, float mix, double depth,
                              const double* corrections, double* amounts, int count)
{
    if (mix == 0.0f) {
        // Without swing the second wave has no weight: (1 - 0) v1 - 0 v2 is v1.
        for (int i = 0; i < count; ++i) {
            const double v = ReadWave(wave1, i, corrections[i]);
            amounts[i] = (v + 1) * depth * 0.25;
        }
        return;
    }
    const float weight = 1.0f - std::fabs(mix);
    for (int i = 0; i < count; ++i) {
        const float v1 = ReadWave(wave1, i, corrections[i]);
        const float v2 = ReadWave(wave2, i, corrections[i]);
        const double v = weight * v1 - mix * v2;
        amounts[i] = (v + 1) * depth * 0.25;
    }
}

} // namespace

void ComputeLFOAmounts(const CWahWave& wave1, const CWahWave& wave2, float mix, double depth,
                       const double* corrections, double* amounts, int count)
{
    LFOBlock(wave1, wave2, mix, depth, corrections, amounts, count);
}

void ComputeSweptCoefficients(const CWahSweep& sweep, const double* positions, int count, double* b0,
                              double* b1, double* b2, double* f1, double* f2, double* gain)
{
    const int whole = count & ~(kLanes - 1);
    SweepBlock(sweep, positions, whole, b0, b1, b2, f1, f2, gain);
    if (whole == count)
        return;
    // The tail goes through one padded vector.
    double p[kLanes] = {}, o[6][kLanes];
    for (int i = whole; i < count; ++i)
        p[i - whole] = positions[i];
    SweepBlock(sweep, p, kLanes, o[0], o[1], o[2], o[3], o[4], o[5]);
    for (int i = whole; i < count; ++i) {
        b0[i] = o[0][i - whole];
        b1[i] = o[1][i - whole];
        b2[i] = o[2][i - whole];
        f1[i] = o[3][i - whole];
        f2[i] = o[4][i - whole];
        gain[i] = o[5][i - whole];
    }
}

void SweepAndFilterStereo(const CWahSweep& sweep, const double* positions, int count, double outGain, double* left,
                          double* right, CWahStereoSection& state, double* last)
{
    if (count > 0)
        SweepFilterBlock(sweep, positions, count, outGain, left, right, state, last);
}

void ComputeEnvelopePositions(double depth, double curve, double scale, double p0, double* levels, int count)
{
    const int whole = count & ~(kLanes - 1);
    EnvelopeBlock(depth, curve, scale, p0, levels, whole);
    if (whole == count)
        return;
    double l[kLanes] = {};
    for (int i = whole; i < count; ++i)
        l[i - whole] = levels[i];
    EnvelopeBlock(depth, curve, scale, p0, l, kLanes);
    for (int i = whole; i < count; ++i)
        levels[i] = l[i - whole];
}

} // namespace Orlo::Audio::DSP::Filters
