#include "system/locked_command_list.h"

#include <algorithm>

namespace Orlo::System {

CLockedCommandList::~CLockedCommandList()
{
    ExecuteAll();
}

void CLockedCommandList::Add(Core::ICommand* command)
{
    if (!command)
        return;
    Core::CScopedLock lock(m_lock);
    m_commands.push_back(command);
}

void CLockedCommandList::Remove(Core::ICommand* command)
{
    Core::CScopedLock lock(m_lock);
    m_commands.erase(std::remove(m_commands.begin(), m_commands.end(), command), m_commands.end());
    for (CRun* run = m_run; run; run = run->outer) {
        if (run->command == command)
            run->removed = true;
    }
}

void CLockedCommandList::ExecuteAll()
{
    Core::CScopedLock lock(m_lock);
    // Each command leaves the list before it runs, so that removing its own entry (or any other)
    // during the run never touches an entry in use.
    while (!m_commands.empty()) {
        CRun run{m_commands.front(), false, m_run};
        m_commands.pop_front();
        m_run = &run;
        run.command->Execute();
        m_run = run.outer;
        if (!run.removed)
            delete run.command;
    }
}

int CLockedCommandList::GetCount()
{
    Core::CScopedLock lock(m_lock);
    return static_cast<int>(m_commands.size());
}

} // namespace Orlo::System
