#include "appengine/model/model_action.h"

namespace Orlo::DataModel::Objects {

CAction::CAction(Core::ICommand* command, bool owned) : m_command(command)
{
    if (owned)
        m_ownedCommand.reset(command);
}

CAction::~CAction() = default;

void CAction::Release(Core::ICommand* next)
{
    if (m_ownedCommand && m_ownedCommand.get() != next) {
        if (m_executing)
            m_retired.push_back(std::move(m_ownedCommand));
        m_ownedCommand.reset();
    } else if (m_ownedCommand) {
        m_ownedCommand.release(); // the same command: the caller's flag decides again
    }
}

void CAction::SetCommand(Core::ICommand* command, bool owned)
{
    Release(command);
    m_command = command;
    if (owned)
        m_ownedCommand.reset(command);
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
    if (!m_enabled || !m_command)
        return;
    if (++m_executing == 1)
        m_executingChangedEvent.Notify();
    m_command->Execute();
    if (--m_executing == 0) {
        m_retired.clear();
        m_executingChangedEvent.Notify();
    }
}

void CAction::Disconnect()
{
    Release(nullptr);
    m_command = nullptr;
}

} // namespace Orlo::DataModel::Objects
