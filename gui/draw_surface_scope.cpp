/*
 * Makes a script's surface current for a scope's life and passes the ends of scopes and OpenGL
 * runs to hooks held in atomics.
 */
#include "gui/draw_surface_scope.h"

#include <atomic>

namespace Orlo::GUI {

namespace {
std::atomic<DrawSurfaceScopeEndHook> g_scopeEndHook{nullptr};
std::atomic<GLScriptRunEndHook> g_glRunEndHook{nullptr};
} // namespace

void SetGLScriptRunEndHook(GLScriptRunEndHook hook)
{
    g_glRunEndHook.store(hook);
}

void EndGLScriptRun()
{
    // One load serves test and call, so a concurrent reset to null cannot slip between them.
    if (GLScriptRunEndHook hook = g_glRunEndHook.load())
        hook();
}

void SetDrawSurfaceScopeEndHook(DrawSurfaceScopeEndHook hook)
{
    g_scopeEndHook.store(hook);
}

// The surface replaced is kept, so nested scopes must end in reverse order.
CScriptDrawSurfaceScope::CScriptDrawSurfaceScope(Graphics::IDrawSurface* surface)
    : m_previous(SetCurrentDrawSurface(surface))
{
}

CScriptDrawSurfaceScope::~CScriptDrawSurfaceScope()
{
    if (DrawSurfaceScopeEndHook hook = g_scopeEndHook.load())
        hook(GetCurrentDrawSurfaceGeneration());
    SetCurrentDrawSurface(m_previous);
}

} // namespace Orlo::GUI
