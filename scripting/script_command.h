#pragma once

#include "core/command.h"
#include "core/ownership.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::AngelScriptEngine {

class IASScript;
class CASCommand;

// Whoever keeps track of commands it handed out: told when one is destroyed, so that it never
// reaches a command its owner already deleted.
class IASCommandTracker
{
public:
    virtual void OnCommandDestroyed(CASCommand& command) = 0;

protected:
    ~IASCommandTracker() = default;
};

// Runs a compiled script as a framework command (skin actions, triggers). Without a script it
// does nothing.
class CASCommand : public virtual Core::ICommand
{
public:
    CASCommand(IASScript* script, int ownership, Core::IMessageLog* log,
               IASCommandTracker* tracker = nullptr);
    CASCommand(const CASCommand&) = delete;
    CASCommand& operator=(const CASCommand&) = delete;
    ~CASCommand() override;

    void Execute() override;

    // Handing back the held owned script keeps it.
    void SetScript(IASScript* script, int ownership) { m_script.Set(script, ownership); }
    IASScript* GetScript() const { return m_script.Get(); }
    void SetMessageLog(Core::IMessageLog* log) { m_log = log; }
    void SetTracker(IASCommandTracker* tracker) { m_tracker = tracker; }

private:
    Core::TOwnership<IASScript> m_script;
    Core::IMessageLog* m_log;
    IASCommandTracker* m_tracker;
};

} // namespace Orlo::AngelScriptEngine
