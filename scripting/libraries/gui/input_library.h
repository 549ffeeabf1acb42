#pragma once

#include "scripting/libraries/script_library.h"

// The keyboard, mouse and cursor library of scripts (namespaces Ol::Keyboard and Ol::Mouse):
// queries of the platform's input state at the moment of the call and cursors scripts load.
namespace Orlo::AngelScriptEngine {

// Registers both namespaces (the string type must be registered first). GUI thread.
void RegisterGUILibrary(asIScriptEngine* engine);

// The kind of a "system::" cursor name (case-sensitive), or -1.
int FindSystemCursorKind(const char* name);

} // namespace Orlo::AngelScriptEngine
