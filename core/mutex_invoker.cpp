/*
 * Holds m_section while a command executes on the caller's own thread, so InvokeAsync can simply
 * forward to InvokeSync.
 */
#include "core/mutex_invoker.h"

#include <memory>

#include "core/command.h"

namespace Orlo::System {

Core::ILock* CMutexThreadInvoker::GetLock()
{
    return &m_section;
}

bool CMutexThreadInvoker::InvokeSync(Core::ICommand* command, bool takeOwnership)
{
    if (!command)
        return false;
    // Set before Execute, so an owned command is deleted even if Execute throws; a borrowed one
    // leaves this empty.
    std::unique_ptr<Core::ICommand> owned(takeOwnership ? command : nullptr);
    {
        Core::CScopedLock lock(m_section);
        command->Execute();
    }
    // The command is deleted outside the lock.
    return true;
}

bool CMutexThreadInvoker::InvokeAsync(Core::ICommand* command, bool takeOwnership)
{
    return InvokeSync(command, takeOwnership);
}

bool CMutexThreadInvoker::IsInvokerThread()
{
    return true;
}

} // namespace Orlo::System
