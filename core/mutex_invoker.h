#pragma once

#include "core/locks.h"
#include "core/thread_invoker.h"

namespace Orlo::System {

// An invoker for objects reached from several threads without a thread of their own: it runs
// each command at once on the calling thread under a re-entrant lock, so commands never overlap.
// Work done under GetLock() and invoked commands exclude each other. Any thread may call it.
class CMutexThreadInvoker : public virtual IThreadInvoker
{
public:
    CMutexThreadInvoker() = default;
    CMutexThreadInvoker(const CMutexThreadInvoker&) = delete;
    CMutexThreadInvoker& operator=(const CMutexThreadInvoker&) = delete;

    // Never null; lives as long as the invoker.
    Core::ILock* GetLock();

    // IThreadInvoker
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override;  // false only for null
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override; // runs before returning
    bool IsInvokerThread() override;                                        // always true

private:
    CCriticalSection m_section;
};

} // namespace Orlo::System
