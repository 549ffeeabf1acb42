#pragma once

#include "scripting/libraries/script_library.h"

namespace Orlo::AngelScriptEngine {

// Namespace utf8: isValid, replaceInvalid, length and the value type iterator that walks a
// string code point by code point. The engine's default namespace is kept.
void RegisterUtf8Library(asIScriptEngine* engine);

} // namespace Orlo::AngelScriptEngine
