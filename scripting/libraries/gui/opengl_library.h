#pragma once

#include "scripting/libraries/script_library.h"

// OpenGL 1.1 for scripts that draw 3D views: the GL type names, the constants and every function
// taking and returning plain values, on the calling thread's current context. Client arrays stay
// off: scripts have no way to point them at memory.
namespace Orlo::AngelScriptEngine {

// Registers the library (the array type must be registered first). In the generic call form
// only the type names and constants are registered.
void RegisterOpenGLLibrary(asIScriptEngine* engine);

} // namespace Orlo::AngelScriptEngine
