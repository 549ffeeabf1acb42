/*
 * Hands key events to the providers kept in a map under their filter's address. GetKeyEvent fills
 * the map; AcceptsKeyEvent and Notify prune it through Clean before they test what is left.
 */
#include "gui/key_events_manager.h"

#include <vector>

namespace Orlo::GUI {

CKeyEventsManager::~CKeyEventsManager() = default;

Core::TIArgEventProvider<const IKeyEvent&>* CKeyEventsManager::GetKeyEvent(const IKeyEventFilter* filter)
{
    // The key is a pointer that is not owned: a filter must outlive its listeners, because Accepts
    // calls it.
    auto& provider = m_entries[filter];
    if (!provider)
        provider = std::make_unique<CProvider>();
    return provider.get();
}

bool CKeyEventsManager::Accepts(const IKeyEventFilter* filter, const IKeyEvent& event)
{
    return !filter || filter->AcceptsKeyEvent(event);
}

void CKeyEventsManager::Clean() const
{
    if (m_notifying > 0)
        return; // an outer walk still holds providers
    std::erase_if(m_entries, [](const auto& entry) { return !entry.second || entry.second->GetListenerCount() == 0; });
}

bool CKeyEventsManager::AcceptsKeyEvent(const IKeyEvent& event) const
{
    Clean();
    for (const auto& [filter, provider] : m_entries)
        if (provider && provider->GetListenerCount() > 0 && Accepts(filter, event))
            return true;
    return false;
}

void CKeyEventsManager::Notify(const IKeyEvent& event)
{
    Clean();
    // Chosen before any listener runs: a listener that adds entries changes the map under us.
    std::vector<CProvider*> accepting;
    for (const auto& [filter, provider] : m_entries)
        if (provider && provider->GetListenerCount() > 0 && Accepts(filter, event))
            accepting.push_back(provider.get());
    // A depth count, not a flag: a nested Notify returns it to 1, not 0, so Clean still erases
    // nothing and the outer walk's raw pointers stay valid.
    ++m_notifying;
    for (CProvider* provider : accepting)
        provider->Notify(event);
    --m_notifying;
}

} // namespace Orlo::GUI
