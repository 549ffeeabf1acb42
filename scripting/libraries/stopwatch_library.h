#pragma once

#include "scripting/libraries/script_library.h"

namespace Orlo::System {
class IPerformanceCounter;
} // namespace Orlo::System

namespace Orlo::AngelScriptEngine {

// The script type StopWatch: Start, Stop and the property elapsed (milliseconds).
void RegisterStopWatchLibrary(asIScriptEngine* engine);

// The counter new script stopwatches read (tests); null restores the system's. Process-wide.
void SetStopWatchCounter(const System::IPerformanceCounter* counter);

} // namespace Orlo::AngelScriptEngine
