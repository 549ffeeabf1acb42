#pragma once

#include "graphics/draw_surface.h"

// The drawing of a sampled curve: bars, a line, a filled area or, for very dense sampling, one
// envelope stroke per pixel column. The caller sets the colour, line width, anti-aliasing and a
// user space where the position axis runs along x (0 to length - 1) and values grow along y (0 to
// extent - 1), pixel centres on whole numbers; a vertical plot only turns that space. Samples lie
// step pixels apart from 0; only those inside the clip's x range plus one step each side are
// evaluated, the first found from the clip directly.
namespace Orlo::DataModel::GUIWidgets {

// What a plot samples: value positions (0 at the bottom of the range, 1 at its top) at positions
// along the curve (0 at its start, 1 at its end).
class ICurveSource
{
public:
    virtual double Evaluate(double position) const = 0;
    // Where bars and areas start.
    virtual double GetBaseline() const = 0;
    virtual ~ICurveSource() = default;
};

// The extent of the plot and its sampling.
struct CurvePlotSampling
{
    int length = 0;  // pixels along the position axis
    int extent = 0;  // pixels along the value axis
    int count = 0;   // samples
    double step = 0; // pixels between samples
};

// Finite values pass; +infinity becomes 2 and -infinity or NaN -1, outside the plot.
double MapNonFiniteValue(double value);
// A double as an int, saturated (NaN gives 0): pixel indices never overflow.
int SaturatedInt(double value);

// Plots longer than one drawing call of the surface takes are drawn in runs, each clipped to its
// own columns of whole device pixels, which together paint what one path would. lineWidth is the
// width the caller strokes with.
void PlotLine(Graphics::IDrawSurface& surface, const ICurveSource& source, const CurvePlotSampling& sampling,
              double lineWidth);
// One stroke per sample from the baseline; samples on the baseline draw nothing.
void PlotBars(Graphics::IDrawSurface& surface, const ICurveSource& source, const CurvePlotSampling& sampling);
// Filled between the curve and the baseline, not outlined; in runs as the line.
void PlotArea(Graphics::IDrawSurface& surface, const ICurveSource& source, const CurvePlotSampling& sampling);
// Per pixel column a stroke from its lowest to its highest sample, and a link between columns.
void PlotEnvelope(Graphics::IDrawSurface& surface, const ICurveSource& source,
                  const CurvePlotSampling& sampling);

} // namespace Orlo::DataModel::GUIWidgets
