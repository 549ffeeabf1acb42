/*
 * Each handle creates one limits object, which LimitsOf then shares with callers.
 */
#include "scripting/sandbox_handle.h"

#include "scripting/script_time_limit.h"

namespace Orlo::AngelScriptEngine {

CScriptSandboxHandle::CScriptSandboxHandle() : m_limits(CreateScriptSandbox())
{
}

std::shared_ptr<CScriptSandbox> CScriptSandboxHandle::LimitsOf(const AppEngine::IScriptSandbox* handle)
{
    // Casting a null handle gives null, so one test covers both cases.
    const auto* ours = dynamic_cast<const CScriptSandboxHandle*>(handle);
    return ours != nullptr ? ours->m_limits : nullptr;
}

} // namespace Orlo::AngelScriptEngine
