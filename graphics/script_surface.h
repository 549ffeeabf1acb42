#pragma once

namespace Orlo::Graphics {

class IDrawSurface;

// The surface that script drawing functions draw on: set by whoever runs a drawing script for
// the length of the run. One slot per thread (drawing scripts run on the thread that paints).
// Returns the surface that was current before.
IDrawSurface* ExchangeCurrentScriptSurface(IDrawSurface* surface);
IDrawSurface* GetCurrentScriptSurface();

} // namespace Orlo::Graphics
