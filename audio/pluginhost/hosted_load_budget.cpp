#include "audio/pluginhost/hosted_load_budget.h"

namespace Orlo::Audio::PluginHost {

namespace {

thread_local CHostedLoadBudget* t_budget = nullptr;
// How many hosted plug-in values on this thread are reading their records.
thread_local int t_valueDepth = 0;

} // namespace

CHostedRestoreScope::CHostedRestoreScope(EKind kind)
    : m_previous(t_budget), m_previousValueDepth(t_valueDepth)
{
    const bool joins = t_budget && (kind == EKind::Value || t_valueDepth > 0);
    if (!joins) {
        t_budget = &m_own;
        t_valueDepth = 0;
    }
    if (kind == EKind::Value)
        ++t_valueDepth;
}

CHostedRestoreScope::CHostedRestoreScope(CHostedLoadBudget* carried)
    : m_previous(t_budget), m_previousValueDepth(t_valueDepth)
{
    // The carried restore is the caller's: what this thread had in progress is not its.
    t_budget = carried ? carried : &m_own;
    t_valueDepth = 0;
}

CHostedRestoreScope::CHostedRestoreScope(CHosted hosted)
    : m_previous(t_budget), m_previousValueDepth(t_valueDepth)
{
    if (!hosted.hosts)
        return;
    t_budget = hosted.hosts;
    t_valueDepth = 1;
}

CHostedRestoreScope::~CHostedRestoreScope()
{
    t_budget = m_previous;
    t_valueDepth = m_previousValueDepth;
}

CHostedLoadBudget* GetCurrentHostedLoadBudget()
{
    return t_budget;
}

bool HostedLoadAllowed(std::string& reason)
{
    if (!t_budget || t_budget->HasRoom())
        return true;
    reason =
        "not loaded: the project already loads or looks for " + std::to_string(kMaxHostedPluginsPerRestore) +
        " hosted plug-ins, the most one project loads (those its hosted plug-ins load from their own "
        "states count too); the slot keeps its record, and a plug-in can still be loaded into it by hand";
    return false;
}

void CountHostedLoad()
{
    if (t_budget)
        t_budget->Count();
}

} // namespace Orlo::Audio::PluginHost
