#pragma once

#include "gui/gui_utilities.h"

// The scope in which a drawing script draws on a surface: the surface is the current drawing
// surface (GetCurrentDrawSurface) for the scope's life and the previous one comes back when it
// ends, also when the script ends by an exception.
namespace Orlo::GUI {

// Run as a scope ends, while its surface is still current, with that surface's generation: the
// script drawing library ends the contexts and saves scripts left open on it. One per process,
// set by the library when it is registered; null runs nothing.
using DrawSurfaceScopeEndHook = void (*)(unsigned long long generation);
void SetDrawSurfaceScopeEndHook(DrawSurfaceScopeEndHook hook);

// Run as a script's run on the current OpenGL context ends (also by an exception), before the view
// puts its state back: the OpenGL library ends what the run left open (a glBegin) and forgets what
// it kept of the run. One per process, set by the library; null runs nothing.
using GLScriptRunEndHook = void (*)();
void SetGLScriptRunEndHook(GLScriptRunEndHook hook);
void EndGLScriptRun();

// GUI thread.
class CScriptDrawSurfaceScope
{
public:
    explicit CScriptDrawSurfaceScope(Graphics::IDrawSurface* surface);
    ~CScriptDrawSurfaceScope();
    CScriptDrawSurfaceScope(const CScriptDrawSurfaceScope&) = delete;
    CScriptDrawSurfaceScope& operator=(const CScriptDrawSurfaceScope&) = delete;

private:
    Graphics::IDrawSurface* m_previous;
};

} // namespace Orlo::GUI
