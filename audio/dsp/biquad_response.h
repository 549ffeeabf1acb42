#pragma once

#include <vector>

#include "math/function.h"

// Frequency responses of filter sections as serialisable function objects of the frequency in
// hertz, for the response curves of the editor: second-order (biquad) and first-order
// (mono-quad) sections, and the gain of a cascade. Feedback coefficients are added:
// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]. Plain values without locks;
// the owner hands copies (Clone) to other threads.
namespace Orlo::Audio::DSP::Functions {

// The angle of re + j im, anticlockwise from the positive real axis, in turns in [0, 1); 0 for a
// zero (or NaN) magnitude.
double AngleInTurns(double re, double im);

// The coefficients of a biquad section and their serialisation; evaluation is the subclasses'.
class CBiquadFrequencyResponse : public virtual Math::IFunction
{
public:
    CBiquadFrequencyResponse() = default;
    CBiquadFrequencyResponse(const CBiquadFrequencyResponse&) = default;
    CBiquadFrequencyResponse& operator=(const CBiquadFrequencyResponse&) = default;

    // ISerialize / IDeSerialize: a key missing from a complete stream resets its field to the
    // default; an incremental stream leaves it.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    double m_b0 = 1.0;
    double m_b1 = 0.0;
    double m_b2 = 0.0;
    double m_a1 = 0.0;
    double m_a2 = 0.0;
    double m_invSampleRate = 0.0;
};

// Linear magnitude; frequencies above half the sample rate read as half the sample rate.
class CBiquadGain final : public CBiquadFrequencyResponse
{
public:
    static constexpr const char* kClassId = "{F5A5C4CC-51D6-49ec-A269-A3B2B1E8037E}";

    double Evaluate(double x) const override;
    Math::IFunction* Clone() const override { return new CBiquadGain(*this); }
    const char* GetTypeId() const override { return kClassId; }
};

// Phase lag in turns (a one-sample delay at a quarter of the sample rate is 0.25), not wrapped,
// between -1 and 1; 0 above half the sample rate.
class CBiquadPhaseShift final : public CBiquadFrequencyResponse
{
public:
    static constexpr const char* kClassId = "{EAC674E4-4C25-46bd-8D83-F9BB83604BA7}";

    double Evaluate(double x) const override;
    Math::IFunction* Clone() const override { return new CBiquadPhaseShift(*this); }
    const char* GetTypeId() const override { return kClassId; }
};

// A first-order section y[n] = b0 x[n] + b1 x[n-1] + a1 y[n-1]. Every default is 0, so a default
// section has no gain at all.
class CMonoQuadFrequencyResponse : public virtual Math::IFunction
{
public:
    CMonoQuadFrequencyResponse() = default;
    CMonoQuadFrequencyResponse(const CMonoQuadFrequencyResponse&) = default;
    CMonoQuadFrequencyResponse& operator=(const CMonoQuadFrequencyResponse&) = default;

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    double m_b0 = 0.0;
    double m_b1 = 0.0;
    double m_a1 = 0.0;
    double m_invSampleRate = 0.0;
};

class CMonoQuadGain final : public CMonoQuadFrequencyResponse
{
public:
    static constexpr const char* kClassId = "{6B11EF2E-A2FC-461f-8775-5CAA554B2F35}";

    double Evaluate(double x) const override;
    Math::IFunction* Clone() const override { return new CMonoQuadGain(*this); }
    const char* GetTypeId() const override { return kClassId; }
};

class CMonoQuadPhaseShift final : public CMonoQuadFrequencyResponse
{
public:
    static constexpr const char* kClassId = "{48B0C70A-D795-4688-B588-A030C7283963}";

    double Evaluate(double x) const override;
    Math::IFunction* Clone() const override { return new CMonoQuadPhaseShift(*this); }
    const char* GetTypeId() const override { return kClassId; }
};

// The product of the gains of biquad stages and, when switched on, of one first-order stage (for
// odd filter orders). Saved as "biquads" (a list under the prefix "filter"), "useOddStage" and
// "oddFilter".
class CFilterCascadeGainResponse final : public virtual Math::IFunction
{
public:
    static constexpr const char* kClassId = "{72AD14F5-FAB4-49ca-ADF7-1D4E49DA19FF}";

    CFilterCascadeGainResponse() = default;
    CFilterCascadeGainResponse(const CFilterCascadeGainResponse&) = default;
    CFilterCascadeGainResponse& operator=(const CFilterCascadeGainResponse&) = default;

    double Evaluate(double x) const override;
    Math::IFunction* Clone() const override { return new CFilterCascadeGainResponse(*this); }
    const char* GetTypeId() const override { return kClassId; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(Serialization::IReadDataStream& stream) override;

    std::vector<CBiquadGain> m_stages;
    bool m_useOddStage = false;
    CMonoQuadGain m_oddStage;
};

} // namespace Orlo::Audio::DSP::Functions
