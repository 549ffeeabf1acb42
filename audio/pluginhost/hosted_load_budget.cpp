/*
 * Keeps the plug-in loads made by state restores within two bounds, one per restore and one for
 * the whole module. A scope sets the thread's current restore in thread-local variables;
 * AdmitHostedLoad asks that restore's count for room, then takes a place. The place travels in a
 * move-only ticket that gives it back when destroyed. Scopes put back what they found, so they
 * must end in reverse order on the thread that made them.
 */
#include "audio/pluginhost/hosted_load_budget.h"

#include <utility>

#include "audio/pluginhost/plugin_folder_index.h"

namespace Orlo::Audio::PluginHost {

namespace {

thread_local CHostedRestore t_restore;
// How many hosted plug-in values on this thread are reading their records.
thread_local int t_valueDepth = 0;

std::atomic<int> s_livePlugins{0};

} // namespace

CHostedPluginTicket::CHostedPluginTicket(std::unique_ptr<IForeignPlace> place) : m_foreign(std::move(place)) {}

// The source is left without a place, so a place is given back once however often its ticket
// moves.
CHostedPluginTicket::CHostedPluginTicket(CHostedPluginTicket&& other) noexcept
    : m_held(std::exchange(other.m_held, false)), m_foreign(std::move(other.m_foreign))
{
}

CHostedPluginTicket& CHostedPluginTicket::operator=(CHostedPluginTicket&& other) noexcept
{
    if (this != &other) {
        Release();
        m_held = std::exchange(other.m_held, false);
        m_foreign = std::move(other.m_foreign);
    }
    return *this;
}

CHostedPluginTicket::~CHostedPluginTicket()
{
    Release();
}

void CHostedPluginTicket::Release()
{
    if (std::exchange(m_held, false))
        s_livePlugins.fetch_sub(1);
    m_foreign.reset();
}

CHostedPluginTicket CHostedPluginTicket::TryTake()
{
    CHostedPluginTicket ticket;
    // Instances restore on several threads at once: the place is taken only while one is free.
    int live = s_livePlugins.load();
    // A failed exchange reloads live, so the bound is checked again: with 255 taken and two
    // threads trying, one gets the last place and the other reads 256 and leaves with an empty
    // ticket.
    while (live < kMaxHostedPluginsPerModule) {
        if (s_livePlugins.compare_exchange_weak(live, live + 1)) {
            ticket.m_held = true;
            break;
        }
    }
    return ticket;
}

int GetLiveHostedPluginCount()
{
    return s_livePlugins.load();
}

CHostedRestoreScope::CHostedRestoreScope(EKind kind) : m_previous(t_restore), m_previousValueDepth(t_valueDepth)
{
    // A value joins whatever restore is running, an instance only while a value is reading. An
    // instance started at depth 0 therefore gets its own count even inside another restore.
    const bool joins = t_restore.budget && (kind == EKind::Value || t_valueDepth > 0);
    if (!joins) {
        Begin(&m_own);
        t_valueDepth = 0;
    }
    if (kind == EKind::Value)
        ++t_valueDepth;
}

CHostedRestoreScope::CHostedRestoreScope(const CHostedRestore& carried)
    : m_previous(t_restore), m_previousValueDepth(t_valueDepth)
{
    // The carried restore is the caller's: what this thread had in progress is not its.
    Begin(carried.budget ? carried.budget : &m_own);
    if (carried.memo)
        t_restore.memo = carried.memo;
    t_valueDepth = 0;
}

CHostedRestoreScope::CHostedRestoreScope(CHosted hosted)
    : m_previous(t_restore), m_previousValueDepth(t_valueDepth)
{
    if (!hosted.hosts)
        return;
    Begin(hosted.hosts);
    t_valueDepth = 1;
}

CHostedRestoreScope::~CHostedRestoreScope()
{
    // Put back before m_ownMemo and m_own are destroyed, so the thread is not left pointing at
    // them.
    t_restore = m_previous;
    t_valueDepth = m_previousValueDepth;
}

void CHostedRestoreScope::Begin(CHostedLoadBudget* budget)
{
    m_ownMemo = std::make_unique<CHostedRestoreMemo>();
    t_restore = {budget, m_ownMemo.get()};
}

CHostedRestore GetCurrentHostedRestore()
{
    return t_restore;
}

CHostedLoadBudget* GetCurrentHostedLoadBudget()
{
    return t_restore.budget;
}

bool AdmitHostedLoad(std::string& reason, CHostedPluginTicket& ticket)
{
    ticket = CHostedPluginTicket();
    if (!t_restore.budget)
        return true;
    const char* kept = "; the slot keeps its record, and a plug-in can still be loaded into it by hand";
    if (!t_restore.budget->HasRoom()) {
        reason = "not loaded: the project already loads or looks for " + std::to_string(kMaxHostedPluginsPerRestore) +
                 " hosted plug-ins, the most one project loads (those its hosted plug-ins load from their own "
                 "states count too)" + kept;
        return false;
    }
    ticket = t_restore.budget->TakePlace();
    if (!ticket.IsHeld()) {
        reason = "not loaded: the projects open in this host already hold " +
                 std::to_string(kMaxHostedPluginsPerModule) +
                 " hosted plug-ins loaded from their states, the most all instances of this plug-in (and the "
                 "copies of it they host) hold at once" +
                 kept;
        return false;
    }
    // Counted only once a place is held, so a refusal for a full module does not use up one of the
    // restore's 64 tries.
    t_restore.budget->Count();
    return true;
}

} // namespace Orlo::Audio::PluginHost
