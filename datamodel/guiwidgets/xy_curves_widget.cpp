#include "datamodel/guiwidgets/xy_curves_widget.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/work_clock.h"
#include "datamodel/guiwidgets/curve_plotting.h"
#include "gui/sample_budget.h"

namespace Orlo::DataModel::GUIWidgets {

namespace {

// A square is four segments, and the cairo surface weighs paths square to the device twice and,
// under a clip of a few excluded rectangles, against 250 segments of the clip: 100 squares a
// fill stay within its bounds of 4,000 segments and 250,000 pairs.
constexpr int kDotsPerFill = 100;

} // namespace

CXYCurvesGraphics::CXYCurvesGraphics(Controls::ICurveViewer& x, Controls::ICurveViewer& y) : m_x(x), m_y(y)
{
    m_x.GetZoomChangedEvent()->AddListener(&m_extraPixelsListener);
    m_y.GetZoomChangedEvent()->AddListener(&m_extraPixelsListener);
    GetSizeChangedEvent()->AddListener(&m_extraPixelsListener);
    m_x.GetChangedEvent()->AddListener(&m_redrawListener);
    m_y.GetChangedEvent()->AddListener(&m_redrawListener);
}

CXYCurvesGraphics::~CXYCurvesGraphics()
{
    m_y.GetChangedEvent()->Disconnect(&m_redrawListener);
    m_x.GetChangedEvent()->Disconnect(&m_redrawListener);
    GetSizeChangedEvent()->Disconnect(&m_extraPixelsListener);
    m_y.GetZoomChangedEvent()->Disconnect(&m_extraPixelsListener);
    m_x.GetZoomChangedEvent()->Disconnect(&m_extraPixelsListener);
}

void CXYCurvesGraphics::SetColor(const Core::CColor& color)
{
    SetValue(m_color, color);
}

void CXYCurvesGraphics::SetPenStyle(int style)
{
    SetValue(m_penStyle, style);
}

void CXYCurvesGraphics::SetGraphStyle(int style)
{
    SetPublished(m_graphStyle, style);
}

void CXYCurvesGraphics::SetAntiAlias(bool antiAlias)
{
    SetPublished(m_antiAlias, antiAlias);
}

void CXYCurvesGraphics::SetAntiAliasMode(int mode)
{
    if (mode == m_antiAliasMode)
        return;
    m_antiAliasMode = mode;
    if (mode != 0)
        InvalidateAll();
}

void CXYCurvesGraphics::SetLineWidth(double width)
{
    SetValue(m_lineWidth, width);
}

void CXYCurvesGraphics::SetPositionsCount(int count)
{
    SetPublished(m_positionsCount, count);
}

double CXYCurvesGraphics::GetXExtraPixels() const
{
    return (m_x.GetYConfig().GetZoom() - 1) * GetSize().width;
}

double CXYCurvesGraphics::GetYExtraPixels() const
{
    return (m_y.GetYConfig().GetZoom() - 1) * GetSize().height;
}

bool CXYCurvesGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

void CXYCurvesGraphics::Draw(Graphics::IDrawSurface& surface)
{
    const uint64_t steps = Math::AddSteps(Controls::CountSampleSteps(m_x), Controls::CountSampleSteps(m_y));
    const int n = int(GUI::CSampleBudget::TakeUpTo(uint64_t(std::max(std::min(m_positionsCount, kMaxPoints), 0)), steps));
    if (n <= 1)
        return;
    const Core::C2DSize size = GetSize();
    surface.Save();
    Graphics::SetSourceColor(surface, m_color, m_opacity);
    surface.GetSettings().SetLineWidth(m_lineWidth);
    surface.GetSettings().SetAntialias(m_antiAlias ? m_antiAliasMode : 1);
    // Each point is computed when it is drawn: no array of N points.
    auto point = [&](int i) {
        const double t = double(i) / (n - 1);
        const double vx = MapNonFiniteValue(m_x.GetCurvePosition(t, m_clamp));
        const double vy = MapNonFiniteValue(m_y.GetCurvePosition(t, m_clamp));
        return Graphics::DoublePair{double(float(vx * (size.width - 1))),
                                    double(float((size.height - 1) - vy * (size.height - 1)))};
    };
    Graphics::IDrawPath& path = surface.GetPath();
    if (m_graphStyle == kCurve) {
        Graphics::DoublePair previous = point(0);
        for (int i = 1; i < n; ++i) {
            if (!Core::WorkCheck("a curve sample", 2 * Core::kEvaluationWeight))
                break;
            const Graphics::DoublePair current = point(i);
            Graphics::StrokeLine(surface, previous, current);
            previous = current;
        }
    } else {
        // Dots are filled a batch at a time: the surface draws no path past its bound of segments
        // (the default 1,024 dots in one path drew nothing). Translucent dots go through a group
        // painted once, so that dots of two batches overlapping blend as the one fill would.
        const bool grouped = n > kDotsPerFill && m_opacity < 1;
        if (grouped) {
            surface.PushGroup();
            Graphics::SetSourceColor(surface, m_color, 1.0);
        }
        const double half = m_lineWidth / 2;
        for (int first = 0; first < n; first += kDotsPerFill) {
            path.NewPath();
            for (int i = first; i < std::min(n, first + kDotsPerFill); ++i) {
                if (!Core::WorkCheck("a curve sample", 2 * Core::kEvaluationWeight))
                    break;
                const Graphics::DoublePair p = point(i);
                path.Rectangle(p.first - half, p.second - half, m_lineWidth, m_lineWidth);
            }
            surface.Fill();
        }
        if (grouped) {
            const std::unique_ptr<Graphics::IDrawPattern> dots(surface.PopGroup());
            if (dots) {
                dots->SetAsSource();
                surface.PaintWithAlpha(m_opacity);
            }
        }
    }
    surface.Restore();
}

CXYCurvesViewer::CXYCurvesViewer(Objects::IConstCaptureCurve* x, Objects::IConstCaptureCurve* y)
    : m_x(x), m_y(y), m_graphics(m_x, m_y)
{
    ConnectGraphics();
    SetMouseSensitive(false);
}

CXYCurvesViewer::~CXYCurvesViewer()
{
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
