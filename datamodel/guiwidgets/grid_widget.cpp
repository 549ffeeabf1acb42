#include "datamodel/guiwidgets/grid_widget.h"

#include <cmath>

#include "datamodel/guiwidgets/scale_steps.h"
#include "gui/drawing_routines.h"

namespace Orlo::DataModel::GUIWidgets {

CGridGraphics::CGridGraphics(Controls::IParamViewerConfig& x, Controls::IParamViewerConfig& y)
    : m_x(x), m_y(y)
{
    GetSizeChangedEvent()->AddListener(&m_extraPixelsListener);
    m_x.GetZoomChangedEvent()->AddListener(&m_extraPixelsListener);
    m_y.GetZoomChangedEvent()->AddListener(&m_extraPixelsListener);
    m_x.GetChangedEvent()->AddListener(&m_redrawListener);
    m_y.GetChangedEvent()->AddListener(&m_redrawListener);
}

CGridGraphics::~CGridGraphics()
{
    m_y.GetChangedEvent()->Disconnect(&m_redrawListener);
    m_x.GetChangedEvent()->Disconnect(&m_redrawListener);
    m_y.GetZoomChangedEvent()->Disconnect(&m_extraPixelsListener);
    m_x.GetZoomChangedEvent()->Disconnect(&m_extraPixelsListener);
    GetSizeChangedEvent()->Disconnect(&m_extraPixelsListener);
}

bool CGridGraphics::SetOpacity(double opacity)
{
    m_opacity = opacity;
    return true;
}

// Draws one axis' lines: pixels along the axis are "columns" c (the x pixel of a vertical line,
// or the row of a horizontal one counted from the bottom).
class CGridGraphics::CPainter
{
public:
    CPainter(Graphics::IDrawSurface& surface, double opacity) : m_surface(surface), m_opacity(opacity) {}

    void Apply(const GridLineStyle& style)
    {
        if (m_current == &style)
            return;
        m_current = &style;
        Graphics::SetSourceColor(m_surface, style.color, m_opacity);
        m_surface.GetSettings().SetLineWidth(style.lineWidth);
    }

    // A line across the widget at pixel c of an axis of extent pixels, when it lies inside.
    void Line(bool vertical, double c, const Core::C2DSize& size)
    {
        const int extent = vertical ? size.width : size.height;
        if (!(c >= 0 && c < extent))
            return;
        const int at = int(c);
        if (vertical)
            Graphics::DrawPixelLine(m_surface, {at, 0}, {at, size.height});
        else
            Graphics::DrawPixelLine(m_surface, {0, size.height - 1 - at}, {size.width, size.height - 1 - at});
    }

private:
    Graphics::IDrawSurface& m_surface;
    double m_opacity;
    const GridLineStyle* m_current = nullptr;
};

void CGridGraphics::Draw(Graphics::IDrawSurface& surface)
{
    const Core::C2DSize size = GetSize();
    if (size.width <= 0 || size.height <= 0)
        return;
    surface.Save();
    surface.GetSettings().SetLineWidth(1);
    CPainter painter(surface, m_opacity);
    const Geometry::Rectangle<double> clip = surface.GetClipping().GetClipExtents();

    // Lines of one axis, laid out from its origin both ways; returns the count it used.
    auto drawAxis = [&](bool vertical, Controls::IParamViewerConfig& config, int subdivs, bool originFirst) {
        const int extent = vertical ? size.width : size.height;
        double count = config.GetVisiblePositionsCount();
        if (count == -1)
            count = extent;
        const double p0 = config.GetDefaultPosition(false);
        const double span = extent - 1;
        if (count > 1) {
            const double d = 1 / (count - 1);
            if (originFirst) {
                painter.Apply(m_origin);
                painter.Line(vertical, ScalePixel(p0, span), size);
            }
            // The clip in pixels along the axis, widened by the widest line.
            double margin = 1 + std::max({m_grid.lineWidth, m_subdiv.lineWidth, 1.0});
            margin = margin < extent ? margin : extent;
            double lo = (vertical ? clip.x : size.height - (clip.y + clip.height)) - margin;
            double hi = (vertical ? clip.x + clip.width : size.height - clip.y) + margin;
            lo = lo > 0 ? lo : 0;
            hi = hi < extent ? hi : extent;
            const ScaleSteps steps = FindScaleSteps(p0, d, span, lo, hi);
            // Subdivisions closer than a pixel are skipped.
            const bool withSubdivs = subdivs > 0 && d / (double(subdivs) + 1) * span >= 1;
            auto drawStep = [&](double k) {
                const double c = ScalePixel(p0 + k * d, span);
                if (withSubdivs && steps.stride == 1) {
                    painter.Apply(m_subdiv);
                    // Between this line and its neighbour towards the origin: only the ones that
                    // may fall inside the widget, for a step can span far more subdivisions than
                    // the widget has pixels.
                    const double gap = d / (subdivs + 1.0) * span;
                    const double nearest = k > 0 ? c - (extent - 1) : -c;
                    const double farthest = k > 0 ? c : (extent - 1) - c;
                    const double jFirst = std::max(1.0, std::floor((nearest - 1) / gap));
                    const double jLast = std::min(double(subdivs), std::ceil((farthest + 1) / gap));
                    const int count = jLast >= jFirst ? int(std::min(jLast - jFirst, extent + 3.0)) + 1 : 0;
                    for (int i = 0; i < count; ++i) {
                        const double offset = std::trunc((jFirst + i) * d / (subdivs + 1.0) * span + 0.5);
                        painter.Line(vertical, k > 0 ? c - offset : c + offset, size);
                    }
                }
                painter.Apply(m_grid);
                painter.Line(vertical, c, size);
            };
            ForEachScaleStep(WalkScaleSteps(steps, true, steps.first, steps.last), drawStep);
            ForEachScaleStep(WalkScaleSteps(steps, false, steps.first, steps.last), drawStep);
        }
        return count;
    };

    const double xCount = m_xLines ? drawAxis(true, m_x, m_xSubdivs, false) : 0;
    if (m_yLines)
        drawAxis(false, m_y, m_ySubdivs, true);
    if (m_xLines && xCount > 0) {
        painter.Apply(m_origin);
        painter.Line(true, ScalePixel(m_x.GetDefaultPosition(false), size.width - 1), size);
    }
    surface.Restore();
}

CGUIGrid::CGUIGrid(const Objects::IConstParamInfo* xInfo, const Objects::IConstParamInfo* yInfo)
    : m_x(xInfo), m_y(yInfo), m_graphics(m_x, m_y)
{
    ConnectGraphics();
    SetMouseSensitive(false);
}

CGUIGrid::~CGUIGrid()
{
    DisconnectGraphics();
}

} // namespace Orlo::DataModel::GUIWidgets
