/*
 * Bounds one script wait by its run's deadline: the constructor opens the wait with the engine's
 * limit, and the destructor charges the time that passed.
 */
#include "scripting/libraries/script_wait.h"

#include <algorithm>

namespace Orlo::AngelScriptEngine {

CScriptWait::CScriptWait() : m_context(asGetActiveContext()), m_began(ScriptClock::now())
{
    if (m_context != nullptr)
        m_limit = static_cast<IScriptWaitLimit*>(m_context->GetEngine()->GetUserData(kTimeLimitData));
    // Without a context or a limit the deadline stays at time_point::max(), so Until returns the
    // requested time unchanged.
    if (m_limit != nullptr)
        m_deadline = m_limit->BeginScriptWait();
}

CScriptWait::~CScriptWait()
{
    if (m_limit != nullptr)
        m_limit->EndScriptWait(ScriptClock::now() - m_began);
}

ScriptClock::time_point CScriptWait::Until(ScriptClock::time_point requested) const
{
    return std::min(requested, m_deadline);
}

void CScriptWait::Ended()
{
    if (m_limit != nullptr && m_deadline != ScriptClock::time_point::max() && ScriptClock::now() >= m_deadline)
        m_limit->ScriptWaitRanOut(m_context);
}

} // namespace Orlo::AngelScriptEngine
