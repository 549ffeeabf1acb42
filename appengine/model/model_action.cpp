#include "appengine/model/model_action.h"

namespace Orlo::DataModel::Objects {

CAction::CAction(Core::ICommand* command, bool owned) : m_command(command)
{
    if (owned && command)
        m_ownedCommand = std::make_shared<Core::TOwnership<Core::ICommand>>(command, 1);
}

CAction::~CAction() = default;

void CAction::Release(Core::ICommand* next)
{
    // A run on the stack keeps its own share of the command.
    if (m_ownedCommand && m_ownedCommand->Get() == next)
        m_ownedCommand->Detach(); // the same command: the caller's flag decides again
    m_ownedCommand.reset();
}

void CAction::SetCommand(Core::ICommand* command, bool owned)
{
    Release(command);
    m_command = command;
    if (owned && command)
        m_ownedCommand = std::make_shared<Core::TOwnership<Core::ICommand>>(command, 1);
}

void CAction::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_enableChangedEvent.Notify();
}

void CAction::Execute()
{
    if (!m_enabled || !m_command || (!m_runsWhenStopped && !IsScopeRunning()))
        return;
    const Core::CCallGuard::CCall call(m_guard);
    if (++m_executing == 1)
        m_executingChangedEvent.Notify();
    if (!call.IsAlive())
        return;
    if (Core::ICommand* command = m_command) {
        const std::shared_ptr<Core::TOwnership<Core::ICommand>> running = m_ownedCommand;
        // What the run starts to go on by itself (a script's thread) is its scope's.
        const Core::CRunningScope scope(GetScope());
        command->Execute();
        if (!call.IsAlive())
            return; // deleted by its own command, which goes with running
    }
    if (--m_executing == 0)
        m_executingChangedEvent.Notify();
}

void CAction::Disconnect()
{
    Release(nullptr);
    m_command = nullptr;
}

} // namespace Orlo::DataModel::Objects
