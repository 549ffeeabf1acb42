#pragma once

#include <cstddef>

#include "scripting/libraries/script_library.h"

// OpenGL 1.1 for scripts that draw 3D views: the GL type names, the constants and every function
// taking and returning plain values, on the calling thread's current context. Client arrays stay
// off: scripts have no way to point them at memory.
namespace Orlo::AngelScriptEngine {

// Registers the library (the array type must be registered first). In the generic call form
// only the type names and constants are registered.
void RegisterOpenGLLibrary(asIScriptEngine* engine);

namespace Testing {
// What the library keeps of display lists on this thread's contexts (records of lists, their
// parts and names pending); a deleted context's go with it.
std::size_t CountOpenGLListRecords();
} // namespace Testing

} // namespace Orlo::AngelScriptEngine
