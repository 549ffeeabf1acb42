#pragma once

#include "gui/draw_surface_scope.h"
#include "scripting/libraries/script_library.h"

// The 2D drawing library of scripts (namespace Ol::Graphics): bitmaps, contexts on bitmaps or on
// the surface a canvas is drawing, and the context's parts. Every handle a script keeps checks
// that its surface still exists and raises "Dead object access" otherwise.
namespace Orlo::AngelScriptEngine {

inline constexpr const char* kDeadObjectAccessText = "Dead object access";

// Registers Ol::Graphics (the string type must be registered first). GUI thread.
void RegisterGraphicsLibrary(asIScriptEngine* engine);

// Where a canvas lets its draw handler draw: makes surface current for the scope's life. Once
// the library is registered, contexts that scripts took with GetCurrentContext die when the scope
// ends, saves they left open are restored, and the previous surface is current again. GUI thread.
using GUI::CScriptDrawSurfaceScope;

// Contexts on the current surface that scripts still hold (tests).
int GetLiveCurrentContextCount();

} // namespace Orlo::AngelScriptEngine
