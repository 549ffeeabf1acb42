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

// e^x for |x| below about 700: x = k ln2 + r with |r| <= ln2 / 2, e^r by its Taylor series.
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

[[gnu::always_inline]] inline V4 Exp(V4 x)
{
    // x = (8 e + j) ln2 / 8 + r with |r| <= ln2 / 16: e^x = 2^e 2^(j/8) e^r, the eighth powers of
    // two from a register table, e^r by its Taylor series to r^9.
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
    V4 p = Splat(1.0 / 362880.0);
    p = p * r + Splat(1.0 / 40320.0);
    p = p * r + Splat(1.0 / 5040.0);
    p = p * r + Splat(1.0 / 720.0);
    p = p * r + Splat(1.0 / 120.0);
    p = p * r + Splat(1.0 / 24.0);
    p = p * r + Splat(1.0 / 6.0);
    p = p * r + Splat(0.5);
    p = p * r + Splat(1.0);
    p = p * r + Splat(1.0);
    const S4 e = ((S4)ki) >> 3;
    const V4 fraction = Lookup(table, (S4)(ki & ISplat(7)));
    const I4 scale = ((I4)e + ISplat(1023)) << 52;
    return p * fraction * FromBits(scale);
}

// ln x for positive normal x: x = 2^e m with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) with
// s = (m - 1) / (m + 1).
[[gnu::always_inline]] inline V4 Log(V4 x)
{
    const I4 bits = Bits(x);
    // Shift the mantissa's range so that it is centred on 1.
    const I4 adjusted = bits - Bits(Splat(0.70710678118654752440));
    const S4 e = ((S4)adjusted) >> 52;
    const V4 m = FromBits(bits - ((I4)e << 52));
    const V4 ed = __builtin_convertvector(e, V4);
    const V4 s = (m - Splat(1.0)) / (m + Splat(1.0));
    const V4 z = s * s;
    V4 p = Splat(1.0 / 21.0);
    p = p * z + Splat(1.0 / 19.0);
    p = p * z + Splat(1.0 / 17.0);
    p = p * z + Splat(1.0 / 15.0);
    p = p * z + Splat(1.0 / 13.0);
    p = p * z + Splat(1.0 / 11.0);
    p = p * z + Splat(1.0 / 9.0);
    p = p * z + Splat(1.0 / 7.0);
    p = p * z + Splat(1.0 / 5.0);
    p = p * z + Splat(1.0 / 3.0);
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
    const V4 z = r * r;
    V4 s = Splat(1.0 / 355687428096000.0);
    s = s * z - Splat(1.0 / 1307674368000.0);
    s = s * z + Splat(1.0 / 6227020800.0);
    s = s * z - Splat(1.0 / 39916800.0);
    s = s * z + Splat(1.0 / 362880.0);
    s = s * z - Splat(1.0 / 5040.0);
    s = s * z + Splat(1.0 / 120.0);
    s = s * z - Splat(1.0 / 6.0);
    s = r + r * z * s;
    V4 c = Splat(1.0 / 6402373705728000.0);
    c = c * z - Splat(1.0 / 20922789888000.0);
    c = c * z + Splat(1.0 / 87178291200.0);
    c = c * z - Splat(1.0 / 479001600.0);
    c = c * z + Splat(1.0 / 3628800.0);
    c = c * z - Splat(1.0 / 40320.0);
    c = c * z + Splat(1.0 / 720.0);
    c = c * z - Splat(1.0 / 24.0);
    c = c * z + Splat(0.5);
    c = Splat(1.0) - z * c;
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

    explicit CSweepVectors(const CWahSweep& sweep)
        : gainLo(Splat(sweep.gainLo)), gainLog(Splat(sweep.gainLogRatio)), peakLo(Splat(sweep.peakLo)),
          peakLog(Splat(sweep.peakLogRatio)), halfBwLo(Splat(sweep.halfBwLo)),
          halfBwLog(Splat(sweep.halfBwLogRatio)), freqLo(Splat(sweep.freqLo)), freqLog(Splat(sweep.freqLogRatio))
    {
    }
};

// Coefficients of eight positions: b0, b1, b2, f1, f2 and the filter gain.
struct CCoefficients
{
    V4 b0, b1, b2, f1, f2, gain;
};

template <unsigned Sweeps>
[[gnu::always_inline]] inline CCoefficients SweepGroup(const CSweepVectors& sweep, V4 p)
{
    const V4 one = Splat(1.0), two = Splat(2.0);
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
    const V4 twoCos = two * cs * c;
    return {(one + aTimesPeak) * c, -twoCos, (one - aTimesPeak) * c, twoCos, -((peak - a) * d), g};
}

template <unsigned Sweeps>
[[gnu::always_inline]] inline void SweepLoop(const CWahSweep& sweep, const double* positions, int count,
                                             double* b0, double* b1, double* b2, double* f1, double* f2,
                                             double* gain)
{
    const CSweepVectors vectors(sweep);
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
[[gnu::always_inline]] inline void SweepFilterLoop(const CWahSweep& sweep, const double* positions, int count,
                                                   double outGain, double* left, double* right,
                                                   CWahStereoSection& state, double* last)
{
    const CSweepVectors vectors(sweep);
    V2 x1 = {state.x1[0], state.x1[1]}, x2 = {state.x2[0], state.x2[1]};
    V2 y1 = {state.y1[0], state.y1[1]}, y2 = {state.y2[0], state.y2[1]};
    const V2 outGains = {outGain, outGain};
    // Two sets of eight frames' coefficients: the one the recursion reads and the one being made.
    double coefficients[2][6][kLanes];
    const auto keep = [](double (*to)[kLanes], const CCoefficients& c) {
        Store(to[0], c.b0);
        Store(to[1], c.b1);
        Store(to[2], c.b2);
        Store(to[3], c.f1);
        Store(to[4], c.f2);
        Store(to[5], c.gain);
    };
    keep(coefficients[0], SweepGroup<Sweeps>(vectors, LoadPadded(positions, 0, count)));
    for (int i = 0, set = 0; i < count; i += kLanes, set ^= 1) {
        if (i + kLanes < count)
            keep(coefficients[set ^ 1], SweepGroup<Sweeps>(vectors, LoadPadded(positions, i + kLanes, count)));
        const double (*current)[kLanes] = coefficients[set];
        const int end = std::min(count - i, kLanes);
        for (int j = 0; j < end; ++j) {
            const double b0 = current[0][j], b1 = current[1][j], b2 = current[2][j];
            const double f1 = current[3][j], f2 = current[4][j], g = current[5][j];
            const V2 x = {left[i + j], right[i + j]};
            // The previous output enters last: one multiply and one add on the critical path.
            const V2 y = ((V2{b0, b0} * x + V2{b1, b1} * x1) + (V2{b2, b2} * x2 + V2{f2, f2} * y2)) +
                         V2{f1, f1} * y1;
            x2 = x1;
            y2 = y1;
            x1 = x;
            y1 = y;
            const V2 out = V2{g, g} * y * outGains;
            left[i + j] = out[0];
            right[i + j] = out[1];
        }
        if (i + kLanes >= count) {
            for (int k = 0; k < 6; ++k)
                last[k] = current[k][end - 1];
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
                                                 const CWahSweep& sweep, const double* positions, int count,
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
    DispatchSweep(std::make_integer_sequence<unsigned, 16>(), SweepsOf(sweep), sweep, positions, count, b0, b1,
                  b2, f1, f2, gain);
}

template <unsigned... Sweeps>
[[gnu::always_inline]] inline void DispatchSweepFilter(std::integer_sequence<unsigned, Sweeps...>, unsigned sweeps,
                                                       const CWahSweep& sweep, const double* positions, int count,
                                                       double outGain, double* left, double* right,
                                                       CWahStereoSection& state, double* last)
{
    ((sweeps == Sweeps ? SweepFilterLoop<Sweeps>(sweep, positions, count, outGain, left, right, state, last)
                       : void()),
     ...);
}

ORLO_WAH_CLONES void SweepFilterBlock(const CWahSweep& sweep, const double* positions, int count, double outGain,
                                      double* left, double* right, CWahStereoSection& state, double* last)
{
    DispatchSweepFilter(std::make_integer_sequence<unsigned, 16>(), SweepsOf(sweep), sweep, positions, count,
                        outGain, left, right, state, last);
}

ORLO_WAH_CLONES void EnvelopeBlock(double depth, double curve, double* levels, int count)
{
    const double lnCurve = std::log(1.0 + curve);
    for (int i = 0; i < count; i += kLanes) {
        const V4 level = Load(levels + i);
        Store(levels + i, Splat(depth) * Log(Splat(1.0) + Splat(curve) * level) / Splat(lnCurve));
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

void ComputeEnvelopeAmounts(double depth, double curve, double* levels, int count)
{
    const int whole = count & ~(kLanes - 1);
    EnvelopeBlock(depth, curve, levels, whole);
    if (whole == count)
        return;
    double l[kLanes] = {};
    for (int i = whole; i < count; ++i)
        l[i - whole] = levels[i];
    EnvelopeBlock(depth, curve, l, kLanes);
    for (int i = whole; i < count; ++i)
        levels[i] = l[i - whole];
}

} // namespace Orlo::Audio::DSP::Filters
