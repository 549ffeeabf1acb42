#include "datamodel/guiwidgets/curve_plotting.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "core/work_clock.h"

namespace Orlo::DataModel::GUIWidgets {

double MapNonFiniteValue(double value)
{
    if (std::isfinite(value))
        return value;
    return value > 0 ? 2.0 : -1.0;
}

int SaturatedInt(double value)
{
    if (!(value == value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

namespace {

struct VisibleRange
{
    int first = 0;  // the first sample to draw
    double end = 0; // positions from here on are not drawn
};

VisibleRange FindVisibleRange(Graphics::IDrawSurface& surface, const CurvePlotSampling& sampling)
{
    const Geometry::Rectangle<double> clip = surface.GetClipping().GetClipExtents();
    const double s = sampling.step;
    VisibleRange range;
    // The first sample at or after one step before the clip, counted without stepping there.
    const double first = std::ceil((clip.x - s) / s);
    range.first = first > 0 ? SaturatedInt(std::min(first, double(sampling.count))) : 0;
    range.end = clip.x + clip.width + s;
    return range;
}

double Sample(const ICurveSource& source, const CurvePlotSampling& sampling, double position)
{
    const double u = sampling.length > 1 ? position / (sampling.length - 1) : 0.0;
    return MapNonFiniteValue(source.Evaluate(u)) * (sampling.extent - 1);
}

double Baseline(const ICurveSource& source, const CurvePlotSampling& sampling)
{
    return MapNonFiniteValue(source.GetBaseline()) * (sampling.extent - 1);
}

// Walks the samples of the visible range that the count allows; lineTo builds the path. Returns
// the last position used, or -1 when none; closes to the far edge when the count ended the walk
// before it.
template <class Emit>
double WalkSamples(Graphics::IDrawSurface& surface, const ICurveSource& source,
                   const CurvePlotSampling& sampling, Emit&& emit)
{
    VisibleRange range = FindVisibleRange(surface, sampling);
    // Past the last sample the closing segment still needs its start.
    if (range.first >= sampling.count)
        range.first = sampling.count - 1;
    double last = -1;
    int i = range.first;
    for (; i < sampling.count; ++i) {
        const double x = i * sampling.step;
        // A sample evaluates the whole curve (of any size a skin built): past the turn's limit
        // the plot ends where it is.
        if (x >= range.end || !Core::WorkCheck("a curve sample", Core::kEvaluationWeight))
            break;
        emit(x, Sample(source, sampling, x));
        last = x;
    }
    const double lastPixel = sampling.length - 1;
    if (i >= sampling.count && last >= 0 && last < lastPixel) {
        emit(lastPixel, MapNonFiniteValue(source.Evaluate(1.0)) * (sampling.extent - 1));
        last = lastPixel;
    }
    return last;
}

// The cairo surface draws no path past its bound of segments in one call, and under a clip of a
// few excluded rectangles it weighs each segment against 250 of the clip's: a stroke of 448
// segments weighs 896, within 250,000 pairs. Longer plots are drawn in runs of kSamplesPerRun
// samples, each clipped to its own columns of whole device pixels and built up to kMaxOverlap
// samples past them, so that its ends, caps and anti-aliased edges fall outside its columns and
// the runs together paint what one path would.
constexpr int kSamplesPerRun = 256;
constexpr int kMaxOverlap = 96;
// Beyond any user coordinate a plot reaches: the surface cuts the clip's rectangle at its bound.
constexpr double kFar = 1e7;

// The visible samples, as WalkSamples emits them; the last x, or -1 without any.
double CollectSamples(Graphics::IDrawSurface& surface, const ICurveSource& source,
                      const CurvePlotSampling& sampling, std::vector<Graphics::DoublePair>& points)
{
    return WalkSamples(surface, source, sampling, [&](double x, double y) { points.emplace_back(x, y); });
}

// draw(first, last) builds the path of points first to last and strokes or fills it; reach is how
// far in pixels a mark goes past its point (half a line's width).
template <class Draw>
void DrawInRuns(Graphics::IDrawSurface& surface, const std::vector<Graphics::DoublePair>& points,
                const CurvePlotSampling& sampling, double reach, Draw&& draw)
{
    const int n = int(points.size());
    if (n <= kSamplesPerRun + 1) {
        draw(0, n - 1);
        return;
    }
    // Past the anti-aliased edge of the reach: the clip cuts only through the mark's middle.
    const double overlapPixels = std::ceil(std::max(reach, 0.0) + 2);
    const int overlap = int(std::min(std::ceil(overlapPixels / sampling.step), double(kMaxOverlap)));
    Graphics::IDrawPath& path = surface.GetPath();
    double left = -kFar;
    for (int start = 0; start < n - 1; start += kSamplesPerRun) {
        const int end = std::min(n - 1, start + kSamplesPerRun);
        double right = kFar;
        if (end < n - 1) {
            double y = 0;
            right = points[size_t(end)].first;
            surface.SnapToDevicePixel(right, y);
        }
        surface.Save();
        path.NewPath();
        path.Rectangle(left, -kFar, right - left, 2 * kFar);
        surface.Clip();
        draw(std::max(0, start - overlap), std::min(n - 1, end + overlap));
        surface.Restore();
        left = right;
    }
}

} // namespace

void PlotLine(Graphics::IDrawSurface& surface, const ICurveSource& source, const CurvePlotSampling& sampling,
              double lineWidth)
{
    if (sampling.count <= 1 || !(sampling.step > 0))
        return;
    std::vector<Graphics::DoublePair> points;
    CollectSamples(surface, source, sampling, points);
    Graphics::IDrawPath& path = surface.GetPath();
    DrawInRuns(surface, points, sampling, lineWidth / 2, [&](int first, int last) {
        path.NewPath();
        for (int i = first; i <= last; ++i) {
            const auto& [x, y] = points[size_t(i)];
            if (i == first)
                path.MoveTo(x, y);
            else
                path.LineTo(x, y);
        }
        surface.Stroke();
    });
}

void PlotBars(Graphics::IDrawSurface& surface, const ICurveSource& source, const CurvePlotSampling& sampling)
{
    if (sampling.count <= 1 || !(sampling.step > 0))
        return;
    const double b = Baseline(source, sampling);
    const VisibleRange range = FindVisibleRange(surface, sampling);
    const double end = std::min(range.end, double(sampling.length));
    for (int i = range.first;; ++i) {
        const double x = i * sampling.step;
        if (x >= end || !Core::WorkCheck("a curve sample", Core::kEvaluationWeight))
            break;
        const double y = Sample(source, sampling, x);
        if (y != b)
            Graphics::StrokeLine(surface, {x, b}, {x, y});
    }
}

void PlotArea(Graphics::IDrawSurface& surface, const ICurveSource& source, const CurvePlotSampling& sampling)
{
    if (sampling.count <= 1 || !(sampling.step > 0))
        return;
    const double b = Baseline(source, sampling);
    std::vector<Graphics::DoublePair> points;
    if (CollectSamples(surface, source, sampling, points) < 0)
        return;
    Graphics::IDrawPath& path = surface.GetPath();
    DrawInRuns(surface, points, sampling, 0, [&](int first, int last) {
        path.NewPath();
        path.MoveTo(points[size_t(first)].first, b);
        for (int i = first; i <= last; ++i)
            path.LineTo(points[size_t(i)].first, points[size_t(i)].second);
        path.LineTo(points[size_t(last)].first, b);
        path.ClosePath();
        surface.Fill();
    });
}

void PlotEnvelope(Graphics::IDrawSurface& surface, const ICurveSource& source,
                  const CurvePlotSampling& sampling)
{
    const int width = sampling.length;
    const double s = sampling.step;
    if (width <= 0 || !(s > 0))
        return;
    const double scale = sampling.extent - 1;
    const double firstValue = MapNonFiniteValue(source.Evaluate(0.0));
    int column = 0;
    double low = firstValue, high = firstValue, previous = firstValue;
    double lowX = 0, highX = 0;
    for (int i = 0;; ++i) {
        const double x = i * s;
        if (x >= width || !Core::WorkCheck("a curve sample", Core::kEvaluationWeight))
            break;
        const double v = MapNonFiniteValue(source.Evaluate(width > 1 ? x / (width - 1) : 0.0));
        const int current = int(x + 0.5);
        if (current == column) {
            if (v < low) {
                low = v;
                lowX = x;
            }
            if (v > high) {
                high = v;
                highX = x;
            }
        } else {
            Graphics::StrokeLine(surface, {lowX, low * scale}, {highX, high * scale});
            Graphics::StrokeLine(surface, {x - s, previous * scale}, {x, v * scale});
            column = current;
            low = high = v;
            lowX = highX = x;
        }
        previous = v;
    }
}

} // namespace Orlo::DataModel::GUIWidgets
