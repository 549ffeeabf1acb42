#pragma once

#include <memory>

#include "core/call_guard.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/ownership.h"
#include "core/scope_tree.h"
#include "datamodel/actions.h"

namespace Orlo::DataModel::Objects {

// An action that can be cut from what it drives.
class IConstActionWrapper : public virtual IAction, public virtual Core::IDisconnect
{
};

// The general action: runs the command it was given, with an enabled state, an executing
// state (the nesting depth of running executions) and a description the creator fills. A member
// of the scope it was built in (a collection item's, say): while that scope is stopped it runs
// nothing, whoever holds it (a sequence, a box's button, a trigger, a script, a menu). Made
// outside any building scope (the plug-in's own editor actions) it always runs.
// One thread: the thread of the skin model that owns it.
class CAction : public virtual IConstActionWrapper, private Core::CScopeMember
{
public:
    // With owned true the action deletes the command. A null command makes an inert action.
    explicit CAction(Core::ICommand* command = nullptr, bool owned = false);
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;
    ~CAction() override;

    // The same command already held stays alive even when owned.
    void SetCommand(Core::ICommand* command, bool owned);
    // For an action that only ends what was begun (a gesture's end): it runs in a stopped scope
    // too, or the host would keep the edit open.
    void SetRunsWhenStopped(bool runs) { m_runsWhenStopped = runs; }
    CActionInfo& GetEditableInfo() { return m_info; }

    // IConstEnable / IEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void SetEnabled(bool enabled) override;

    // ICommand: disabled, without a command or in a stopped scope, nothing runs and nothing is
    // notified. The
    // executing-changed event fires at the start and at the end of the outermost run only. The
    // run keeps an owned command alive until it returns, and touches nothing of the action once
    // the command (or a listener) has deleted it.
    void Execute() override;

    // IConstAction
    bool IsExecuting() const override { return m_executing != 0; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingChangedEvent; }
    const IConstActionInfo* GetInfo() const override { return &m_info; }

    // IDisconnect: lets go of the command (deleting it when owned); the action becomes inert.
    // Safe from inside the command itself: an owned command is kept until the run returns.
    void Disconnect() override;

private:
    // CScopeMember: a run finishes; the next is refused.
    void OnScopeSuspend() override {}
    void OnScopeResume() override {}

    void Release(Core::ICommand* next);

    CActionInfo m_info;
    int m_executing = 0;
    Core::CEventProvider m_executingChangedEvent;
    Core::ICommand* m_command;
    std::shared_ptr<Core::TOwnership<Core::ICommand>> m_ownedCommand; // shared with each run on the stack
    Core::CEventProvider m_enableChangedEvent;
    bool m_enabled = true;
    bool m_runsWhenStopped = false;
    Core::CCallGuard m_guard;
};

} // namespace Orlo::DataModel::Objects
