/*
 * Executes the held script with the current log; the destructor notifies an optional tracker.
 */
#include "scripting/script_command.h"

#include "scripting/as_engine.h"

namespace Orlo::AngelScriptEngine {

CASCommand::CASCommand(IASScript* script, int ownership, Core::IMessageLog* log, IASCommandTracker* tracker)
    : m_script(script, ownership), m_log(log), m_tracker(tracker)
{
}

CASCommand::~CASCommand()
{
    // Members are still alive here, so the tracker can call GetScript.
    if (m_tracker)
        m_tracker->OnCommandDestroyed(*this);
}

void CASCommand::Execute()
{
    if (IASScript* script = m_script.Get())
        script->Execute(m_log);
}

} // namespace Orlo::AngelScriptEngine
