/*
 * Maps a parameter's value to a widget position and back. ValueToPosition scales the value to 0 to
 * 1, applies the inverse curve, reverses, snaps to the positions and zooms; PositionToValue undoes
 * these steps from the zoom backwards. Binding a description caches its range and the factors
 * derived from it, which both directions read. Setters update their derived fields before they
 * notify, so a listener can convert at once.
 */
#include "datamodel/param_viewer_config.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "math/function.h"

namespace Orlo::DataModel::Controls {

namespace {

// A null function stands for the identity.
double Evaluate(const Math::IFunction* function, double x)
{
    return function ? function->Evaluate(x) : x;
}

} // namespace

CParamViewerConfig::CParamViewerConfig(const Objects::IConstParamInfo* info)
{
    Objects::GetResponseCurveFunctions(Objects::kResponseCurveLinear, &m_forward, &m_inverse);
    SetParamInfo(info);
}

CParamViewerConfig::~CParamViewerConfig()
{
    DetachInfo();
}

// Drops the description without notifying; the cached range and positions count keep their last
// values.
void CParamViewerConfig::DetachInfo()
{
    if (m_info)
        m_info->GetChangedEvent().Disconnect(&m_infoListener);
    m_info = nullptr;
}

void CParamViewerConfig::SetParamInfo(const Objects::IConstParamInfo* info)
{
    // Has to be read before DetachInfo clears m_info.
    const bool dropped = m_info && !info;
    DetachInfo();
    m_info = info;
    if (!info) {
        // Whoever follows the binding (a dialog open on the parameter) lets go of it too.
        if (dropped)
            m_paramInfoChanged.Notify();
        return;
    }
    info->GetChangedEvent().AddListener(&m_infoListener);
    // Refreshes the cached range first, so that listeners of m_paramInfoChanged convert with the
    // new description.
    UpdateFromParamInfo();
    m_paramInfoChanged.Notify();
}

void CParamViewerConfig::Disconnect()
{
    // Silent, unlike SetParamInfo(nullptr), which notifies when a description was bound.
    DetachInfo();
}

// The count the parameter itself calls for: a discrete range of 0 to 10 has 11 positions. -1 means
// continuous, or unbound.
int CParamViewerConfig::GetDefaultPositionsCount() const
{
    if (!m_info)
        return -1;
    switch (m_info->GetType()) {
    case Objects::kParamTypeDiscrete: {
        const double count = m_info->GetMax() - m_info->GetMin() + 1;
        // A range wider than any count of positions is as good as continuous.
        if (!(count >= 1) || count > double(std::numeric_limits<int>::max()))
            return -1;
        // The check above also stops a NaN, for which this conversion would be undefined.
        return int(count);
    }
    case Objects::kParamTypeBoolean:
    case Objects::kParamTypeTwoState:
        return 2;
    default:
        return -1;
    }
}

// Stores a count without notifying. For a parameter that is not continuous its own count is the
// upper limit: on a range of 0 to 10, 20 becomes 11 and 5 stays 5. A stored 0 becomes 1 and a
// negative count becomes -1.
void CParamViewerConfig::ApplyPositionsCount(int count)
{
    if (m_info && m_info->GetType() != Objects::kParamTypeContinuous) {
        const int own = GetDefaultPositionsCount();
        if (count > own || count < 0)
            count = own;
    }
    if (count != m_positionsCount)
        m_positionsCount = count == 0 ? 1 : (count < 0 ? -1 : count);
}

// The zoom by which positions multiply, held to steps so that they do not shift with every small
// change. At a zoom of 5, a base factor of 2 gives 4, the largest power of 2 not above it; a base
// of 1 or less gives the whole part, 5. A maximum of -1 sets no limit.
double CParamViewerConfig::GetEffectivePositionsZoom() const
{
    if (!m_positionsZoomEnabled || m_zoom < 1)
        return 1;
    double zoom = m_positionsZoomBaseFactor > 1
                      ? std::pow(m_positionsZoomBaseFactor,
                                 std::floor(std::log(m_zoom) / std::log(m_positionsZoomBaseFactor)))
                      : std::floor(m_zoom);
    if (m_maxPositionsZoom != -1 && zoom > m_maxPositionsZoom)
        zoom = m_maxPositionsZoom;
    return std::max(zoom, 1.0);
}

void CParamViewerConfig::SetReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    m_reverse = reverse;
    m_reverseChanged.Notify();
    m_changed.Notify();
}

// The two functions should undo each other, or a value will not survive the way to a position and
// back. There is no comparison with the old pair, so each call notifies.
void CParamViewerConfig::SetResponseCurveFunctions(const Math::IFunction* forward,
                                                   const Math::IFunction* inverse)
{
    m_forward = forward;
    m_inverse = inverse;
    m_changed.Notify();
}

void CParamViewerConfig::SetResponseCurve(int type)
{
    Objects::GetResponseCurveFunctions(type, &m_forward, &m_inverse);
    m_changed.Notify();
}

void CParamViewerConfig::SetLogScale(bool logScale)
{
    if (logScale == m_logScale)
        return;
    m_logScale = logScale;
    m_changed.Notify();
}

void CParamViewerConfig::SetUseParameterCurve(bool use)
{
    if (use == m_useParameterCurve)
        return;
    m_useParameterCurve = use;
    m_changed.Notify();
}

void CParamViewerConfig::SetZoom(double zoom)
{
    // An infinite or NaN zoom would make every position NaN.
    if (!std::isfinite(zoom) || zoom == m_zoom)
        return;
    // A zoom below 1 is held to 1; the write is still reported, as any other that asked for a change.
    zoom = zoom >= 1 ? zoom : 1.0;
    // These three fields change together. A zoom of 4 with an offset of 0.5 gives a shift of 1.5,
    // so the widget's 0 to 1 shows 0.375 to 0.625 of the full travel.
    m_zoom = zoom;
    m_inverseZoom = 1 / zoom;
    m_zoomShift = (zoom - 1) * m_offset;
    m_zoomChanged.Notify();
    m_changed.Notify();
}

void CParamViewerConfig::SetOffset(double offset)
{
    if (offset == m_offset || !std::isfinite(offset))
        return;
    m_offset = offset;
    // At a zoom of 1 the shift is 0 and the offset has no effect on positions.
    m_zoomShift = (m_zoom - 1) * offset;
    m_offsetChanged.Notify();
    m_changed.Notify();
}

void CParamViewerConfig::SetPositionsZoomEnabled(bool enabled)
{
    if (enabled == m_positionsZoomEnabled)
        return;
    m_positionsZoomEnabled = enabled;
    m_changed.Notify();
}

void CParamViewerConfig::SetPositionsZoomBaseFactor(int factor)
{
    if (double(factor) == m_positionsZoomBaseFactor)
        return;
    m_positionsZoomBaseFactor = factor;
    m_changed.Notify();
}

void CParamViewerConfig::SetMaxPositionsZoom(int maximum)
{
    if (double(maximum) == m_maxPositionsZoom)
        return;
    m_maxPositionsZoom = maximum;
    m_changed.Notify();
}

void CParamViewerConfig::SetPositionsCount(int count)
{
    const int before = m_positionsCount;
    // The stored count is compared, not the requested one: a request that is limited back to the
    // present count changes nothing and stays silent.
    ApplyPositionsCount(count);
    if (m_positionsCount != before)
        m_changed.Notify();
}

int CParamViewerConfig::GetZoomedPositionsCount() const
{
    if (m_positionsCount <= 0)
        return m_positionsCount;
    // The zoom divides the gaps between positions: 11 positions at an effective zoom of 4 have 10
    // gaps, which gives 41.
    const double count = std::floor(GetEffectivePositionsZoom()) * (m_positionsCount - 1) + 1;
    return count > double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(count);
}

double CParamViewerConfig::GetVisiblePositionsCount() const
{
    if (m_positionsCount <= 0)
        return m_positionsCount;
    // With 11 positions, a zoom of 5 and an effective zoom of 4, 40 gaps spread over five widget
    // lengths leave 8 in view, hence 9 positions.
    return GetEffectivePositionsZoom() * (m_positionsCount - 1) / m_zoom + 1;
}

void CParamViewerConfig::ResetPositionsCount()
{
    SetPositionsCount(GetDefaultPositionsCount());
}

double CParamViewerConfig::GetDefaultPosition(bool clamp) const
{
    return m_info ? ValueToPosition(m_info->GetDefault(), clamp) : 0;
}

double CParamViewerConfig::GetStartPosition(bool clamp) const
{
    if (!m_info)
        return 0;
    // When reversed, the maximum sits at the low end of the travel, so it is the start.
    return ValueToPosition(m_reverse ? m_info->GetMax() : m_info->GetMin(), clamp);
}

double CParamViewerConfig::GetEndPosition(bool clamp) const
{
    if (!m_info)
        return 0;
    return ValueToPosition(m_reverse ? m_info->GetMin() : m_info->GetMax(), clamp);
}

bool CParamViewerConfig::UsesLogScale() const
{
    // Ends of different signs have no logarithmic scale between them: such a range maps as
    // without one. A minimum of 0 keeps the log rule (everything maps to 0).
    return m_logScale && (m_min == 0 || m_rangeRatio > 0);
}

// The logarithmic scale takes precedence over the parameter's own curve. From 20 to 20000 the
// ratio is 1000, so a third of the way gives 200.
double CParamViewerConfig::NormalizedToValue(double normalized) const
{
    if (UsesLogScale())
        return m_min * std::pow(m_rangeRatio, normalized);
    if (m_info && m_useParameterCurve)
        return m_info->GetPositionMapper()->PositionToValue(normalized);
    return m_min + (m_max - m_min) * normalized;
}

double CParamViewerConfig::ValueToNormalized(double value) const
{
    // The test for 0 keeps the division below from a zero minimum.
    if (UsesLogScale())
        return m_min == 0 ? 0.0 : std::log(value / m_min) * m_logFactor;
    if (m_info && m_useParameterCurve)
        return m_info->GetPositionMapper()->ValueToPosition(value);
    return (value - m_min) * m_linearFactor;
}

double CParamViewerConfig::PositionToValue(double position) const
{
    if (!m_info)
        return 0;
    double p = (position + m_zoomShift) * m_inverseZoom;
    const int count = GetZoomedPositionsCount();
    // With 11 positions, 0.34 becomes 3.9 after scaling and adding a half, is cut to 3 and gives
    // 0.3. A single position is always 0, which also avoids dividing by zero; -1 skips the
    // snapping.
    if (count > 1)
        p = std::trunc((count - 1) * p + 0.5) / (count - 1);
    else if (count == 1)
        p = 0;
    if (m_reverse)
        p = 1 - p;
    const double value = NormalizedToValue(Evaluate(m_forward, p));
    switch (m_info->GetType()) {
    case Objects::kParamTypeContinuous:
        return value;
    case Objects::kParamTypeBoolean:
    case Objects::kParamTypeTwoState: {
        const double minimum = m_info->GetMin();
        const double maximum = m_info->GetMax();
        // A value exactly halfway goes to the minimum.
        return value - minimum > (maximum - minimum) / 2 ? maximum : minimum;
    }
    default:
        // + 0.0: a value just below zero rounds to 0, never to -0.
        return (value > 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5)) + 0.0;
    }
}

double CParamViewerConfig::ValueToPosition(double value, bool clamp) const
{
    double p = Evaluate(m_inverse, ValueToNormalized(value));
    if (m_reverse)
        p = 1 - p;
    if (m_positionsCount != -1) {
        const int count = GetZoomedPositionsCount();
        // With a single position the product is 0, so p becomes 0 and needs no division.
        p = std::trunc((count - 1) * p + 0.5);
        if (count > 1)
            p /= count - 1;
    }
    // The zoom comes after the snapping, because positions are counted over the full travel and
    // not over the visible part.
    p = p * m_zoom - m_zoomShift;
    if (clamp)
        p = std::max(std::min(p, 1.0), 0.0);
    return p;
}

void CParamViewerConfig::UpdateFromParamInfo()
{
    const int own = GetDefaultPositionsCount();
    // A count set by hand survives only when the parameter has none of its own, as a continuous
    // one does.
    ApplyPositionsCount(m_positionsCount == -1 || own != -1 ? own : m_positionsCount);
    if (m_info) {
        m_min = m_info->GetMin();
        m_max = m_info->GetMax();
    }
    // Equal ends give a factor of 0, so every finite value maps to 0 instead of dividing by zero.
    m_linearFactor = m_max != m_min ? 1 / (m_max - m_min) : 0.0;
    m_logFactor = 0;
    // A minimum of 0 leaves m_rangeRatio at its former value, which is why UsesLogScale tests the
    // minimum first.
    if (m_min != 0) {
        m_rangeRatio = m_max / m_min;
        // A ratio of 1 has a logarithm of 0, so the factor stays 0.
        if (m_rangeRatio != 1)
            m_logFactor = 1 / std::log(m_rangeRatio);
    }
    m_changed.Notify();
}

} // namespace Orlo::DataModel::Controls
