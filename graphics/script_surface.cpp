/*
 * Swaps a bare pointer that is neither owned nor freed here; a nested run can restore what it got
 * back.
 */
#include "graphics/script_surface.h"

namespace Orlo::Graphics {

namespace {

thread_local IDrawSurface* t_current = nullptr;

} // namespace

IDrawSurface* ExchangeCurrentScriptSurface(IDrawSurface* surface)
{
    IDrawSurface* previous = t_current;
    t_current = surface;
    return previous;
}

IDrawSurface* GetCurrentScriptSurface()
{
    return t_current;
}

} // namespace Orlo::Graphics
