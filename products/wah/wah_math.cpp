#include "products/wah/wah_math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// The vector helpers below are always inlined into each target's clone of the block functions,
// so no 32-byte vector ever crosses a call whose two sides were compiled for different targets.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Orlo::Audio::DSP::Filters {

namespace {

// Four doubles in one register where the machine has them (two halves otherwise). The same
// IEEE operations run either way, so every machine gets the same results.
typedef double V4 __attribute__((vector_size(32)));
typedef uint64_t I4 __attribute__((vector_size(32)));
typedef int64_t S4 __attribute__((vector_size(32)));

constexpr double kShifter = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

[[gnu::always_inline]] inline V4 Splat(double x)
{
    return V4{x, x, x, x};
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
[[gnu::always_inline]] inline V4 Exp(V4 x)
{
    const V4 shifted = x * Splat(1.4426950408889634) + Splat(kShifter);
    const V4 k = shifted - Splat(kShifter);
    const I4 ki = Bits(shifted) - Bits(Splat(kShifter));
    V4 r = x - k * Splat(6.93147180369123816490e-01);
    r = r - k * Splat(1.90821492927058770002e-10);
    V4 p = Splat(1.0 / 6227020800.0);
    p = p * r + Splat(1.0 / 479001600.0);
    p = p * r + Splat(1.0 / 39916800.0);
    p = p * r + Splat(1.0 / 3628800.0);
    p = p * r + Splat(1.0 / 362880.0);
    p = p * r + Splat(1.0 / 40320.0);
    p = p * r + Splat(1.0 / 5040.0);
    p = p * r + Splat(1.0 / 720.0);
    p = p * r + Splat(1.0 / 120.0);
    p = p * r + Splat(1.0 / 24.0);
    p = p * r + Splat(1.0 / 6.0);
    p = p * r + Splat(0.5);
    p = p * r + Splat(1.0);
    p = p * r + Splat(1.0);
    const I4 scale = (ki + I4{1023, 1023, 1023, 1023}) << 52;
    return p * FromBits(scale);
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
    const I4 one{1, 1, 1, 1};
    const I4 swap = I4{0, 0, 0, 0} - (ki & one);
    const I4 sb = Bits(s), cb = Bits(c);
    const I4 sinBits = (cb & swap) | (sb & ~swap);
    const I4 cosBits = (sb & swap) | (cb & ~swap);
    sine = FromBits(sinBits ^ ((ki & I4{2, 2, 2, 2}) << 62));
    cosine = FromBits(cosBits ^ (((ki + one) & I4{2, 2, 2, 2}) << 62));
}

__attribute__((target_clones("avx2", "default"))) void SweepBlock(const CWahSweep& sweep,
                                                                  const double* positions, int count,
                                                                  double* b0, double* b1, double* b2,
                                                                  double* f1, double* f2, double* gain)
{
    for (int i = 0; i < count; i += 4) {
        const V4 p = Load(positions + i);
        const V4 g = Splat(sweep.gainLo) * Exp(p * Splat(sweep.gainLogRatio));
        const V4 peak = Splat(sweep.peakLo) * Exp(p * Splat(sweep.peakLogRatio));
        const V4 h = Splat(sweep.halfBwLo) * Exp(p * Splat(sweep.halfBwLogRatio));
        const V4 w = Splat(sweep.freqLo) * Exp(p * Splat(sweep.freqLogRatio));
        V4 s, cs;
        SinCos(w, s, cs);
        const V4 a = s * h;
        const V4 aOverPeak = a / peak;
        const V4 aTimesPeak = a * peak;
        const V4 c = Splat(1.0) / (Splat(1.0) + aOverPeak);
        const V4 twoCos = Splat(2.0) * cs * c;
        Store(b0 + i, (Splat(1.0) + aTimesPeak) * c);
        Store(b1 + i, -twoCos);
        Store(b2 + i, (Splat(1.0) - aTimesPeak) * c);
        Store(f1 + i, twoCos);
        Store(f2 + i, -((Splat(1.0) - aOverPeak) * c));
        Store(gain + i, g);
    }
}

__attribute__((target_clones("avx2", "default"))) void EnvelopeBlock(double depth, double curve,
                                                                     double* levels, int count)
{
    const double lnCurve = std::log(1.0 + curve);
    for (int i = 0; i < count; i += 4) {
        const V4 level = Load(levels + i);
        Store(levels + i, Splat(depth) * Log(Splat(1.0) + Splat(curve) * level) / Splat(lnCurve));
    }
}

} // namespace

void ComputeSweptCoefficients(const CWahSweep& sweep, const double* positions, int count, double* b0,
                              double* b1, double* b2, double* f1, double* f2, double* gain)
{
    const int whole = count & ~3;
    SweepBlock(sweep, positions, whole, b0, b1, b2, f1, f2, gain);
    if (whole == count)
        return;
    // The tail goes through a padded quad.
    double p[4] = {0, 0, 0, 0}, o[6][4];
    for (int i = whole; i < count; ++i)
        p[i - whole] = positions[i];
    SweepBlock(sweep, p, 4, o[0], o[1], o[2], o[3], o[4], o[5]);
    for (int i = whole; i < count; ++i) {
        b0[i] = o[0][i - whole];
        b1[i] = o[1][i - whole];
        b2[i] = o[2][i - whole];
        f1[i] = o[3][i - whole];
        f2[i] = o[4][i - whole];
        gain[i] = o[5][i - whole];
    }
}

void ComputeEnvelopeAmounts(double depth, double curve, double* levels, int count)
{
    const int whole = count & ~3;
    EnvelopeBlock(depth, curve, levels, whole);
    if (whole == count)
        return;
    double l[4] = {0, 0, 0, 0};
    for (int i = whole; i < count; ++i)
        l[i - whole] = levels[i];
    EnvelopeBlock(depth, curve, l, 4);
    for (int i = whole; i < count; ++i)
        levels[i] = l[i - whole];
}

} // namespace Orlo::Audio::DSP::Filters
