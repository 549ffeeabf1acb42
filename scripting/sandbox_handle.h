#pragma once

#include "appengine/skin/build_time_script.h"
#include "scripting/libraries/script_sandbox.h"

#include <chrono>
#include <memory>

namespace Orlo::AngelScriptEngine {

// A skin's limits as the application's layers hold them: opaque there, read here. Any thread.
class CScriptSandboxHandle final : public AppEngine::IScriptSandbox
{
public:
    // New limits: the process's memory budget as it is now, its time limits.
    CScriptSandboxHandle();

    // The limits behind handle; null for none or for a handle of another kind.
    static std::shared_ptr<CScriptSandbox> LimitsOf(const AppEngine::IScriptSandbox* handle);

    void EnterGUIWork() override { m_limits->EnterGUIWork(); }
    void LeaveGUIWork() override { m_limits->LeaveGUIWork(); }
    bool IsGUIShareSpent() override { return m_limits->IsShareSpent(); }
    void ChargeGUIRequest(double seconds) override
    {
        m_limits->ChargeGUIRequest(
            std::chrono::duration_cast<ScriptClock::duration>(std::chrono::duration<double>(seconds)));
    }
    void DrawMemoryFrom(std::shared_ptr<Core::CMemoryShare> share) override
    {
        m_limits->GetMemoryBudget().DrawFrom(std::move(share));
    }

private:
    const std::shared_ptr<CScriptSandbox> m_limits;
};

} // namespace Orlo::AngelScriptEngine
