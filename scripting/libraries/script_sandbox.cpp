#include "scripting/libraries/script_sandbox.h"

namespace Orlo::AngelScriptEngine {

bool CScriptSandbox::TryStartThread(int max)
{
    int running = m_threads.load();
    do {
        if (running >= max)
            return false;
    } while (!m_threads.compare_exchange_weak(running, running + 1));
    return true;
}

} // namespace Orlo::AngelScriptEngine
