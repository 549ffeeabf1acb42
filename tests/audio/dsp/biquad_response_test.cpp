/*
 * Checks functions that turn a frequency in hertz into the gain or the phase lag of first-order,
 * second-order and cascaded filter sections. The tests set coefficients and an inverse sample rate
 * directly, call Evaluate and compare with values worked out by hand on the unit circle. The same
 * objects are then stored to and restored from a memory stream, where missing keys are treated
 * differently for complete and for incremental streams. Finally the object registry has to create
 * and clone each class by its identifier.
 */
#include "audio/dsp/biquad_response.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "core/memory_data_object.h"
#include "core/object_registry.h"

namespace {

using namespace Orlo::Audio::DSP::Functions;
using Orlo::Serialization::IDeSerialize;
using Orlo::Serialization::IReadDataStream;

// Sections store the inverse of the sample rate. At 48000 Hz the Nyquist frequency is 24000 Hz and
// a quarter of the rate is 12000 Hz, the points where expected values are easy to derive.
constexpr double kRate = 1.0 / 48000;

// The feedback coefficient a1 is added in the recursion: Gain(0.1, 0, 0, 0.9, 0) stands for y[n] =
// 0.1 * x[n] + 0.9 * y[n-1]. Flipping its sign would swap the values at 0 Hz and at Nyquist.
CBiquadGain Gain(double b0, double b1, double b2, double a1, double a2)
{
    CBiquadGain g;
    g.m_b0 = b0, g.m_b1 = b1, g.m_b2 = b2, g.m_a1 = a1, g.m_a2 = a2, g.m_invSampleRate = kRate;
    return g;
}

CBiquadPhaseShift Phase(double b0, double b1, double b2, double a1, double a2)
{
    CBiquadPhaseShift p;
    p.m_b0 = b0, p.m_b1 = b1, p.m_b2 = b2, p.m_a1 = a1, p.m_a2 = a2, p.m_invSampleRate = kRate;
    return p;
}

// Gains of known sections at known frequencies.
template <class Gain> struct TGainCase
{
    const char* name;
    Gain gain;
    // The expected gain is a linear factor, not decibels.
    double hz, expected;
};

// Callers have to name the template argument, since it cannot be deduced from a braced list. In
// here Gain means that type and hides the helper function of the same name.
template <class Gain> void ExpectGains(const std::vector<TGainCase<Gain>>& cases, double tolerance)
{
    for (const TGainCase<Gain>& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.gain.Evaluate(c.hz), c.expected, tolerance);
    }
}

TEST(BiquadResponse, GainOfKnownSections)
{
    CBiquadGain identity;
    // At 0 Hz the delay factor is 1, so the low-pass gives 0.1 / (1 - 0.9) = 1. At Nyquist it is
    // -1, which gives 0.1 / (1 + 0.9). Higher frequencies are held at Nyquist.
    ExpectGains<CBiquadGain>(
        {
            {"default at 0 Hz", identity, 0, 1},
            {"default at 30 kHz", identity, 30000, 1},
            {"half", Gain(0.5, 0, 0, 0, 0), 7000, 0.5},
            {"one-pole low-pass at 0 Hz", Gain(0.1, 0, 0, 0.9, 0), 0, 1},
            {"one-pole low-pass at Nyquist", Gain(0.1, 0, 0, 0.9, 0), 24000, 0.1 / 1.9},
            {"above Nyquist reads Nyquist", Gain(0.1, 0, 0, 0.9, 0), 30000, 0.1 / 1.9},
            {"delay", Gain(0, 1, 0, 0, 0), 6000, 1},
        },
        1e-15);
}

TEST(BiquadResponse, PhaseShiftIsTheLagInTurns)
{
    EXPECT_EQ(CBiquadPhaseShift().Evaluate(1000), 0.0);
    // One sample of delay at 6000 Hz is 6000 / 48000 = 0.125 of a turn.
    EXPECT_NEAR(Phase(0, 1, 0, 0, 0).Evaluate(6000), 0.125, 1e-15); // one-sample delay
    // Above Nyquist the phase shift is 0, unlike the gain, which keeps its Nyquist value.
    EXPECT_EQ(Phase(0, 1, 0, 0, 0).Evaluate(30000), 0.0);
    // A one-pole low-pass lags by atan(0.9) at a quarter of the sample rate: the feedback
    // coefficient is added in the recursion, as the gain takes it.
    const double lag = Phase(0.1, 0, 0, 0.9, 0).Evaluate(12000);
    // Subtracting the floor brings the lag into the range from 0 to 1, so the check does not
    // depend on which whole turn Evaluate returns. The delay factor here is -i, the denominator 1
    // + 0.9i, and its angle atan(0.9).
    EXPECT_NEAR(lag - std::floor(lag), std::atan(0.9) / (2 * std::numbers::pi), 1e-12);
    CMonoQuadPhaseShift first;
    first.m_b0 = 0.1, first.m_a1 = 0.9, first.m_invSampleRate = kRate;
    const double firstLag = first.Evaluate(12000);
    EXPECT_NEAR(firstLag - std::floor(firstLag), std::atan(0.9) / (2 * std::numbers::pi), 1e-12);
}

TEST(BiquadResponse, AngleInTurnsRunsAnticlockwiseFromZeroToOne)
{
    // The origin has no direction; zero is the agreed answer, and a NaN below gets the same
    // instead of spreading.
    EXPECT_EQ(AngleInTurns(0, 0), 0.0);
    EXPECT_EQ(AngleInTurns(NAN, 1), 0.0);
    EXPECT_NEAR(AngleInTurns(0, 1), 0.25, 1e-15);
    EXPECT_NEAR(AngleInTurns(-1, 0), 0.5, 1e-15);
    // Straight down is three quarters of a turn, not minus one quarter as a signed arctangent
    // would put it.
    EXPECT_NEAR(AngleInTurns(0, -1), 0.75, 1e-15);
}

CMonoQuadGain FirstOrder(double b0, double b1, double a1)
{
    CMonoQuadGain g;
    g.m_b0 = b0, g.m_b1 = b1, g.m_a1 = a1, g.m_invSampleRate = kRate;
    return g;
}

TEST(BiquadResponse, FirstOrderGainOfKnownSections)
{
    // At a quarter of the rate the low-pass denominator is 1 + 0.9i with length sqrt(1 + 0.81),
    // and the two-tap sum is 1 - i with length sqrt(2). At Nyquist the two taps cancel.
    ExpectGains<CMonoQuadGain>(
        {
            {"one-pole low-pass at 0 Hz", FirstOrder(0.1, 0, 0.9), 0, 1},
            {"one-pole low-pass at a quarter of the rate", FirstOrder(0.1, 0, 0.9), 12000,
             0.1 / std::sqrt(1.81)},
            {"one-pole low-pass at Nyquist", FirstOrder(0.1, 0, 0.9), 24000, 0.1 / 1.9},
            {"above Nyquist reads Nyquist", FirstOrder(0.1, 0, 0.9), 30000, 0.1 / 1.9},
            {"one-sample delay", FirstOrder(0, 1, 0), 6000, 1},
            {"two-tap sum at 0 Hz", FirstOrder(1, 1, 0), 0, 2},
            {"two-tap sum at a quarter of the rate", FirstOrder(1, 1, 0), 12000, std::sqrt(2.0)},
            {"two-tap sum at Nyquist", FirstOrder(1, 1, 0), 24000, 0},
        },
        1e-12);
}

TEST(BiquadResponse, MonoQuadAndCascadeGains)
{
    CMonoQuadGain first;
    first.m_invSampleRate = kRate;
    // A default first-order section has b0 = 0 and blocks everything, while a default second-order
    // section passes its input unchanged.
    EXPECT_EQ(first.Evaluate(1000), 0.0);
    first.m_b0 = 1;
    EXPECT_EQ(first.Evaluate(1000), 1.0);

    CFilterCascadeGainResponse cascade;
    // Stage gains are multiplied, so a cascade without stages yields the empty product, 1.
    EXPECT_EQ(cascade.Evaluate(1000), 1.0);
    cascade.m_useOddStage = true;
    // The odd stage counts only while the flag is set. Left at its default it has gain 0 and pulls
    // the whole product to 0.
    EXPECT_EQ(cascade.Evaluate(1000), 0.0);
    cascade.m_useOddStage = false;
    cascade.m_stages.resize(2);
    EXPECT_EQ(cascade.Evaluate(1000), 1.0);
    cascade.m_stages[0] = Gain(0.5, 0, 0, 0, 0);
    cascade.m_stages[1] = Gain(0.5, 0, 0, 0, 0);
    cascade.m_oddStage = first;
    cascade.m_useOddStage = true;
    // Two halves times an odd stage of gain 1 make 0.25.
    EXPECT_EQ(cascade.Evaluate(1000), 0.25);
}

// Reads a stream as an incremental one: what a partial state looks like.
class CIncremental final : public virtual IReadDataStream
{
public:
    explicit CIncremental(IReadDataStream& inner) : m_inner(inner) {}
    // The one answer that differs from the wrapped stream; the read calls are passed on unchanged.
    bool IsIncremental() const override { return true; }
    bool ReadObject(const char* n, IDeSerialize& t) override { return m_inner.ReadObject(n, t); }
    bool ReadData(const char* n, void** d, size_t* s) override { return m_inner.ReadData(n, d, s); }
    bool ReadData(const char* n, void** d, int* s) override { return m_inner.ReadData(n, d, s); }
    bool ReadString(const char* n, char** t) override { return m_inner.ReadString(n, t); }
    bool ReadDouble(const char* n, double* v) override { return m_inner.ReadDouble(n, v); }
    bool ReadFloat(const char* n, float* v) override { return m_inner.ReadFloat(n, v); }
    bool ReadInt64(const char* n, int64_t* v) override { return m_inner.ReadInt64(n, v); }
    bool ReadInt(const char* n, int32_t* v) override { return m_inner.ReadInt(n, v); }
    bool ReadBool(const char* n, bool* v) override { return m_inner.ReadBool(n, v); }
    bool ReadDataBuffer(const char* n, void* b, size_t* s) override
    {
        return m_inner.ReadDataBuffer(n, b, s);
    }
    const Orlo::Containers::IConstNamedAttributes* GetContext() const override
    {
        return m_inner.GetContext();
    }

private:
    // Held by reference, so the wrapped stream must outlive this object.
    IReadDataStream& m_inner;
};

TEST(BiquadResponse, MissingKeysResetOnCompleteStreamsAndStayOnIncrementalOnes)
{
    Orlo::Serialization::CMemDataObject stream;
    // The only key in the stream. It belongs to b1, as the checks below show, so the other members
    // find nothing to read.
    stream.WriteDouble("inputCoeff1", 0.25);
    CBiquadGain complete = Gain(3, 0, 0, 0, 0);
    // A false result does not mean that the object was left alone: b1 is read, while b0 falls back
    // to 1 and the inverse rate to 0.
    EXPECT_FALSE(complete.DeSerializeFrom(stream));
    EXPECT_EQ(complete.m_b0, 1.0);
    EXPECT_EQ(complete.m_b1, 0.25);
    EXPECT_EQ(complete.m_invSampleRate, 0.0);

    CBiquadGain partial = Gain(3, 0, 0, 0, 0);
    CIncremental incremental(stream);
    // For an incremental stream absent keys are no failure. The 3 in b0 survives and only b1
    // changes.
    EXPECT_TRUE(partial.DeSerializeFrom(incremental));
    EXPECT_EQ(partial.m_b0, 3.0);
    EXPECT_EQ(partial.m_b1, 0.25);
}

TEST(BiquadResponse, CascadeRoundTripsItsStagesAndOddStage)
{
    CFilterCascadeGainResponse cascade;
    // The stages differ in b0 (1, 2, 3) and b1 (0, 0.1, 0.2), so swapped or repeated stages would
    // be noticed.
    for (int i = 0; i < 3; ++i)
        cascade.m_stages.push_back(Gain(i + 1, 0.1 * i, 0, 0.5, -0.25));
    cascade.m_useOddStage = true;
    cascade.m_oddStage.m_b0 = 0.75;
    Orlo::Serialization::CMemDataObject stream;
    ASSERT_TRUE(cascade.SerializeTo(stream));

    CFilterCascadeGainResponse copy;
    ASSERT_TRUE(copy.DeSerializeFrom(stream));
    ASSERT_EQ(copy.m_stages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.m_stages[i].m_b0, i + 1.0);
        // Compared exactly, so storing and reading back must not round a double.
        EXPECT_EQ(copy.m_stages[i].m_b1, 0.1 * i);
        EXPECT_EQ(copy.m_stages[i].m_a2, -0.25);
    }
    EXPECT_TRUE(copy.m_useOddStage);
    EXPECT_EQ(copy.m_oddStage.m_b0, 0.75);

    Orlo::Serialization::CMemDataObject withoutFlag;
    withoutFlag.WriteObject("oddFilter", cascade.m_oddStage);
    // copy still has the flag set from the round trip above, so this shows that a missing flag
    // switches the odd stage off even when the stage itself is stored.
    EXPECT_FALSE(copy.DeSerializeFrom(withoutFlag));
    EXPECT_FALSE(copy.m_useOddStage);
}

TEST(BiquadResponse, RegistryMakesEachClassOnlyForItsOwnIdentifiers)
{
    using Orlo::Math::IFunction;
    for (const char* id : {CBiquadGain::kClassId, CBiquadPhaseShift::kClassId, CMonoQuadGain::kClassId,
                           CMonoQuadPhaseShift::kClassId, CFilterCascadeGainResponse::kClassId}) {
        SCOPED_TRACE(id);
        // The caller owns the created object and likewise the clone below, hence the smart
        // pointers.
        std::unique_ptr<IFunction> made(Orlo::Runtime::CreateObject<IFunction>(id));
        ASSERT_TRUE(made);
        EXPECT_STREQ(made->GetTypeId(), id);
        std::unique_ptr<IFunction> copy(made->Clone());
        EXPECT_STREQ(copy->GetTypeId(), id);
    }
    EXPECT_EQ(Orlo::Runtime::CreateObject(CBiquadGain::kClassId, "{00000000-0000-0000-0000-000000000000}"),
              nullptr);
}

} // namespace
