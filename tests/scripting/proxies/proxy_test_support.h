#pragma once

#include <angelscript.h>

#include <limits>

#include "scripting/as_engine.h"

namespace ProxyTest {

// Runs the built module's "double name()"; NaN when it does not finish (an uncaught exception).
inline double Call(Orlo::AngelScriptEngine::CASEngine& engine, const char* name)
{
    using namespace AngelScript;
    asIScriptFunction* function = engine.GetModule() ? engine.GetModule()->GetFunctionByName(name) : nullptr;
    asIScriptContext* context = engine.GetEngine()->CreateContext();
    double result = std::numeric_limits<double>::quiet_NaN();
    if (function && context->Prepare(function) >= 0 && context->Execute() == asEXECUTION_FINISHED)
        result = context->GetReturnDouble();
    context->Release();
    return result;
}

} // namespace ProxyTest
