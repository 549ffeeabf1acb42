/*
 * Draws three kinds of data-bound content in OpenGL immediate mode: a coloured height mesh, a grid
 * of lines in three planes, and a space curve with a ribbon. Each object connects the events of
 * its viewers or axis configurations to the base's changed command, so a change there, or a setter
 * that really alters a value, asks for a redraw while the object is visible. The mesh and the
 * curve apply to the sample budget before they evaluate data and draw more coarsely, or not at
 * all, when it grants less.
 */
#include "gui/opengl/data_objects_3d.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "gui/sample_budget.h"

namespace Orlo::DataModel::GUIWidgets {

namespace {

constexpr float kByteToUnit = 0.003921569f; // 1 / 255

// A count of mesh or curve points held to a bound, and the step that keeps the extent covered.
void BoundCount(int& count, double& step, int bound)
{
    // A count of 2047 held to 1024 doubles the step, 2046 / 1023, so the last point stays where it
    // was. The bound must be at least 2, or the division is by zero.
    if (count > bound) {
        step = step * (double(count) - 1) / (double(bound) - 1);
        count = bound;
    }
}

// The step between positions of an axis that shows count positions.
double AxisStep(const Controls::IParamViewerConfig& config, int count)
{
    // A visible count of 11 gives steps of 0.1. Without a usable visible count the step comes from
    // count, which callers have checked to be above 1.
    const double visible = config.GetVisiblePositionsCount();
    return visible > 1 ? 1 / (visible - 1) : 1 / (double(count) - 1);
}

// Stores the colour when it differs; true when it did.
bool AssignColor(CRGB& target, uint8_t red, uint8_t green, uint8_t blue)
{
    const CRGB color{red, green, blue};
    if (color == target)
        return false;
    target = color;
    return true;
}

} // namespace

// --- Colour surface ---

C3DColorSurface::C3DColorSurface(Objects::IConstCaptureSurface* surface) : m_viewer(surface)
{
    m_viewer.GetChangedEvent()->Connect(GetChangedCommand());
}

C3DColorSurface::~C3DColorSurface()
{
    m_viewer.GetChangedEvent()->Disconnect(GetChangedCommand());
}

void C3DColorSurface::SetLowColor(uint8_t red, uint8_t green, uint8_t blue)
{
    if (!AssignColor(m_low, red, green, blue))
        return;
    // Drawing takes its colours from the scale; m_low serves the comparison and the getter, so
    // both must change together.
    m_scale.SetStartColor(red, green, blue);
    RunChangedCommand();
}

void C3DColorSurface::SetHighColor(uint8_t red, uint8_t green, uint8_t blue)
{
    if (!AssignColor(m_high, red, green, blue))
        return;
    m_scale.SetEndColor(red, green, blue);
    RunChangedCommand();
}

void C3DColorSurface::SetDrawStyle(int style)
{
    if (style == m_drawStyle)
        return;
    m_drawStyle = style;
    RunChangedCommand();
}

void C3DColorSurface::Sample(double x, double y, double& height, CColor& color) const
{
    // Only the colour is limited, not the height: 1.3 is drawn at 1.3 in the colour of 1. NaN
    // bypasses std::clamp, which does not allow it.
    height = m_viewer.GetSurfacePosition(x, y, false);
    color = CColor();
    const double limited = std::isnan(height) ? height : std::clamp(height, 0.0, 1.0);
    m_scale.GetColorF(limited, color.red, color.green, color.blue);
}

void C3DColorSurface::DrawObject()
{
    const auto& xConfig = m_viewer.GetXConfig();
    const auto& yConfig = m_viewer.GetYConfig();
    int nx = xConfig.GetZoomedPositionsCount();
    int ny = yConfig.GetZoomedPositionsCount();
    // A count of -1 is replaced by 128 points. Below two points on either axis there is no quad to
    // draw.
    nx = nx != -1 ? nx : 128;
    ny = ny != -1 ? ny : 128;
    if (nx < 2 || ny < 2)
        return;
    double stepX = AxisStep(xConfig, nx);
    double stepY = AxisStep(yConfig, ny);
    BoundCount(nx, stepX, kMaxMeshPoints);
    BoundCount(ny, stepY, kMaxMeshPoints);
    // Past the paint's budget of samples, a coarser mesh over the same extent.
    const uint64_t wanted = uint64_t(nx) * uint64_t(ny);
    const uint64_t granted = GUI::CSampleBudget::TakeUpTo(wanted, Controls::CountSampleSteps(m_viewer));
    if (granted < wanted) {
        // The budget pays for nx * ny, so each axis shrinks by the square root of the share: a
        // quarter of 1024 x 1024 gives a scale of 0.5 and 512 points per axis. BoundCount needs
        // the minimum of 2.
        const double scale = std::sqrt(double(granted) / double(wanted));
        BoundCount(nx, stepX, std::max(2, int(nx * scale)));
        BoundCount(ny, stepY, std::max(2, int(ny * scale)));
        if (granted < 4)
            return;
    }

    // The mode is the caller's again afterwards: objects drawn later keep theirs.
    GLint savedMode[2] = {GL_FILL, GL_FILL};
    // The query writes two values, front and back, which may differ; hence the array and the two
    // separate calls that restore them.
    glGetIntegerv(GL_POLYGON_MODE, savedMode);
    glPolygonMode(GL_FRONT_AND_BACK, m_drawStyle == 0 ? GL_POINT : m_drawStyle == 1 ? GL_LINE : GL_FILL);
    glBegin(GL_QUADS);
    const double x0 = xConfig.GetStartPosition(false);
    const double y0 = yConfig.GetStartPosition(false);
    const double alpha = GetOpacity();
    // These hold the samples along the left edge of the column in work. As members they keep their
    // storage between paints.
    m_heights.resize(size_t(ny));
    m_colors.resize(size_t(ny));
    for (int k = 0; k < ny; ++k)
        Sample(x0, y0 + k * stepY, m_heights[size_t(k)], m_colors[size_t(k)]);
    auto vertex = [alpha](double x, double y, double z, const CColor& c) {
        glColor4d(c.red, c.green, c.blue, alpha);
        glVertex3d(x, y, z);
    };
    double x = x0;
    for (int column = 0; column < nx - 1; ++column) {
        const double right = x + stepX;
        double h = 0;
        CColor c;
        Sample(right, y0, h, c);
        for (int k = 0; k < ny - 1; ++k) {
            const double y = y0 + k * stepY;
            const double nextY = y0 + (k + 1) * stepY;
            double nextH = 0;
            CColor nextC;
            Sample(right, nextY, nextH, nextC);
            vertex(x, y, m_heights[size_t(k)], m_colors[size_t(k)]);
            vertex(right, y, h, c);
            vertex(right, nextY, nextH, nextC);
            vertex(x, nextY, m_heights[size_t(k) + 1], m_colors[size_t(k) + 1]);
            // The left sample of row k is finished with, so the right one replaces it for the next
            // column. Row k + 1 is still needed until the last quad: with ny = 3, k = 0 stores row
            // 0 and k = 1 stores rows 1 and 2.
            m_heights[size_t(k)] = h;
            m_colors[size_t(k)] = c;
            if (k == ny - 2) {
                m_heights[size_t(k) + 1] = nextH;
                m_colors[size_t(k) + 1] = nextC;
            }
            h = nextH;
            c = nextC;
        }
        // Reusing right as the next left edge gives neighbouring columns exactly the same
        // coordinates, so rounding opens no gaps.
        x = right;
    }
    glEnd();
    glPolygonMode(GL_FRONT, GLenum(savedMode[0]));
    glPolygonMode(GL_BACK, GLenum(savedMode[1]));
}

// --- Grid ---

C3DGrid::C3DGrid(const Objects::IConstParamInfo* x, const Objects::IConstParamInfo* y,
                 const Objects::IConstParamInfo* z)
    : m_x(x), m_y(y), m_z(z)
{
    for (auto* config : {&m_x, &m_y, &m_z})
        config->GetChangedEvent()->Connect(GetChangedCommand());
}

C3DGrid::~C3DGrid()
{
    for (auto* config : {&m_x, &m_y, &m_z})
        config->GetChangedEvent()->Disconnect(GetChangedCommand());
}

void C3DGrid::DrawObject()
{
    struct CAxis
    {
        double step, lo, hi, d;
    };
    CAxis axes[3];
    const Controls::CParamViewerConfig* configs[3] = {&m_x, &m_y, &m_z};
    int counts[3];
    for (int i = 0; i < 3; ++i) {
        const int n = configs[i]->GetZoomedPositionsCount();
        counts[i] = n != -1 ? n : 11;
    }
    // AxisStep divides by the count less one; a single position on one axis drops the whole grid.
    if (counts[0] <= 1 || counts[1] <= 1 || counts[2] <= 1)
        return;
    for (int i = 0; i < 3; ++i) {
        const auto& config = *configs[i];
        axes[i] = {AxisStep(config, counts[i]), float(config.GetStartPosition(false)),
                   float(config.GetEndPosition(false)), float(config.GetDefaultPosition(false))};
    }
    glColor4f(m_lineColor.red * kByteToUnit, m_lineColor.green * kByteToUnit, m_lineColor.blue * kByteToUnit,
              GetOpacity());
    glBegin(GL_LINES);
    // Lines at whole steps from the default position, up to the range's ends; the quarter step
    // lets the ends have their line despite rounding.
    auto across = [](const CAxis& a, auto&& line) {
        // Upwards starts on the default position and downwards one step below it, so that line is
        // drawn once. With default 0.5, step 0.25 and range 0 to 1 the lines are 0.5, 0.75, 1,
        // then 0.25, 0. The limit also ends the loop when a step is too small to change v.
        int lines = 0;
        for (double v = a.d; v < a.hi + a.step / 4 && lines < kMaxLinesEachWay; v += a.step, ++lines)
            line(v);
        lines = 0;
        for (double v = a.d - a.step; v > a.lo - a.step / 4 && lines < kMaxLinesEachWay; v -= a.step, ++lines)
            line(v);
    };
    const CAxis &ax = axes[0], &ay = axes[1], &az = axes[2];
    // Each x gives one line along y and one along z. The three planes cross at the default point,
    // and each gets its two directions from two of the three calls.
    across(ax, [&](double x) {
        glVertex3d(x, ay.lo, az.d);
        glVertex3d(x, ay.hi, az.d);
        glVertex3d(x, ay.d, az.lo);
        glVertex3d(x, ay.d, az.hi);
    });
    across(ay, [&](double y) {
        glVertex3d(ax.lo, y, az.d);
        glVertex3d(ax.hi, y, az.d);
        glVertex3d(ax.d, y, az.lo);
        glVertex3d(ax.d, y, az.hi);
    });
    across(az, [&](double z) {
        glVertex3d(ax.d, ay.lo, z);
        glVertex3d(ax.d, ay.hi, z);
        glVertex3d(ax.lo, ay.d, z);
        glVertex3d(ax.hi, ay.d, z);
    });
    glEnd();
}

// --- Curves ---

C3DXYZCurves::C3DXYZCurves(Objects::IConstCaptureCurve* xCurve, Objects::IConstCaptureCurve* yCurve)
    : m_xViewer(xCurve), m_yViewer(yCurve)
{
    m_xViewer.GetChangedEvent()->Connect(GetChangedCommand());
    m_yViewer.GetChangedEvent()->Connect(GetChangedCommand());
}

C3DXYZCurves::~C3DXYZCurves()
{
    m_xViewer.GetChangedEvent()->Disconnect(GetChangedCommand());
    m_yViewer.GetChangedEvent()->Disconnect(GetChangedCommand());
}

void C3DXYZCurves::SetColor(uint8_t red, uint8_t green, uint8_t blue)
{
    if (!AssignColor(m_color, red, green, blue))
        return;
    RunChangedCommand();
}

void C3DXYZCurves::SetPositionsCount(int count)
{
    if (count == m_positionsCount)
        return;
    m_positionsCount = count;
    RunChangedCommand();
}

void C3DXYZCurves::DrawObject()
{
    // Each point is evaluated twice: for the line and for the ribbon.
    const uint64_t steps =
        Math::AddSteps(Controls::CountSampleSteps(m_xViewer), Controls::CountSampleSteps(m_yViewer));
    // The lower limit of 0 matters before the cast: a negative count would turn into a huge
    // unsigned one.
    const int n = int(GUI::CSampleBudget::TakeUpTo(uint64_t(std::max(std::min(m_positionsCount, kMaxPoints), 0)),
                                                    Math::AddSteps(steps, steps)));
    if (n < 2)
        return;
    const auto& xParameter = m_xViewer.GetXConfig();
    const auto& yParameter = m_yViewer.GetXConfig();
    const double txStart = xParameter.GetStartPosition(false), txEnd = xParameter.GetEndPosition(false);
    const double tyStart = yParameter.GetStartPosition(false), tyEnd = yParameter.GetEndPosition(false);
    struct CPoint
    {
        double x, y, z;
    };
    // Both ends of each range are reached whatever n was granted: with n = 5 and a range of 0 to
    // 1, i = 1 gives 0.25. The two curves run through their own ranges in parallel, and z is the
    // mean of both parameters.
    auto point = [&](int i) {
        const double tx = txStart + (txEnd - txStart) * i / (n - 1);
        const double ty = tyStart + (tyEnd - tyStart) * i / (n - 1);
        return CPoint{m_xViewer.GetCurvePosition(tx, false), m_yViewer.GetCurvePosition(ty, false),
                      (tx + ty) / 2};
    };
    const float red = m_color.red / 255.0f, green = m_color.green / 255.0f, blue = m_color.blue / 255.0f;
    glBegin(GL_LINES);
    glColor4f(red, green, blue, GetOpacity());
    for (int i = 0; i < n; ++i) {
        const CPoint p = point(i);
        glVertex3d(p.x, p.y, p.z);
        // GL_LINES takes vertices in pairs, so inner points end one segment and start the next: n
        // = 3 gives p0 p1, p1 p2.
        if (i != 0 && i != n - 1)
            glVertex3d(p.x, p.y, p.z);
    }
    glEnd();

    // The ribbon between the curve and the line through the base points.
    glBegin(GL_QUADS);
    glColor4f(red, green, blue, GetOpacity() * 0.5f);
    const double baseX = m_xViewer.GetYConfig().GetDefaultPosition(false);
    const double baseY = m_yViewer.GetYConfig().GetDefaultPosition(false);
    // Each point after the first closes a quad and opens the next on the same edge. The pair left
    // over after the last point is an incomplete quad, which OpenGL ignores.
    for (int i = 0; i < n; ++i) {
        const CPoint p = point(i);
        if (i == 0) {
            glVertex3d(baseX, baseY, p.z);
            glVertex3d(p.x, p.y, p.z);
        } else {
            glVertex3d(p.x, p.y, p.z);
            glVertex3d(baseX, baseY, p.z);
            glVertex3d(baseX, baseY, p.z);
            glVertex3d(p.x, p.y, p.z);
        }
    }
    glEnd();
}

} // namespace Orlo::DataModel::GUIWidgets
