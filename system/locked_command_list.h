#pragma once

#include <deque>

#include "core/command.h"
#include "core/locks.h"

namespace Orlo::System {

// A lock and a list of owned commands, all run (and deleted) when the list is destroyed: clean-up
// work that must happen before the module goes away. Any thread; the commands run under the lock.
class CLockedCommandList
{
public:
    CLockedCommandList() = default;
    CLockedCommandList(const CLockedCommandList&) = delete;
    CLockedCommandList& operator=(const CLockedCommandList&) = delete;
    ~CLockedCommandList();

    // The list owns the command from now on; null is ignored.
    void Add(Core::ICommand* command);
    // Takes every entry of the command back without running or deleting it; the caller owns it
    // again. Also for a command that is running right now: the run ends, the list forgets it.
    void Remove(Core::ICommand* command);
    // Runs the commands in list order, each deleted right after its run; commands added meanwhile
    // run too. A command may add to or remove from the list while it runs.
    void ExecuteAll();

    int GetCount();

private:
    struct CRun
    {
        Core::ICommand* command;
        bool removed;
        CRun* outer;
    };

    System::CCriticalSection m_lock;
    std::deque<Core::ICommand*> m_commands;
    CRun* m_run = nullptr; // innermost command being run, for Remove during the run
};

} // namespace Orlo::System
