/*
 * Evaluates the gain and phase curves of digital filter sections from stored coefficients, and
 * saves and loads those coefficients. A frequency becomes an angle per sample through the stored
 * inverse sample rate. Numerator and denominator of the transfer function are then taken at that
 * point of the unit circle: gains divide their magnitudes, phase shifts subtract their angles. The
 * cascade multiplies the gains of its stages. Evaluation changes no state, so results depend only
 * on the coefficients last set or loaded.
 */
#include "audio/dsp/biquad_response.h"

#include <algorithm>
#include <cmath>

#include "core/list_serializer.h"
#include "core/object_registry.h"

namespace Orlo::Audio::DSP::Functions {

ORLO_REGISTER_FACTORY(CBiquadGain, Math::IFunction);
ORLO_REGISTER_FACTORY(CBiquadPhaseShift, Math::IFunction);
ORLO_REGISTER_FACTORY(CMonoQuadGain, Math::IFunction);
ORLO_REGISTER_FACTORY(CMonoQuadPhaseShift, Math::IFunction);
ORLO_REGISTER_FACTORY(CFilterCascadeGainResponse, Math::IFunction);

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// Reads one coefficient: a missing key resets it on a complete stream and leaves it on an
// incremental one. False when it was missing.
bool ReadCoefficient(Serialization::IReadDataStream& stream, const char* key, double& value,
                     double defaultValue)
{
    if (stream.ReadDouble(key, &value))
        return true;
    if (!stream.IsIncremental())
        value = defaultValue;
    return false;
}

// Real and imaginary parts of the numerator (with the sign of its angle as a lag) and of the
// denominator of a biquad at w radians per sample.
struct BiquadTerms
{
    double nr, ni, dr, di;
};

// Puts z^-1 = e^(-jw) into both polynomials and negates both imaginary parts. Magnitudes are
// unaffected, while angles come out as lags. With only b1 = 1 and w = pi/2, nr is 0 and ni is 1, a
// quarter turn of lag.
BiquadTerms GetBiquadTerms(const CBiquadFrequencyResponse& f, double w)
{
    const double c1 = std::cos(w), s1 = std::sin(w);
    const double c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    return {f.m_b0 + f.m_b1 * c1 + f.m_b2 * c2, f.m_b1 * s1 + f.m_b2 * s2, 1.0 - f.m_a1 * c1 - f.m_a2 * c2,
            -(f.m_a1 * s1 + f.m_a2 * s2)};
}

} // namespace

double AngleInTurns(double re, double im)
{
    const double m = std::sqrt(re * re + im * im);
    // NaN compares unequal to zero, so it needs its own test beside the zero check.
    if (!(m != 0.0) || std::isnan(m))
        return 0.0;
    const double t = std::acos(re / m) * kInvTwoPi;
    // acos covers only the upper half turn, so a negative im mirrors the result: (0, -1) gives t =
    // 0.25 and returns 0.75. Negative zero passes the >= test, which keeps the angle of a
    // denominator without feedback at 0 instead of 1.
    return im >= 0.0 ? t : 1.0 - t;
}

bool CBiquadFrequencyResponse::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteDouble("inputCoeff0", m_b0);
    ok = stream.WriteDouble("inputCoeff1", m_b1) && ok;
    ok = stream.WriteDouble("inputCoeff2", m_b2) && ok;
    ok = stream.WriteDouble("outputCoeff1", m_a1) && ok;
    ok = stream.WriteDouble("outputCoeff2", m_a2) && ok;
    ok = stream.WriteDouble("invSampleRate", m_invSampleRate) && ok;
    return ok;
}

bool CBiquadFrequencyResponse::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    bool ok = ReadCoefficient(stream, "inputCoeff0", m_b0, 1.0);
    // The read stands before && so that a key missing earlier doesn't stop later fields from being
    // read or reset.
    ok = ReadCoefficient(stream, "inputCoeff1", m_b1, 0.0) && ok;
    ok = ReadCoefficient(stream, "inputCoeff2", m_b2, 0.0) && ok;
    ok = ReadCoefficient(stream, "outputCoeff1", m_a1, 0.0) && ok;
    ok = ReadCoefficient(stream, "outputCoeff2", m_a2, 0.0) && ok;
    ok = ReadCoefficient(stream, "invSampleRate", m_invSampleRate, 0.0) && ok;
    // A complete stream with a missing key reports false, yet every field has been set by then, to
    // its read value or its default.
    return ok || stream.IsIncremental();
}

double CBiquadGain::Evaluate(double x) const
{
    // At 48000 Hz, x = 30000 gives 0.625, which is held at 0.5, so w stays at pi. An inverse
    // sample rate of 0 makes every finite frequency evaluate as 0 Hz.
    const double r = std::min(x * m_invSampleRate, 0.5);
    const BiquadTerms t = GetBiquadTerms(*this, kTwoPi * r);
    return std::sqrt(t.nr * t.nr + t.ni * t.ni) * (1.0 / std::sqrt(t.dr * t.dr + t.di * t.di));
}

double CBiquadPhaseShift::Evaluate(double x) const
{
    const double r = x * m_invSampleRate;
    // Unlike the gain, the phase is cut off instead of held; exactly half the sample rate is still
    // evaluated.
    if (r > 0.5)
        return 0.0;
    // The denominator takes the feedback coefficients with the sign the gain gives them: they are
    // added in the recursion, so the denominator is 1 - a1 z^-1 - a2 z^-2.
    const BiquadTerms t = GetBiquadTerms(*this, kTwoPi * r);
    return AngleInTurns(t.nr, t.ni) - AngleInTurns(t.dr, t.di);
}

bool CMonoQuadFrequencyResponse::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteDouble("inputCoeff0", m_b0);
    ok = stream.WriteDouble("inputCoeff1", m_b1) && ok;
    ok = stream.WriteDouble("outputCoeff1", m_a1) && ok;
    ok = stream.WriteDouble("invSampleRate", m_invSampleRate) && ok;
    return ok;
}

bool CMonoQuadFrequencyResponse::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    // The default here is 0, where the biquad's first coefficient resets to 1.
    bool ok = ReadCoefficient(stream, "inputCoeff0", m_b0, 0.0);
    ok = ReadCoefficient(stream, "inputCoeff1", m_b1, 0.0) && ok;
    ok = ReadCoefficient(stream, "outputCoeff1", m_a1, 0.0) && ok;
    ok = ReadCoefficient(stream, "invSampleRate", m_invSampleRate, 0.0) && ok;
    return ok || stream.IsIncremental();
}

double CMonoQuadGain::Evaluate(double x) const
{
    const double w = kTwoPi * std::min(x * m_invSampleRate, 0.5);
    const double s = std::sin(w), c = std::cos(w);
    const double ni = m_b1 * s, nr = m_b0 + m_b1 * c;
    // The sign of di differs from the phase version but vanishes in the square. With b0 = 0.5, b1
    // = 0 and a1 = 0.5 the gain is 0.5 / 0.5 = 1 at 0 Hz and 0.5 / 1.5, about 0.33, at half the
    // sample rate.
    const double di = m_a1 * s, dr = 1.0 - m_a1 * c;
    return std::sqrt(ni * ni + nr * nr) * (1.0 / std::sqrt(di * di + dr * dr));
}

double CMonoQuadPhaseShift::Evaluate(double x) const
{
    if (x * m_invSampleRate > 0.5)
        return 0.0;
    const double w = kTwoPi * x * m_invSampleRate;
    const double s = std::sin(w), c = std::cos(w);
    // Same sign convention as the gain: the denominator is 1 - a1 z^-1.
    return AngleInTurns(m_b0 + m_b1 * c, m_b1 * s) - AngleInTurns(1.0 - m_a1 * c, -m_a1 * s);
}

double CFilterCascadeGainResponse::Evaluate(double x) const
{
    // 1.0 is the neutral factor, so a cascade without stages has unity gain. An odd stage switched
    // on with its default coefficients makes the whole product 0.
    double g = m_useOddStage ? m_oddStage.Evaluate(x) : 1.0;
    for (const CBiquadGain& stage : m_stages)
        g *= stage.Evaluate(x);
    return g;
}

bool CFilterCascadeGainResponse::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool ok = stream.WriteObject("biquads", Serialization::TStdContainerSerializer(m_stages, "filter"));
    ok = stream.WriteBool("useOddStage", m_useOddStage) && ok;
    // Written even when switched off, so its coefficients survive a save.
    ok = stream.WriteObject("oddFilter", m_oddStage) && ok;
    return ok;
}

bool CFilterCascadeGainResponse::DeSerializeFrom(Serialization::IReadDataStream& stream)
{
    Serialization::TStdContainerDeSerializer stages(m_stages, "filter");
    bool ok = stream.ReadObject("biquads", stages);
    if (!stream.ReadBool("useOddStage", &m_useOddStage)) {
        if (!stream.IsIncremental())
            m_useOddStage = false;
        // Counts as a failure only for a complete stream; the return below overrides it for an
        // incremental one.
        ok = false;
    }
    ok = stream.ReadObject("oddFilter", m_oddStage) && ok;
    return ok || stream.IsIncremental();
}

} // namespace Orlo::Audio::DSP::Functions
