#pragma once

#include "core/named_attributes.h"

// The display elements of curves, surfaces and parameter descriptions: GRID, RULER, COLOR_SCALE,
// CURVE_GRAPH, XY_CURVES_GRAPH, CURVE_GRID, CURVE_XSCALE, CURVE_YSCALE, SURFACE_COLORMAP_2DPLOT
// and CURVE_OVER_TIME_COLOR_MAP. Each makes its widget, binds it by id when the model is linked,
// copies the element's look into its graphics, exposes a few properties and places it.
namespace Orlo::AppEngine {

class CSkinUIElementsHandler;

// Counts and rates a skin, a link or a script may give, bounded so that no paint divides by zero
// or loops without end.
inline constexpr int kMaxSubdivCount = 1000;
inline constexpr int kMaxPositionsCount = 65536;
inline constexpr float kMaxSampleRate = 16.0f;

bool StartGrid(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartRuler(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartColorScale(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartCurveGraph(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartXYCurvesGraph(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartCurveGrid(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartCurveXScale(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartCurveYScale(CSkinUIElementsHandler& handler, const Containers::IConstNamedAttributes& attributes);
bool StartSurfaceColormap2DPlot(CSkinUIElementsHandler& handler,
                                const Containers::IConstNamedAttributes& attributes);
bool StartCurveOverTimeColorMap(CSkinUIElementsHandler& handler,
                                const Containers::IConstNamedAttributes& attributes);

// Also registers the 3D view builders.
void RegisterCurveViewBuilders(CSkinUIElementsHandler& handler);

} // namespace Orlo::AppEngine
