#pragma once

#include <memory>

namespace Orlo::Math {
class IFunction;
} // namespace Orlo::Math

namespace Orlo::Containers {
class IConstNamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::DataModel::Objects {

// Converts between a parameter's value and a normalised position (0 to 1), what knobs, sliders,
// MIDI controllers and hosts work with. Neither side is clamped: a value outside the range gives
// a position outside 0 to 1 and the other way round. Held by a parameter description; no lock.
class IParamPositionMapper
{
public:
    virtual double ValueToPosition(double value) const = 0;
    virtual double PositionToValue(double position) const = 0;
    virtual IParamPositionMapper* Clone() const = 0;
    virtual ~IParamPositionMapper() = default;
};

// Straight line from minimum (position 0) to maximum (position 1). Every parameter description
// embeds one and keeps it in step with its type and range.
class CLinearPositionMapper : public virtual IParamPositionMapper
{
public:
    CLinearPositionMapper(int type, double minimum, double maximum);
    CLinearPositionMapper(const CLinearPositionMapper& other) = default;
    CLinearPositionMapper& operator=(const CLinearPositionMapper& other) = default;

    void SetType(int type) { m_type = type; }
    void SetMin(double minimum);
    void SetMax(double maximum);

    int GetType() const { return m_type; }
    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }
    // maximum - minimum, or 1 when that is 0 (or NaN).
    double GetRange() const { return m_range; }

    // IParamPositionMapper
    double ValueToPosition(double value) const override;
    double PositionToValue(double position) const override;
    IParamPositionMapper* Clone() const override;

private:
    void UpdateRange();

    int m_type;
    double m_min;
    double m_max;
    double m_range = 1.0;
};

// Geometric interpolation between minimum and maximum (frequencies, times). Meant for a range
// on one side of zero; other ranges still give finite results: with a bound at 0 every value
// collapses onto the zero end, and a range that crosses 0 maps linearly.
class CLogPositionMapper : public virtual IParamPositionMapper
{
public:
    CLogPositionMapper(int type, double minimum, double maximum);

    int GetType() const { return m_type; }
    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }

    // IParamPositionMapper
    double ValueToPosition(double value) const override;
    double PositionToValue(double position) const override;
    IParamPositionMapper* Clone() const override;

private:
    int m_type;
    double m_min;
    double m_max;
    double m_scale = 1.0;
};

// A normalised shaping function of 0 to 1 onto itself, such as the library's NormLog2.
using ShapeFunction = double (*)(double);

// Shapes the position with a pair of normalised functions that are each other's inverse on
// 0 to 1: value = minimum + (maximum - minimum) * positionToValue(position), and back through
// valueToPosition. Owns both function objects and clones them with the mapper.
class CFunctionPositionMapper : public virtual IParamPositionMapper
{
public:
    // Takes both functions over; a null function stands for the identity.
    CFunctionPositionMapper(int type, double minimum, double maximum, Math::IFunction* positionToValue,
                            Math::IFunction* valueToPosition);
    CFunctionPositionMapper(const CFunctionPositionMapper& other);
    CFunctionPositionMapper& operator=(const CFunctionPositionMapper&) = delete;
    ~CFunctionPositionMapper() override;

    int GetType() const { return m_type; }
    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }
    const Math::IFunction& GetPositionToValueFunction() const { return *m_positionToValue; }
    const Math::IFunction& GetValueToPositionFunction() const { return *m_valueToPosition; }

    // IParamPositionMapper
    double ValueToPosition(double value) const override;
    double PositionToValue(double position) const override;
    IParamPositionMapper* Clone() const override;

private:
    int m_type;
    double m_min;
    double m_max;
    double m_scale = 1.0;
    // Never null.
    std::unique_ptr<Math::IFunction> m_positionToValue;
    std::unique_ptr<Math::IFunction> m_valueToPosition;
};

// Response curve kinds. Kind k and kind 12 - k use the same two functions, swapped; kinds
// without a keyword (3, 6, 9 and anything outside 0 to 12) are the identity.
constexpr int kResponseCurveLog3 = 0;
constexpr int kResponseCurveLog2 = 1;
constexpr int kResponseCurveLog1 = 2;
constexpr int kResponseCurveSquareRoot = 4;
constexpr int kResponseCurveLog = 5;
constexpr int kResponseCurveLinear = 6;
constexpr int kResponseCurveExp = 7;
constexpr int kResponseCurveSquare = 8;
constexpr int kResponseCurveExp1 = 10;
constexpr int kResponseCurveExp2 = 11;
constexpr int kResponseCurveExp3 = 12;

// The kind named by an attribute's text ("log2", "square_root", ...; skins use the attribute
// "response_curve"). Case-sensitive; an absent attribute or an unknown text gives the linear kind.
int GetResponseCurveAttribute(const Containers::IConstNamedAttributes& attributes, const char* name);
// The kind's (forward, backward) pair of library functions; both are always set.
void GetResponseCurveShapes(int kind, ShapeFunction* forward, ShapeFunction* backward);
// The same pair as the process-wide shared function objects, borrowed: callers that keep one
// (a function position mapper) store a Clone. Both are always set; a null slot is skipped.
void GetResponseCurveFunctions(int kind, const Math::IFunction** forward, const Math::IFunction** backward);

} // namespace Orlo::DataModel::Objects
