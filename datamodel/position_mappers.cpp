#include "datamodel/position_mappers.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/named_attributes.h"
#include "core/text_utilities.h"
#include "math/functions_library.h"
#include "math/library_functions.h"

namespace Orlo::DataModel::Objects {

namespace {

// Snaps booleans to an end and rounds discrete values; continuous values pass unchanged.
double Adjust(double value, double minimum, double maximum, int type)
{
    return CoreUtilities::RoundParamValue(value, minimum, maximum, type);
}

bool OnOneSideOfZero(double minimum, double maximum)
{
    return (minimum > 0 && maximum > 0) || (minimum < 0 && maximum < 0);
}

} // namespace

// CLinearPositionMapper

CLinearPositionMapper::CLinearPositionMapper(int type, double minimum, double maximum)
    : m_type(type), m_min(minimum), m_max(maximum)
{
    UpdateRange();
}

void CLinearPositionMapper::SetMin(double minimum)
{
    m_min = minimum;
    UpdateRange();
}

void CLinearPositionMapper::SetMax(double maximum)
{
    m_max = maximum;
    UpdateRange();
}

void CLinearPositionMapper::UpdateRange()
{
    const double range = m_max - m_min;
    // An empty range would divide by zero; every value then sits at position 0.
    m_range = (range == 0 || std::isnan(range)) ? 1.0 : range;
}

double CLinearPositionMapper::ValueToPosition(double value) const
{
    return (Adjust(value, m_min, m_max, m_type) - m_min) / m_range;
}

double CLinearPositionMapper::PositionToValue(double position) const
{
    // The difference itself, not the stored range: an empty range always gives the minimum.
    return Adjust((m_max - m_min) * position + m_min, m_min, m_max, m_type);
}

IParamPositionMapper* CLinearPositionMapper::Clone() const
{
    return new CLinearPositionMapper(*this);
}

// CLogPositionMapper

CLogPositionMapper::CLogPositionMapper(int type, double minimum, double maximum)
    : m_type(type), m_min(minimum), m_max(maximum)
{
    if (m_min != 0 && m_min != m_max)
        m_scale = 1.0 / std::log(m_max / m_min);
}

double CLogPositionMapper::ValueToPosition(double value) const
{
    // A bound at 0 has no logarithm: every value but the other bound collapses onto the zero end.
    if (m_min == 0)
        return value == m_max ? 1.0 : 0.0;
    if (m_max == 0)
        return value == m_min ? 0.0 : 1.0;
    const double adjusted = Adjust(value, m_min, m_max, m_type);
    if (!OnOneSideOfZero(m_min, m_max)) {
        // A range across 0 has no geometric mean; it maps linearly rather than to NaN.
        const double position = (adjusted - m_min) / (m_max - m_min);
        return std::isfinite(position) ? position : (position > 0 ? 1.0 : 0.0);
    }
    const double ratio = adjusted / m_min;
    // A value at or beyond 0 lies infinitely far past the end nearer to 0; report that end.
    double position = ratio > 0 ? std::log(ratio) * m_scale : -HUGE_VAL * m_scale;
    if (std::isnan(position))
        position = 0.0;
    else if (std::isinf(position))
        position = position > 0 ? 1.0 : 0.0;
    return position;
}

double CLogPositionMapper::PositionToValue(double position) const
{
    double value;
    if (m_min == 0)
        value = position >= 1 ? m_max : 0.0;
    else if (m_max == 0)
        value = position <= 0 ? m_min : 0.0;
    else if (!OnOneSideOfZero(m_min, m_max))
        value = (m_max - m_min) * position + m_min;
    else if (m_min > 0)
        value = std::pow(m_min, 1 - position) * std::pow(m_max, position);
    else
        value = -(std::pow(-m_min, 1 - position) * std::pow(-m_max, position));
    // Positions far outside 0 to 1 can overflow, and a NaN position has no place on the range.
    if (!std::isfinite(value))
        value = position > 0.5 ? m_max : m_min;
    return Adjust(value, m_min, m_max, m_type);
}

IParamPositionMapper* CLogPositionMapper::Clone() const
{
    return new CLogPositionMapper(*this);
}

// CFunctionPositionMapper

namespace {

std::unique_ptr<Math::IFunction> OwnedOrIdentity(Math::IFunction* function)
{
    std::unique_ptr<Math::IFunction> owned(function);
    if (!owned)
        owned.reset(Math::GetIdentityFunction().Clone());
    return owned;
}

} // namespace

CFunctionPositionMapper::CFunctionPositionMapper(int type, double minimum, double maximum,
                                                 Math::IFunction* positionToValue,
                                                 Math::IFunction* valueToPosition)
    : m_type(type), m_min(minimum), m_max(maximum), m_positionToValue(OwnedOrIdentity(positionToValue)),
      m_valueToPosition(OwnedOrIdentity(valueToPosition))
{
    if (m_max - m_min != 0)
        m_scale = 1.0 / (m_max - m_min);
}

CFunctionPositionMapper::CFunctionPositionMapper(const CFunctionPositionMapper& other)
    : IParamPositionMapper(), m_type(other.m_type), m_min(other.m_min), m_max(other.m_max),
      m_scale(other.m_scale), m_positionToValue(OwnedOrIdentity(other.m_positionToValue->Clone())),
      m_valueToPosition(OwnedOrIdentity(other.m_valueToPosition->Clone()))
{
}

CFunctionPositionMapper::~CFunctionPositionMapper() = default;

double CFunctionPositionMapper::ValueToPosition(double value) const
{
    return m_valueToPosition->Evaluate((Adjust(value, m_min, m_max, m_type) - m_min) * m_scale);
}

double CFunctionPositionMapper::PositionToValue(double position) const
{
    return Adjust((m_max - m_min) * m_positionToValue->Evaluate(position) + m_min, m_min, m_max, m_type);
}

IParamPositionMapper* CFunctionPositionMapper::Clone() const
{
    return new CFunctionPositionMapper(*this);
}

// Response curves

int GetResponseCurveAttribute(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    static constexpr struct
    {
        const char* keyword;
        int kind;
    } kKeywords[] = {
        {"exp", kResponseCurveExp},       {"log", kResponseCurveLog},
        {"exp1", kResponseCurveExp1},     {"log1", kResponseCurveLog1},
        {"exp2", kResponseCurveExp2},     {"log2", kResponseCurveLog2},
        {"exp3", kResponseCurveExp3},     {"log3", kResponseCurveLog3},
        {"square", kResponseCurveSquare}, {"square_root", kResponseCurveSquareRoot},
    };
    const char* text = attributes.GetValue(name);
    if (!text)
        return kResponseCurveLinear;
    for (const auto& keyword : kKeywords) {
        if (std::strcmp(text, keyword.keyword) == 0)
            return keyword.kind;
    }
    return kResponseCurveLinear;
}

namespace {

// One shaping function in both forms: the plain function and the shared function object.
struct CurveShape
{
    ShapeFunction shape;
    const Math::IFunction& (*function)();
};

constexpr CurveShape kIdentity = {&Math::FunctionsLibrary::Identity, &Math::GetIdentityFunction};

// The (forward, backward) shapes of a kind. Kinds 0 to 6 are listed ("log3", "log2", "log1", none,
// "square_root", "log", the default); kind 12 - k swaps the pair of kind k; any other kind is the
// identity.
std::pair<const CurveShape*, const CurveShape*> ResponseCurvePair(int kind)
{
    namespace Library = Math::FunctionsLibrary;
    static constexpr CurveShape kPairs[][2] = {
        {{&Library::NormLog3, &Math::GetNormLog3Function}, {&Library::NormExp3, &Math::GetNormExp3Function}},
        {{&Library::NormLog2, &Math::GetNormLog2Function}, {&Library::NormExp2, &Math::GetNormExp2Function}},
        {{&Library::NormLog1, &Math::GetNormLog1Function}, {&Library::NormExp1, &Math::GetNormExp1Function}},
        {kIdentity, kIdentity},
        {{&Library::SquareRoot, &Math::GetSquareRootFunction}, {&Library::Square, &Math::GetSquareFunction}},
        {{&Library::NormLog, &Math::GetNormLogFunction}, {&Library::NormExp, &Math::GetNormExpFunction}},
        {kIdentity, kIdentity},
    };
    if (kind >= 0 && kind <= 6)
        return {&kPairs[kind][0], &kPairs[kind][1]};
    if (kind >= 7 && kind <= 12)
        return {&kPairs[12 - kind][1], &kPairs[12 - kind][0]};
    return {&kIdentity, &kIdentity};
}

} // namespace

void GetResponseCurveShapes(int kind, ShapeFunction* forward, ShapeFunction* backward)
{
    const auto [first, second] = ResponseCurvePair(kind);
    if (forward)
        *forward = first->shape;
    if (backward)
        *backward = second->shape;
}

void GetResponseCurveFunctions(int kind, const Math::IFunction** forward, const Math::IFunction** backward)
{
    const auto [first, second] = ResponseCurvePair(kind);
    if (forward)
        *forward = &first->function();
    if (backward)
        *backward = &second->function();
}

} // namespace Orlo::DataModel::Objects
