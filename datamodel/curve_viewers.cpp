/*
 * Turns axis positions into positions on a bound curve or surface, and blends two colours for a
 * position. The input axes map positions to values, the bound function is evaluated there, and the
 * remaining axis maps the result back to a position. Binding hooks one set of listeners to the
 * object, so its changes and gestures reach the viewer's own events; they must come off while the
 * object still exists. The colour scale works apart from the viewers, interpolating in HSV and
 * converting to RGB.
 */
#include "datamodel/curve_viewers.h"

#include <algorithm>
#include <cmath>

namespace Orlo::DataModel::Controls {

// The same two listeners serve all axes of a viewer, so a notification does not tell which axis
// changed.
void CFunctionViewerEvents::ListenToConfig(CParamViewerConfig& config)
{
    config.GetChangedEvent()->AddListener(&m_configListener);
    config.GetZoomChangedEvent()->AddListener(&m_zoomListener);
}

void CFunctionViewerEvents::LeaveConfig(CParamViewerConfig& config)
{
    config.GetChangedEvent()->Disconnect(&m_configListener);
    config.GetZoomChangedEvent()->Disconnect(&m_zoomListener);
}

void CFunctionViewerEvents::ListenToObject(Core::IValueChangedEventProvider& value,
                                           Core::IConstCapture& capture)
{
    value.GetValueChangedEvent()->AddListener(&m_valueListener);
    capture.GetBeginCaptureEvent()->AddListener(&m_beginListener);
    capture.GetEndCaptureEvent()->AddListener(&m_endListener);
}

void CFunctionViewerEvents::LeaveObject(Core::IValueChangedEventProvider& value, Core::IConstCapture& capture)
{
    value.GetValueChangedEvent()->Disconnect(&m_valueListener);
    capture.GetBeginCaptureEvent()->Disconnect(&m_beginListener);
    capture.GetEndCaptureEvent()->Disconnect(&m_endListener);
}

CCurveViewer::CCurveViewer(Objects::IConstCaptureCurve* curve)
{
    ListenToConfig(m_x);
    ListenToConfig(m_y);
    SetCurve(curve);
}

CCurveViewer::~CCurveViewer()
{
    // The axes must be left by hand below: they are destroyed before the base part that owns the
    // listeners.
    SetCurve(nullptr);
    LeaveConfig(m_y);
    LeaveConfig(m_x);
}

void CCurveViewer::SetCurve(Objects::IConstCaptureCurve* curve)
{
    // The old curve is left before its pointer is overwritten. Binding the same curve again leaves
    // and rejoins it, so the listeners are not added twice.
    if (m_curve)
        LeaveObject(*m_curve, *m_curve);
    m_curve = curve;
    if (!curve) {
        m_x.Disconnect();
        m_y.Disconnect();
        return;
    }
    ListenToObject(*curve, *curve);
    m_x.SetParamInfo(curve->GetInfo().GetXParamInfo());
    m_y.SetParamInfo(curve->GetInfo().GetYParamInfo());
    m_changed.Notify();
}

void CCurveViewer::SetVertical(bool vertical)
{
    if (vertical == m_vertical)
        return;
    m_vertical = vertical;
    m_mappingChanged.Notify();
    m_changed.Notify();
}

double CCurveViewer::GetCurvePosition(double xPosition, bool clamp) const
{
    if (!m_curve)
        return m_y.GetDefaultPosition(true);
    const double x = m_x.PositionToValue(xPosition);
    // clamp limits only the result, not xPosition. With linear axes of x 0 to 10 and y 0 to 100,
    // position 0.5 is value 5, and a curve value of 25 there gives 0.25.
    return m_y.ValueToPosition(m_curve->GetValue().Evaluate(x), clamp);
}

void CCurveViewer::ResetPositionsCounts()
{
    m_x.ResetPositionsCount();
    m_y.ResetPositionsCount();
}

CSurfaceViewer::CSurfaceViewer(Objects::IConstCaptureSurface* surface)
{
    ListenToConfig(m_x);
    ListenToConfig(m_y);
    ListenToConfig(m_z);
    // Not virtual here: a derived class's override cannot run before it is built.
    CSurfaceViewer::SetSurface(surface);
}

CSurfaceViewer::~CSurfaceViewer()
{
    CSurfaceViewer::SetSurface(nullptr);
    LeaveConfig(m_z);
    LeaveConfig(m_y);
    LeaveConfig(m_x);
}

// Connect and Disconnect reach an override of this; the constructor and destructor do not.
void CSurfaceViewer::SetSurface(Objects::IConstCaptureSurface* surface)
{
    if (m_surface)
        LeaveObject(*m_surface, *m_surface);
    m_surface = surface;
    if (!surface) {
        m_x.Disconnect();
        m_y.Disconnect();
        m_z.Disconnect();
        return;
    }
    ListenToObject(*surface, *surface);
    m_x.SetParamInfo(surface->GetInfo().GetXParamInfo());
    m_y.SetParamInfo(surface->GetInfo().GetYParamInfo());
    m_z.SetParamInfo(surface->GetInfo().GetZParamInfo());
}

double CSurfaceViewer::GetSurfacePosition(double xPosition, double yPosition, bool clamp) const
{
    if (!m_surface)
        return 0;
    const double x = m_x.PositionToValue(xPosition);
    const double y = m_y.PositionToValue(yPosition);
    return m_z.ValueToPosition(m_surface->GetValue().Evaluate(x, y), clamp);
}

void CSurfaceViewer::ResetPositionsCounts()
{
    m_x.ResetPositionsCount();
    m_y.ResetPositionsCount();
    m_z.ResetPositionsCount();
}

CHSVColorScale::HSV CHSVColorScale::ToHSV(uint8_t red, uint8_t green, uint8_t blue)
{
    const int high = std::max({red, green, blue});
    const int low = std::min({red, green, blue});
    HSV hsv;
    if (high == 0)
        return hsv;
    hsv.value = high;
    const double span = high - low;
    hsv.saturation = span / high;
    if (span == 0)
        return hsv; // a grey: no hue
    // On a tie the earlier branch wins with the same hue: yellow (255, 255, 0) is 1 here and -1 +
    // 2 = 1 in the green branch.
    if (red == high)
        hsv.hue = (green - blue) / span;
    else if (green == high)
        hsv.hue = (blue - red) / span + 2;
    else
        hsv.hue = (red - green) / span + 4;
    // Only the red branch can go negative, when blue exceeds green: (255, 0, 51) gives -0.2, which
    // becomes 5.8.
    if (hsv.hue < 0)
        hsv.hue += 6;
    return hsv;
}

CHSVColorScale::HSV CHSVColorScale::Interpolate(double x) const
{
    // The hue runs straight between the two numbers without wrapping at 6: from 5.5 to 0.5,
    // halfway is 3 (cyan), not 0 (red).
    return {m_start.hue + (m_end.hue - m_start.hue) * x,
            m_start.saturation + (m_end.saturation - m_start.saturation) * x,
            m_start.value + (m_end.value - m_start.value) * x};
}

namespace {

// The sixth of the colour circle a hue lies in, or -1 outside 0 to 6 (never converts a NaN or an
// infinity to an integer).
int Sextant(double hue)
{
    if (!(hue >= 0 && hue < 6))
        return -1;
    return int(hue);
}

// HSV to RGB on doubles; false leaves the outputs alone.
bool ToRGB(double h, double s, double v, double& r, double& g, double& b)
{
    // A grey needs no hue, so it succeeds even when the hue is outside 0 to 6.
    if (s == 0) {
        r = g = b = v;
        return true;
    }
    // For a saturation of 0 to 1, low is the smallest component and v the largest; the third
    // slides between them with the hue. With h 0.5, s 1 and v 255, green is 127.5.
    const double low = (1 - s) * v;
    const double span = v - low;
    switch (Sextant(h)) {
    case 0:
        r = v, g = span * h + low, b = low;
        break;
    case 1:
        r = span * (2 - h) + low, g = v, b = low;
        break;
    case 2:
        r = low, g = v, b = span * (h - 2) + low;
        break;
    case 3:
        r = low, g = span * (4 - h) + low, b = v;
        break;
    case 4:
        r = span * (h - 4) + low, g = low, b = v;
        break;
    case 5:
        r = v, g = low, b = span * (6 - h) + low;
        break;
    default:
        return false;
    }
    return true;
}

// The first test is negated so that NaN also gives 0; converting NaN to an integer is undefined.
uint8_t ToByte(double component)
{
    // Truncated like the conversion always was; kept inside a byte for positions outside 0 to 1.
    if (!(component > 0))
        return 0;
    return component >= 255 ? 255 : uint8_t(component);
}

} // namespace

void CHSVColorScale::GetColor(double x, uint8_t& red, uint8_t& green, uint8_t& blue) const
{
    const HSV hsv = Interpolate(x);
    double r, g, b;
    if (!ToRGB(hsv.hue, hsv.saturation, hsv.value, r, g, b))
        return;
    red = ToByte(r);
    green = ToByte(g);
    blue = ToByte(b);
}

void CHSVColorScale::GetColorF(double x, double& red, double& green, double& blue) const
{
    const HSV hsv = Interpolate(x);
    // Each component is proportional to the value, so scaling the value scales all three. Nothing
    // clamps them: x outside 0 to 1 can give results outside that range.
    ToRGB(hsv.hue, hsv.saturation, hsv.value * (1.0 / 255), red, green, blue);
}

uint64_t CountSampleSteps(const ICurveViewer& viewer)
{
    const Objects::IConstCaptureCurve* curve = viewer.GetCurve();
    return curve ? curve->GetValue().CountEvaluationSteps() : 1;
}

uint64_t CountSampleSteps(const ISurfaceViewer& viewer)
{
    const Objects::IConstCaptureSurface* surface = viewer.GetSurface();
    return surface ? surface->GetValue().CountEvaluationSteps() : 1;
}

} // namespace Orlo::DataModel::Controls
