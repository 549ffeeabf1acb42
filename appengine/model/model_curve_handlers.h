#pragma once

// The model elements that make curves and surfaces: CURVE, FORMULA_CURVE,
// CURVE_FROM_PARAM_OVER_TIME, SURFACE, FORMULA_SURFACE and SURFACE_FROM_CURVE_OVER_TIME.
namespace Orlo::AppEngine {

class CSkinModelFactory;
class CSkinParser;

// Installs the parse-pass start handlers of those elements.
void RegisterCurveHandlers(CSkinModelFactory& factory, CSkinParser& parser);

} // namespace Orlo::AppEngine
