#pragma once

#include "scripting/libraries/script_memory.h"

#include <atomic>
#include <cstddef>

namespace Orlo::AngelScriptEngine {

// The limits every engine of one installed skin shares (its own, its nested skins', its worker
// and item models'): one memory budget and one count of running script threads. Engines hold it
// by shared ownership, so a child never starts limits of its own. Any thread.
class CScriptSandbox
{
public:
    // memoryLimit 0: none.
    explicit CScriptSandbox(size_t memoryLimit) : m_budget(new CScriptMemoryBudget(memoryLimit)) {}
    ~CScriptSandbox() { m_budget->Release(); }
    CScriptSandbox(const CScriptSandbox&) = delete;
    CScriptSandbox& operator=(const CScriptSandbox&) = delete;

    // Blocks charged to it keep their own references, so it may outlive the sandbox.
    CScriptMemoryBudget& GetMemoryBudget() const { return *m_budget; }

    // Counts a starting script thread unless max run already; ThreadEnded gives the place back.
    bool TryStartThread(int max);
    void ThreadEnded() { m_threads.fetch_sub(1); }
    int GetRunningThreads() const { return m_threads.load(); }

private:
    CScriptMemoryBudget* m_budget; // one reference
    std::atomic<int> m_threads{0};
};

} // namespace Orlo::AngelScriptEngine
