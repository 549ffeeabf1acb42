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

// Lane by lane: entry index[i] of table in lane i. For clang, which has no variable-mask shuffle;
// both give the same values.
template <class Result, class Table, class Index>
[[gnu::always_inline]] inline Result PickEach(Table table, Index index)
{
    Result picked;
    for (int i = 0; i < kLanes; ++i)
        picked[i] = table[index[i]];
    return picked;
}

// The lanes of an eight-entry table picked by indices in 0..7.
[[gnu::always_inline]] inline V4 Lookup(V4 table, S4 index)
{
#if defined(__clang__)
    return PickEach<V4>(table, index);
#else
    return __builtin_shuffle(table, index);
#endif
}

// e^x for |x| below about 700.
[[gnu::always_inline]] inline V4 Exp(V4 x)
{
    // x = (8 e + j) ln2 / 8 + r with |r| <= ln2 / 16: e^x = 2^e 2^(j/8) e^r, the eighth powers of
    // two from a register table, e^r by its Taylor series to r^6 (the next term is below 2^-44 of
    // the sum: the filter's output moves by far less than its float rounding), grouped as Estrin's scheme so that the terms are formed side by side.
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
    const V4 p = (q01 + r2 * q23) + r4 * (q45 + r2 * Splat(1.0 / 720.0));
    const S4 e = ((S4)ki) >> 3;
    const V4 fraction = Lookup(table, (S4)(ki & ISplat(7)));
    // 2^e enters the table value's exponent field: fraction 2^e is exact, so this is
    // p fraction 2^e without the multiply.
    return p * FromBits(Bits(fraction) + ((I4)e << 52));
}

// ln x for positive normal x: x = 2^e m with m in [sqrt(1/2), sqrt(2)), ln m = 2 atanh(s) with
// s = (m - 1) / (m + 1), |s| <= 0.172: a polynomial to s^11 fitted on |s| <= 0.172 (error below 4e-14), in Estrin's grouping.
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
    const V4 q01 = Splat(0.3333333333368754) + z * Splat(0.19999999398668794);
    const V4 q23 = Splat(0.14285877267957245) + z * Splat(0.11095700415154251);
    const V4 p = (q01 + z2 * q23) + z4 * Splat(0.09681326857101004);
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
    // sin r to r^9 and cos r to r^10, coefficients fitted on |r| <= pi/4 (errors below 2e-11 and
    // 3e-13), in Estrin's grouping.
    const V4 z = r * r;
    const V4 z2 = z * z;
    const V4 z4 = z2 * z2;
    const V4 s01 = Splat(-0.1666666666385529) + z * Splat(0.008333331874710208);
    const V4 s23 = Splat(-0.00019840086735384846) + z * Splat(2.724992580305979e-06);
    const V4 sp = s01 + z2 * s23;
    const V4 s = r + r * z * sp;
    const V4 c01 = Splat(0.4999999999996389) + z * Splat(-0.04166666663739607);
    const V4 c23 = Splat(0.00138888850913992) + z * Splat(-2.4799862190148396e-05);
    const V4 cp = (c01 + z2 * c23) + z4 * Splat(2.7237140418016e-07);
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

// The section's coefficients from its gain g, peak, half bandwidth h and angular frequency w.
[[gnu::always_inline]] inline CCoefficients CoefficientsOf(V4 g, V4 peak, V4 h, V4 w)
{
    const V4 one = Splat(1.0);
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

// The exponent offsets (ramps of geometric ends) are added to the gain's and the peak's exponents.
template <unsigned Sweeps, bool Offsets = false>
[[gnu::always_inline]] inline CCoefficients SweepGroup(const CSweepVectors& sweep, V4 p, V4 gainOffset = V4{},
                                                       V4 peakOffset = V4{})
{
    const auto exponent = [](V4 e, V4 offset) __attribute__((always_inline))
    {
        return Offsets ? e + offset : e;
    };
    const V4 g =
        (Sweeps & kSweepGain) ? sweep.gainLo * Exp(exponent(p * sweep.gainLog, gainOffset)) : sweep.gainLo;
    const V4 peak =
        (Sweeps & kSweepPeak) ? sweep.peakLo * Exp(exponent(p * sweep.peakLog, peakOffset)) : sweep.peakLo;
    const V4 h = (Sweeps & kSweepHalfBw) ? sweep.halfBwLo * Exp(p * sweep.halfBwLog) : sweep.halfBwLo;
    const V4 w = (Sweeps & kSweepFreq) ? sweep.freqLo * Exp(p * sweep.freqLog) : sweep.freqLo;
    return CoefficientsOf(g, peak, h, w);
}

// A linear run of positions p0 + i step: each setting lo e^(p logRatio) is geometric in the frame,
// its value at p0 times (e^(step logRatio))^i. Per group of eight frames the values are the
// group's first ones times the ratio's first eight powers; the first ones then move on by the
// eighth power. A setting that does not sweep has a ratio of exactly 1.
struct CGeometricRun
{
    V4 gainPowers, peakPowers, halfBwPowers, freqPowers;
    V4 gain, peak, halfBw, freq;
    V4 gainEighth, peakEighth, halfBwEighth, freqEighth;
};

// The coefficients of the run's next group.
[[gnu::always_inline]] inline CCoefficients RunGroup(CGeometricRun& run)
{
    const CCoefficients c = CoefficientsOf(run.gain * run.gainPowers, run.peak * run.peakPowers,
                                           run.halfBw * run.halfBwPowers, run.freq * run.freqPowers);
    run.gain = run.gain * run.gainEighth;
    run.peak = run.peak * run.peakEighth;
    run.halfBw = run.halfBw * run.halfBwEighth;
    run.freq = run.freq * run.freqEighth;
    return c;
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

// The moving ends as vectors, made once per block in the clone's own body (see ORLO_WAH_SPLAT).
struct CGeometricVectors
{
    V4 lo, logLoRatio, logRatio, logRatioStep;
};

struct CLinearVectors
{
    V4 lo, loStep, hi, hiStep, limit;
};

struct CRampVectors
{
    CSweepVectors sweep;
    CGeometricVectors gain, peak;
    CLinearVectors halfBw, freq;
};

#define ORLO_WAH_GEOMETRIC_VECTORS(e)                                                                        \
    CGeometricVectors                                                                                        \
    {                                                                                                        \
        ORLO_WAH_SPLAT((e).lo), ORLO_WAH_SPLAT((e).logLoRatio), ORLO_WAH_SPLAT((e).logRatio),                \
            ORLO_WAH_SPLAT((e).logRatioStep)                                                                 \
    }
#define ORLO_WAH_LINEAR_VECTORS(e)                                                                           \
    CLinearVectors                                                                                           \
    {                                                                                                        \
        ORLO_WAH_SPLAT((e).lo), ORLO_WAH_SPLAT((e).loStep), ORLO_WAH_SPLAT((e).hi),                          \
            ORLO_WAH_SPLAT((e).hiStep), ORLO_WAH_SPLAT((e).limit)                                            \
    }
#define ORLO_WAH_RAMP_VECTORS(s, e)                                                                          \
    CRampVectors                                                                                             \
    {                                                                                                        \
        ORLO_WAH_SWEEP_VECTORS(s), ORLO_WAH_GEOMETRIC_VECTORS((e).gain),                                     \
            ORLO_WAH_GEOMETRIC_VECTORS((e).peak), ORLO_WAH_LINEAR_VECTORS((e).halfBw),                       \
            ORLO_WAH_LINEAR_VECTORS((e).freq)                                                                \
    }

// A geometric pair's lo ratio^j exp(p ln(hi / lo)) is lo exp(j ln ratio + p ln(hi / lo)):
// exponentOffset takes the first term.
[[gnu::always_inline]] inline void MoveGeometricEnds(const CGeometricVectors& ends, V4 frames, V4& lo,
                                                     V4& log, V4& exponentOffset)
{
    lo = ends.lo;
    log = ends.logRatio + frames * ends.logRatioStep;
    exponentOffset = frames * ends.logLoRatio;
}

[[gnu::always_inline]] inline void MoveLinearEnds(const CLinearVectors& ends, V4 frames, V4& lo, V4& log)
{
    V4 l = ends.lo + frames * ends.loStep;
    V4 h = ends.hi + frames * ends.hiStep;
    l = ends.limit < l ? ends.limit : l;
    h = ends.limit < h ? ends.limit : h;
    lo = l;
    log = Log(h / l);
}

// The coefficients of the eight frames from frame i with the moving ends.
template <unsigned Sweeps>
[[gnu::always_inline]] inline CCoefficients RampGroup(const CRampVectors& ramp, const CWahSweepEnds& ends,
                                                      int i, V4 positions)
{
    const V4 frames = V4{0, 1, 2, 3, 4, 5, 6, 7} + ORLO_WAH_SPLAT(double(i));
    CSweepVectors vectors = ramp.sweep;
    V4 gainOffset = V4{}, peakOffset = V4{};
    if (ends.gain.moving)
        MoveGeometricEnds(ramp.gain, frames, vectors.gainLo, vectors.gainLog, gainOffset);
    if (ends.peak.moving)
        MoveGeometricEnds(ramp.peak, frames, vectors.peakLo, vectors.peakLog, peakOffset);
    if (ends.halfBw.moving)
        MoveLinearEnds(ramp.halfBw, frames, vectors.halfBwLo, vectors.halfBwLog);
    if (ends.freq.moving)
        MoveLinearEnds(ramp.freq, frames, vectors.freqLo, vectors.freqLog);
    return SweepGroup<Sweeps, true>(vectors, positions, gainOffset, peakOffset);
}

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
// With Ramp, the moving ends (ramp, ends) and each frame's out gain from frameOutGains (count rounded
// up to eight entries) enter as RampLoop takes them.
// With Run, the groups' settings come from run, in order (positions is unused).
template <unsigned Sweeps, class Side, bool Ramp = false, bool Run = false>
[[gnu::always_inline]] inline void
SweepFilterLoop(const CSweepVectors& vectors, const double* positions, int count, V4 outGain4, double* left,
                double* right, CWahStereoSection& state, double* last, Side side,
                const CRampVectors* ramp = nullptr, const CWahSweepEnds* ends = nullptr,
                const double* frameOutGains = nullptr, CGeometricRun* run = nullptr)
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
        CCoefficients c;
        V4 outGains = outGains4;
        if constexpr (Ramp) {
            const int i = group * kLanes;
            c = RampGroup<Sweeps>(*ramp, *ends, i, LoadPadded(positions, i, count));
            outGains = Load(frameOutGains + i);
        } else if constexpr (Run) {
            c = RunGroup(*run);
        } else {
            c = SweepGroup<Sweeps>(vectors, LoadPadded(positions, group * kLanes, count));
        }
        double (*to)[kLanes] = coefficients[group % kSets];
        Store(to[0], c.b0);
        Store(to[1], c.b1);
        Store(to[2], c.b2);
        Store(to[3], c.f1);
        Store(to[4], c.f2);
        // Out gain folded into the filter gain: differs from applying it after only in rounding.
        Store(to[5], c.gain * outGains);
        Store(to[6], c.gain);
    };
    const int groups = (count + kLanes - 1) / kLanes;
    // A run's groups are cheap to make and its state stays in registers through a prologue of
    // their own; the others' math is large, and one copy of it serves every round (below).
    constexpr int kPrologue = Run ? kAhead : 0;
    for (int g = 0; g < kPrologue && g < groups; ++g)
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
    // Without a prologue the first kAhead rounds only make groups: one copy of the group's math
    // serves them all, where a loop of their own (unrolled) would hold three more and crowd the
    // instruction cache.
    for (int g = kPrologue - kAhead; g < groups; ++g) {
        if (g + kAhead < groups)
            make(g + kAhead);
        if (g < 0)
            continue;
        side();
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

// A moving setting sweeps whatever its ends: a ratio of exactly 1 gives ln 1 = 0 and e^0 = 1.
inline unsigned RampSweepsOf(const CWahSweep& sweep, const CWahSweepEnds& ends)
{
    return SweepsOf(sweep) | (ends.gain.moving ? unsigned(kSweepGain) : 0u) |
           (ends.peak.moving ? unsigned(kSweepPeak) : 0u) |
           (ends.halfBw.moving ? unsigned(kSweepHalfBw) : 0u) |
           (ends.freq.moving ? unsigned(kSweepFreq) : 0u);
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
// tree), which refuses the 64-byte vectors across the helpers of a clone, and so do ASan builds:
// sanitized, three clones of these kernels take over a minute and a half to compile, and a test
// run only ever executes one of them.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(__clang__)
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

template <unsigned Sweeps>
[[gnu::always_inline]] inline void RampLoop(const CRampVectors& ramp, const CWahSweepEnds& ends,
                                            const double* positions, int count, double* b0, double* b1,
                                            double* b2, double* f1, double* f2, double* gain)
{
    for (int i = 0; i < count; i += kLanes) {
        const CCoefficients c = RampGroup<Sweeps>(ramp, ends, i, Load(positions + i));
        Store(b0 + i, c.b0);
        Store(b1 + i, c.b1);
        Store(b2 + i, c.b2);
        Store(f1 + i, c.f1);
        Store(f2 + i, c.f2);
        Store(gain + i, c.gain);
    }
}

template <unsigned... Sweeps>
[[gnu::always_inline]] inline void DispatchRamp(std::integer_sequence<unsigned, Sweeps...>, unsigned sweeps,
                                                const CRampVectors& sweep, const CWahSweepEnds& ends,
                                                const double* positions, int count, double* b0, double* b1,
                                                double* b2, double* f1, double* f2, double* gain)
{
    ((sweeps == Sweeps ? RampLoop<Sweeps>(sweep, ends, positions, count, b0, b1, b2, f1, f2, gain) : void()),
     ...);
}

ORLO_WAH_CLONES void RampBlock(const CWahSweep& sweep, const CWahSweepEnds& ends, const double* positions,
                               int count, double* b0, double* b1, double* b2, double* f1, double* f2,
                               double* gain)
{
    const unsigned sweeps = RampSweepsOf(sweep, ends);
    DispatchRamp(std::make_integer_sequence<unsigned, 16>(), sweeps, ORLO_WAH_RAMP_VECTORS(sweep, ends), ends,
                 positions, count, b0, b1, b2, f1, f2, gain);
}

template <class Side, unsigned... Sweeps>
[[gnu::always_inline]] inline void DispatchSweepFilter(std::integer_sequence<unsigned, Sweeps...>, unsigned sweeps,
                                                       const CSweepVectors& sweep, const double* positions,
                                                       int count, V4 outGain, double* left, double* right,
                                                       CWahStereoSection& state, double* last, Side side)
{
    ((sweeps == Sweeps ? SweepFilterLoop<Sweeps>(sweep, positions, count, outGain, left, right, state, last, side)
                       : void()),
     ...);
}

ORLO_WAH_CLONES void SweepFilterBlock(const CWahSweep& sweep, const double* positions, int count, double outGain,
                                      double* left, double* right, CWahStereoSection& state, double* last)
{
    DispatchSweepFilter(std::make_integer_sequence<unsigned, 16>(), SweepsOf(sweep), ORLO_WAH_SWEEP_VECTORS(sweep),
                        positions, count, ORLO_WAH_SPLAT(outGain), left, right, state, last,
                        []() __attribute__((always_inline)) {});
}

ORLO_WAH_CLONES void RunFilterBlock(const CWahSweep& sweep, double p0, double step, int count, double outGain,
                                    double* left, double* right, CWahStereoSection& state, double* last)
{
    const V4 steps = V4{0, 1, 2, 3, 4, 5, 6, 7} * ORLO_WAH_SPLAT(step);
    const double eighth = 8 * step;
    // The values at p0 and the eighth powers of the ratios in one vector, then each setting's powers
    // over a group; one copy of the exponential's code serves the five.
    V4 powers[5] = {V4{p0 * sweep.gainLogRatio, p0 * sweep.peakLogRatio, p0 * sweep.halfBwLogRatio,
                       p0 * sweep.freqLogRatio, eighth * sweep.gainLogRatio, eighth * sweep.peakLogRatio,
                       eighth * sweep.halfBwLogRatio, eighth * sweep.freqLogRatio},
                    steps * ORLO_WAH_SPLAT(sweep.gainLogRatio), steps * ORLO_WAH_SPLAT(sweep.peakLogRatio),
                    steps * ORLO_WAH_SPLAT(sweep.halfBwLogRatio), steps * ORLO_WAH_SPLAT(sweep.freqLogRatio)};
#pragma GCC unroll 1
    for (V4& power : powers)
        power = Exp(power);
    const V4 starts = powers[0];
    CGeometricRun run{powers[1],
                      powers[2],
                      powers[3],
                      powers[4],
                      ORLO_WAH_SPLAT(sweep.gainLo * starts[0]),
                      ORLO_WAH_SPLAT(sweep.peakLo * starts[1]),
                      ORLO_WAH_SPLAT(sweep.halfBwLo * starts[2]),
                      ORLO_WAH_SPLAT(sweep.freqLo * starts[3]),
                      ORLO_WAH_SPLAT(starts[4]),
                      ORLO_WAH_SPLAT(starts[5]),
                      ORLO_WAH_SPLAT(starts[6]),
                      ORLO_WAH_SPLAT(starts[7])};
    const auto none = []() __attribute__((always_inline)){};
    SweepFilterLoop<0, decltype(none), false, true>(CSweepVectors{}, nullptr, count, ORLO_WAH_SPLAT(outGain), left,
                                                    right, state, last, none, nullptr, nullptr, nullptr, &run);
}

template <unsigned... Sweeps>
[[gnu::always_inline]] inline void
DispatchRampFilter(std::integer_sequence<unsigned, Sweeps...>, unsigned sweeps, const CRampVectors& ramp,
                   const CWahSweepEnds& ends, const double* positions, const double* outGains, int count,
                   double* left, double* right, CWahStereoSection& state, double* last)
{
    const auto none = []() __attribute__((always_inline)){};
    ((sweeps == Sweeps
          ? SweepFilterLoop<Sweeps, decltype(none), true>(ramp.sweep, positions, count, V4{}, left, right,
                                                          state, last, none, &ramp, &ends, outGains)
          : void()),
     ...);
}

ORLO_WAH_CLONES void RampFilterBlock(const CWahSweep& sweep, const CWahSweepEnds& ends,
                                     const double* positions, const double* outGains, int count, double* left,
                                     double* right, CWahStereoSection& state, double* last)
{
    const unsigned sweeps = RampSweepsOf(sweep, ends);
    DispatchRampFilter(std::make_integer_sequence<unsigned, 16>(), sweeps, ORLO_WAH_RAMP_VECTORS(sweep, ends),
                       ends, positions, outGains, count, left, right, state, last);
}

// The pedal position law for eight modulation amounts u: max(min(u, 1), -1) as the scalar law
// writes it (a NaN stays NaN), then p0 + (1 - p0) u for a positive depth, else p0 (1 + u).
struct CPositionLaw
{
    V4 start, rest;
    bool positive;
};

#define ORLO_WAH_POSITION_LAW(p0, depth)                                                              \
    CPositionLaw                                                                                        \
    {                                                                                                   \
        ORLO_WAH_SPLAT(p0), ORLO_WAH_SPLAT(1 - (p0)), (depth) > 0                                       \
    }

[[gnu::always_inline]] inline V4 ApplyPositionLaw(const CPositionLaw& law, V4 u)
{
    const V4 one = Splat(1.0), minusOne = Splat(-1.0);
    u = one < u ? one : u;
    u = u < minusOne ? minusOne : u;
    return law.positive ? law.start + law.rest * u : law.start * (one + u);
}

ORLO_WAH_CLONES void EnvelopeBlock(double depth, double curve, double scaleValue, double p0, double* levels,
                                   int count)
{
    // Multiplying by 1 / ln(1 + curve) instead of dividing changes only the rounding.
    const V4 scale = ORLO_WAH_SPLAT(scaleValue);
    const V4 depths = ORLO_WAH_SPLAT(depth), curves = ORLO_WAH_SPLAT(curve);
    const CPositionLaw law = ORLO_WAH_POSITION_LAW(p0, depth);
    const V4 one = Splat(1.0);
    for (int i = 0; i < count; i += kLanes)
        Store(levels + i, ApplyPositionLaw(law, depths * Log(one + curves * Load(levels + i)) * scale));
}

// The follower's recursion runs through each group of eight frames while the logarithm of the
// group before, which does not wait on it, is computed beside it. Everything the recursion does
// not wait on (the detector and its share e (1 - c)) is vector code; the choice between rising and
// falling is a blend rather than a branch, which noise would mispredict.
ORLO_WAH_CLONES void EnvelopeFilterBlock(const CWahSweep& sweep, const CWahFollower& follower, double& levelState,
                                         double depth, double curve, double scaleValue, double p0, double* positions,
                                         int count, double outGain, double* left, double* right,
                                         CWahStereoSection& state, double* last)
{
    const V4 scale = ORLO_WAH_SPLAT(scaleValue);
    const V4 depths = ORLO_WAH_SPLAT(depth), curves = ORLO_WAH_SPLAT(curve);
    const CPositionLaw law = ORLO_WAH_POSITION_LAW(p0, depth);
    const V4 one = Splat(1.0), half = Splat(0.5);
    const double attackRest = 1 - follower.attack, releaseRest = 1 - follower.release;
    const V4 attackRests = ORLO_WAH_SPLAT(attackRest), releaseRests = ORLO_WAH_SPLAT(releaseRest);
    double level = levelState;
    double e[kLanes], rising[kLanes], falling[kLanes];
    // The follower from frame i to end (at most one group).
    const auto follow = [&](int i, int end) __attribute__((always_inline)) {
        if (end - i == kLanes) {
            // 0 + l + r is l + r but for the sign of a zero, which the magnitude drops.
            const V4 detector =
                FromBits(Bits((Load(left + i) + Load(right + i)) * half) & ISplat(~(uint64_t(1) << 63)));
            Store(e, detector);
            Store(rising, detector * attackRests);
            Store(falling, detector * releaseRests);
#pragma GCC unroll 8
            for (int j = 0; j < kLanes; ++j) {
                const double up = level * follower.attack + rising[j];
                const double down = level * follower.release + falling[j];
                level = e[j] > level ? up : down;
                positions[i + j] = level;
            }
            return;
        }
        for (; i < end; ++i) {
            const double ei = std::fabs((left[i] + right[i]) * 0.5);
            const double up = level * follower.attack + ei * attackRest;
            const double down = level * follower.release + ei * releaseRest;
            level = ei > level ? up : down;
            positions[i] = level;
        }
    };
    // The positions of the levels from frame i to end (at most one group).
    const auto position = [&](int i, int end) __attribute__((always_inline)) {
        if (end - i == kLanes) {
            Store(positions + i, ApplyPositionLaw(law, depths * Log(one + curves * Load(positions + i)) * scale));
            return;
        }
        double padded[kLanes] = {};
        for (int j = i; j < end; ++j)
            padded[j - i] = positions[j];
        Store(padded, ApplyPositionLaw(law, depths * Log(one + curves * Load(padded)) * scale));
        for (int j = i; j < end; ++j)
            positions[j] = padded[j - i];
    };
    // The first half's follower, then its filter with the second half's follower beside it, whose
    // results it does not wait on; then the second half's filter.
    const int first = count <= kLanes ? count : ((count / 2 + kLanes - 1) & ~(kLanes - 1));
    const unsigned sweeps = SweepsOf(sweep);
    const CSweepVectors vectors = ORLO_WAH_SWEEP_VECTORS(sweep);
    const V4 outGains = ORLO_WAH_SPLAT(outGain);
    int next = first;
    // Beside the first half's filter; by the second half's, every level is made and it does nothing.
    const auto side = [&]() __attribute__((always_inline)) {
        if (next < count) {
            const int end = std::min(next + kLanes, count);
            follow(next, end);
            next = end;
        }
    };
    // Both halves through one copy of the filter loop, which is large: two would crowd the
    // instruction cache.
    for (int half = 0; half < 2; ++half) {
        // Opaque to the optimiser, which would otherwise peel the first half into a copy of its own.
        asm volatile("" : "+r"(half));
        int from = 0, to = first;
        if (half == 1) {
            for (; next < count; next = std::min(next + kLanes, count))
                follow(next, std::min(next + kLanes, count));
            levelState = level;
            if (first == count)
                return;
            from = first;
            to = count;
        }
        // The positions of the half's frames, in one loop (one copy of the logarithm's code); in
        // the first half the follower runs a group ahead of them.
        for (int i = from; i < to + kLanes; i += kLanes) {
            if (half == 0 && i < to)
                follow(i, std::min(i + kLanes, to));
            if (i > from) {
                const int group = i - kLanes;
                position(group, std::min(group + kLanes, to));
            }
        }
        DispatchSweepFilter(std::make_integer_sequence<unsigned, 16>(), sweeps, vectors, positions + from, to - from,
                            outGains, left + from, right + from, state, last, side);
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

typedef float F8 __attribute__((vector_size(32)));
typedef float F16 __attribute__((vector_size(64)));
typedef int32_t N8 __attribute__((vector_size(32)));
typedef int32_t N16 __attribute__((vector_size(64)));
typedef uint32_t U8 __attribute__((vector_size(32)));
typedef uint64_t W4 __attribute__((vector_size(32)));

// The sixteen table entries from slice picked by indices in 0..15 (lanes 0-7 of index).
[[gnu::always_inline]] inline F8 PickEntries(F16 slice, N8 index)
{
#if defined(__clang__)
    return PickEach<F8>(slice, index);
#else
    const N16 wide = __builtin_shufflevector(index, index, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    const F16 picked = __builtin_shuffle(slice, wide);
    return __builtin_shufflevector(picked, picked, 0, 1, 2, 3, 4, 5, 6, 7);
#endif
}

// The wave's ReadWave for the eight samples from i: q, its integer part j and fraction f in
// vector form; the table entries j and j + 1 of a slow wave lie within sixteen entries from the
// first sample's, which are permuted out of a register, else they are read one by one.
struct CWaveVectors
{
    V4 phase, offset, increment;
};

[[gnu::always_inline]] inline F8 ReadWaveGroup(const CWahWave& wave, const CWaveVectors& vectors, V4 samples,
                                               V4 correction)
{
    const V4 q = ((vectors.phase + samples * vectors.increment) + vectors.offset) + vectors.increment * correction;
    const N8 j = __builtin_convertvector(q, N8);
    const F8 f = __builtin_convertvector(q - __builtin_convertvector(j, V4), F8);
    const int first = j[0];
    const N8 d = j - first;
    const W4 outside = (W4)((U8)d > U8{14, 14, 14, 14, 14, 14, 14, 14});
    F8 a, b;
    if ((outside[0] | outside[1] | outside[2] | outside[3]) == 0) {
        F16 slice;
        std::memcpy(&slice, wave.extended + (first & wave.mask), sizeof slice);
        a = PickEntries(slice, d);
        b = PickEntries(slice, d + 1);
    } else {
        for (int k = 0; k < kLanes; ++k) {
            a[k] = wave.table[j[k] & wave.mask];
            b[k] = wave.table[(j[k] + 1) & wave.mask];
        }
    }
    return a + (b - a) * f;
}

#define ORLO_WAH_WAVE_VECTORS(w)                                                                       \
    CWaveVectors                                                                                         \
    {                                                                                                    \
        ORLO_WAH_SPLAT((w).phase), ORLO_WAH_SPLAT((w).offset), ORLO_WAH_SPLAT((w).increment)            \
    }

// Groups of eight samples in vector form, the rest one by one: the same IEEE operations either way.
ORLO_WAH_CLONES void LFOBlock(const CWahWave& wave1, const CWahWave& wave2, float mix, double depth, double p0,
                              const double* corrections, double* positions, int count)
{
    const CPositionLaw law = ORLO_WAH_POSITION_LAW(p0, depth);
    const auto scalarLaw = [p0, depth](double u) {
        u = std::max(std::min(u, 1.0), -1.0);
        return depth > 0 ? p0 + (1 - p0) * u : p0 * (1 + u);
    };
    const CWaveVectors vectors1 = ORLO_WAH_WAVE_VECTORS(wave1);
    const CWaveVectors vectors2 = ORLO_WAH_WAVE_VECTORS(wave2);
    const V4 depths = ORLO_WAH_SPLAT(depth);
    const V4 lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    const V4 one = Splat(1.0), quarter = Splat(0.25);
    const int whole = count & ~(kLanes - 1);
    if (mix == 0.0f) {
        // Without swing the second wave has no weight: (1 - 0) v1 - 0 v2 is v1.
        for (int i = 0; i < whole; i += kLanes) {
            const V4 samples = ORLO_WAH_SPLAT(static_cast<double>(i)) + lanes;
            const F8 v1 = ReadWaveGroup(wave1, vectors1, samples, Load(corrections + i));
            const V4 v = __builtin_convertvector(v1, V4);
            Store(positions + i, ApplyPositionLaw(law, (v + one) * depths * quarter));
        }
        for (int i = whole; i < count; ++i) {
            const double v = ReadWave(wave1, i, corrections[i]);
            positions[i] = scalarLaw((v + 1) * depth * 0.25);
        }
        return;
    }
    const float weight = 1.0f - std::fabs(mix);
    const F8 weights = weight - F8{}, mixes = mix - F8{};
    for (int i = 0; i < whole; i += kLanes) {
        const V4 samples = ORLO_WAH_SPLAT(static_cast<double>(i)) + lanes;
        const V4 correction = Load(corrections + i);
        const F8 v1 = ReadWaveGroup(wave1, vectors1, samples, correction);
        const F8 v2 = ReadWaveGroup(wave2, vectors2, samples, correction);
        const V4 v = __builtin_convertvector(weights * v1 - mixes * v2, V4);
        Store(positions + i, ApplyPositionLaw(law, (v + one) * depths * quarter));
    }
    for (int i = whole; i < count; ++i) {
        const float v1 = ReadWave(wave1, i, corrections[i]);
        const float v2 = ReadWave(wave2, i, corrections[i]);
        const double v = weight * v1 - mix * v2;
        positions[i] = scalarLaw((v + 1) * depth * 0.25);
    }
}

ORLO_WAH_CLONES void ReadBlock(const float* in, double gain, double* out, int count)
{
    const V4 gains = ORLO_WAH_SPLAT(gain);
    const int whole = count & ~(kLanes - 1);
    for (int i = 0; i < whole; i += kLanes) {
        F8 x;
        std::memcpy(&x, in + i, sizeof x);
        Store(out + i, __builtin_convertvector(x, V4) * gains);
    }
    for (int i = whole; i < count; ++i)
        out[i] = in[i] * gain;
}

ORLO_WAH_CLONES void ReadRampedBlock(const float* in, const double* gains, double* out, int count)
{
    const int whole = count & ~(kLanes - 1);
    for (int i = 0; i < whole; i += kLanes) {
        F8 x;
        std::memcpy(&x, in + i, sizeof x);
        Store(out + i, __builtin_convertvector(x, V4) * Load(gains + i));
    }
    for (int i = whole; i < count; ++i)
        out[i] = in[i] * gains[i];
}

ORLO_WAH_CLONES void WriteBlock(const double* in, float* out, int count)
{
    const int whole = count & ~(kLanes - 1);
    for (int i = 0; i < whole; i += kLanes) {
        const N8 bits = (N8)__builtin_convertvector(Load(in + i), F8);
        const F8 f = (F8)(bits & OutputMask(bits));
        std::memcpy(out + i, &f, sizeof f);
    }
    for (int i = whole; i < count; ++i)
        out[i] = ToOutputSample(in[i]);
}

} // namespace

void ReadSamples(const float* in, double gain, double* out, int count)
{
    ReadBlock(in, gain, out, count);
}

void ReadSamples(const float* in, const double* gains, double* out, int count)
{
    ReadRampedBlock(in, gains, out, count);
}

void WriteSamples(const double* in, float* out, int count)
{
    WriteBlock(in, out, count);
}

void ComputeLFOPositions(const CWahWave& wave1, const CWahWave& wave2, float mix, double depth, double p0,
                         const double* corrections, double* positions, int count)
{
    LFOBlock(wave1, wave2, mix, depth, p0, corrections, positions, count);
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

void ComputeRampedCoefficients(const CWahSweep& sweep, const CWahSweepEnds& ends, const double* positions,
                               int count, double* b0, double* b1, double* b2, double* f1, double* f2,
                               double* gain)
{
    if (count > 0)
        RampBlock(sweep, ends, positions, (count + kLanes - 1) & ~(kLanes - 1), b0, b1, b2, f1, f2, gain);
}

void SweepAndFilterStereo(const CWahSweep& sweep, const double* positions, int count, double outGain, double* left,
                          double* right, CWahStereoSection& state, double* last)
{
    if (count > 0)
        SweepFilterBlock(sweep, positions, count, outGain, left, right, state, last);
}

void SweepRunAndFilterStereo(const CWahSweep& sweep, double p0, double step, int count, double outGain,
                             double* left, double* right, CWahStereoSection& state, double* last)
{
    if (count > 0)
        RunFilterBlock(sweep, p0, step, count, outGain, left, right, state, last);
}

void RampAndFilterStereo(const CWahSweep& sweep, const CWahSweepEnds& ends, const double* positions,
                         const double* outGains, int count, double* left, double* right,
                         CWahStereoSection& state, double* last)
{
    if (count > 0)
        RampFilterBlock(sweep, ends, positions, outGains, count, left, right, state, last);
}

void FilterStereoEnvelope(const CWahSweep& sweep, const CWahFollower& follower, double& level, double depth,
                          double curve, double scale, double p0, double* positions, int count, double outGain,
                          double* left, double* right, CWahStereoSection& state, double* last)
{
    if (count > 0)
        EnvelopeFilterBlock(sweep, follower, level, depth, curve, scale, p0, positions, count, outGain, left, right,
                            state, last);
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
