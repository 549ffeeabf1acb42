#pragma once

#include <memory>

#include "core/call_guard.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/ownership.h"
#include "datamodel/actions.h"

namespace Orlo::DataModel::Objects {

// An action that can be cut from what it drives.
class IConstActionWrapper : public virtual IAction, public virtual Core::IDisconnect
{
};

// The general action: runs the command it was given, with an enabled state, an executing
// state (the nesting depth of running executions) and a description the creator fills.
// One thread: the thread of the skin model that owns it.
class CAction : public virtual IConstActionWrapper
{
public:
    // With owned true the action deletes the command. A null command makes an inert action.
    explicit CAction(Core::ICommand* command = nullptr, bool owned = false);
    CAction(const CAction&) = delete;
    CAction& operator=(const CAction&) = delete;
    ~CAction() override;

    // The same command already held stays alive even when owned.
    void SetCommand(Core::ICommand* command, bool owned);
    CActionInfo& GetEditableInfo() { return m_info; }

    // IConstEnable / IEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void SetEnabled(bool enabled) override;

    // ICommand: disabled or without a command, nothing runs and nothing is notified. The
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
    void Release(Core::ICommand* next);

    CActionInfo m_info;
    int m_executing = 0;
    Core::CEventProvider m_executingChangedEvent;
    Core::ICommand* m_command;
    std::shared_ptr<Core::TOwnership<Core::ICommand>> m_ownedCommand; // shared with each run on the stack
    Core::CEventProvider m_enableChangedEvent;
    bool m_enabled = true;
    Core::CCallGuard m_guard;
};

} // namespace Orlo::DataModel::Objects
