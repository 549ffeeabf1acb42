#include "audio/pluginhost/plugin_call_guard.h"

namespace Orlo::Audio::PluginHost {

void CPluginFaultLog::SetPluginName(const char* name)
{
    std::lock_guard lock(m_lock);
    m_name = name ? name : "";
}

void CPluginFaultLog::Note(const char* call, const char* what) noexcept
{
    if (m_count.fetch_add(1) != 0)
        return;
    try {
        std::lock_guard lock(m_lock);
        m_first = "the plug-in \"" + m_name + "\" threw an exception in " + (call ? call : "a call");
        if (what && *what)
            m_first += std::string(": ") + what;
    } catch (...) {
        // Out of memory: the count still says it happened.
    }
}

std::string CPluginFaultLog::GetFirstFault() const
{
    std::lock_guard lock(m_lock);
    return m_first;
}

} // namespace Orlo::Audio::PluginHost
