#include "datamodel/guiwidgets/curve_viewer_widget.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "gui/sample_budget.h"

namespace Orlo::DataModel::GUIWidgets {

CCurveGraphics::CCurveGraphics(Controls::ICurveViewer& viewer) : m_viewer(viewer)
{
    m_viewer.GetZoomChangedEvent()->AddListener(&m_extraPixelsListener);
    GetSizeChangedEvent()->AddListener(&m_extraPixelsListener);
    m_viewer.GetChangedEvent()->AddListener(&m_redrawListener);
}

CCurveGraphics::~CCurveGraphics()
{
    m_viewer.GetChangedEvent()->Disconnect(&m_redrawListener);
    GetSizeChangedEvent()->Disconnect(&m_extraPixelsListener);
    m_viewer.GetZoomChangedEvent()->Disconnect(&m_extraPixelsListener);
}

void CCurveGraphics::SetColor(const Core::CColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    InvalidateAll();
}

void CCurveGraphics::SetPenStyle(int style)
{
    if (style == m_penStyle)
        return;
    m_penStyle = style;
    InvalidateAll();
}

void CCurveGraphics::SetGraphStyle(int style)
{
    if (style == m_graphStyle)
        return;
    m_graphStyle = style;
    InvalidateAll();
}

void CCurveGraphics::SetAntiAlias(bool antiAlias)
{
    if (antiAlias == m_antiAlias)
        return;
    m_antiAlias = antiAlias;
    m_antiAliasChanged.Notify();
    InvalidateAll();
}

void CCurveGraphics::SetAntiAliasMode(int mode)
{
    if (mode == m_antiAliasMode)
        return;
    m_antiAliasMode = mode;
    if (mode != 0)
        InvalidateAll();
}

void CCurveGraphics::SetSampleRate(float rate)
{
    rate = rate > 0 ? std::min(rate, kMaxSampleRate) : 0.0f; // also NaN
    if (rate == m_sampleRate)
        return;
    m_sampleRate = rate;
    InvalidateAll();
}

void CCurveGraphics::SetLineWidth(double width)
{
    // A width that is not a number of pixels keeps the last one: NaN reached the plot's int
    // arithmetic and emptied the curve.
    if (!(width >= 0) || !std::isfinite(width) || width == m_lineWidth)
        return;
    m_lineWidth = width;
    InvalidateAll();
}

void CCurveGraphics::SetEnvelope(bool envelope)
{
    if (envelope == m_envelope)
        return;
    m_envelope = envelope;
    InvalidateAll();
}

double CCurveGraphics::GetXExtraPixels() const
{
    return (m_viewer.GetXConfig().GetZoom() - 1) * GetSize().width;
}

double CCurveGraphics::GetYExtraPixels() const
{
    return (m_viewer.GetYConfig().GetZoom() - 1) * GetSize().height;
}

bool CCurveGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

CurvePlotSampling CCurveGraphics::ComputeSampling() const
{
    const Core::C2DSize size = GetSize();
    const bool vertical = m_viewer.IsVertical();
    CurvePlotSampling sampling;
    sampling.length = vertical ? size.height : size.width;
    sampling.extent = vertical ? size.width : size.height;
    if (size.width < 1 || size.height < 1)
        return sampling;
    // At most this many samples per pixel, whatever a skin or a link asks.
    const double maxCount = double(kMaxSampleRate) * sampling.length;
    const double rateStep = m_sampleRate != 0 ? double(1.0f / m_sampleRate) : 0.0;
    const double visible = m_viewer.GetXConfig().GetVisiblePositionsCount();
    double count = visible == visible ? std::trunc(visible) : 0;
    double step = rateStep;
    if (count == -1) {
        count = std::trunc(float(sampling.length) * m_sampleRate + 0.5f);
    } else if (count >= 2) {
        count = std::min(count, maxCount);
        // Both steps must be above 0, as for the unturned widget.
        const double other = (vertical ? size.width : size.height) - 1;
        if (!(other / (count - 1) > 0))
            return sampling;
        step = (sampling.length - 1) / (count - 1);
    }
    if (!(step > 0) || count <= 1)
        return sampling;
    // Within int's range before the conversion: a width past 134,217,728 pixels at 16 samples a
    // pixel counts more.
    sampling.count = int(std::min({count, maxCount, double(INT_MAX)}));
    sampling.step = step;
    return sampling;
}

void CCurveGraphics::Draw(Graphics::IDrawSurface& surface)
{
    CurvePlotSampling sampling = ComputeSampling();
    if (sampling.count <= 1)
        return;
    // Past the paint's budget of samples, fewer samples spread over the same length.
    const int granted =
        int(GUI::CSampleBudget::TakeUpTo(uint64_t(sampling.count), Controls::CountSampleSteps(m_viewer)));
    if (granted <= 1)
        return;
    if (granted < sampling.count) {
        sampling.step *= double(sampling.count - 1) / (granted - 1);
        sampling.count = granted;
    }
    surface.Save();
    Graphics::SetSourceColor(surface, m_color, m_opacity);
    surface.GetSettings().SetLineWidth(m_lineWidth);
    surface.GetSettings().SetAntialias(m_antiAlias ? m_antiAliasMode : 1);
    Graphics::IDrawTransform& transform = surface.GetTransform();
    const bool vertical = m_viewer.IsVertical();
    if (vertical)
        transform.Rotate(90);
    else
        transform.Translate(0, GetSize().height);
    transform.Scale(1, -1);
    transform.Translate(0.5, 0.5);
    const ICurveSource& source = *this;
    switch (m_graphStyle) {
    case kLine:
        if (m_envelope && !vertical && sampling.count > 2 * sampling.length)
            PlotEnvelope(surface, source, sampling);
        else
            PlotLine(surface, source, sampling, m_lineWidth);
        break;
    case kBarGraph:
        PlotBars(surface, source, sampling);
        break;
    case kFilled:
        PlotArea(surface, source, sampling);
        break;
    default:
        break;
    }
    surface.Restore();
}

bool CCurveGraphics::HitTest(const Core::C2DPoint& point)
{
    const Core::C2DSize size = GetSize();
    const bool vertical = m_viewer.IsVertical();
    // Along the position axis p, across it q; q grows with the value (up, or right when vertical).
    // In 64 bits: a saturated row or a far pointer must not overflow the comparisons.
    const int64_t length = vertical ? size.height : size.width;
    const int64_t extent = vertical ? size.width : size.height;
    const int64_t p = vertical ? point.y : point.x;
    // Rows count down from the top; columns of a vertical plot count up from the left.
    const int64_t q = vertical ? (extent - 1) - point.x : point.y;
    const double u = length > 1 ? double(p) / double(length - 1) : 0.0;
    const double v = MapNonFiniteValue(Evaluate(u));
    const int64_t r = SaturatedInt(double(extent - 1) * (1 - v) + 0.5);
    if (m_graphStyle == kLine)
        return r - 2 <= q && q < r + 2;
    const double d = MapNonFiniteValue(GetBaseline());
    const int64_t rb = SaturatedInt(double(extent - 1) * (1 - d) + 0.5);
    return q < rb ? q >= r : q <= r;
}

CGUICurveViewer::CGUICurveViewer(Objects::IConstCaptureCurve* curve) : m_viewer(curve), m_graphics(m_viewer)
{
    ConnectGraphics();
    SetMouseSensitive(false);
}

CGUICurveViewer::~CGUICurveViewer()
{
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
