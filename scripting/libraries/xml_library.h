#pragma once

#include "scripting/libraries/script_library.h"

namespace Orlo::AngelScriptEngine {

// XmlNodeType, XmlNode and XmlParse, XmlParseFile, XmlWrite, XmlWriteFile, in the engine's
// current namespace. Files follow the engine's file access rule; XmlWriteFile replaces its file
// atomically.
void RegisterXmlLibrary(asIScriptEngine* engine);

} // namespace Orlo::AngelScriptEngine
