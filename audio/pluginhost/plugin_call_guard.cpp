#include "audio/pluginhost/plugin_call_guard.h"

#include <string>

#include "core/output_budget.h"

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

void CPluginFaultLog::Clear() noexcept
{
    std::lock_guard lock(m_lock);
    m_first.clear();
    m_count = 0;
}

namespace {

// Plug-ins are released on whichever thread drops the last reference: what one of them threw is
// taken by the value that released it on the same thread.
thread_local std::string t_teardownFault;

} // namespace

void ReportTeardownFault(const CPluginFaultLog& faults) noexcept
{
    if (faults.GetCount() == 0)
        return;
    try {
        const std::string fault = faults.GetFirstFault();
        CoreUtilities::WarnOutput(nullptr, "unloading: " + fault);
        if (t_teardownFault.empty())
            t_teardownFault = fault;
    } catch (...) {
        // Out of memory: the warning is lost, the unload goes on.
    }
}

std::string TakeTeardownFault()
{
    std::string fault;
    fault.swap(t_teardownFault);
    return fault;
}

} // namespace Orlo::Audio::PluginHost
