#include "appengine/model/model_relinks.h"

#include <utility>
#include <vector>

#include "core/work_clock.h"

namespace Orlo::AppEngine {

class CModelRelinks::CFirstLink final : public Core::TIReturnCommand<bool>
{
public:
    CFirstLink(CModelRelinks& relinks, SEntry& entry, const char* id, bool report)
        : m_relinks(relinks), m_entry(entry), m_id(id), m_report(report)
    {
    }
    bool Execute() override
    {
        m_entry.started = true;
        return m_relinks.LinkEntry(m_entry, m_id.c_str(), m_report) || !m_report;
    }

private:
    CModelRelinks& m_relinks;
    SEntry& m_entry;
    std::string m_id;
    bool m_report;
};

CModelRelinks::CModelRelinks(IAppObjectsDictionary& objects)
    : m_objects(&objects), m_resolver(&objects), m_addedListener(this, &CModelRelinks::OnAdded),
      m_removedListener(this, &CModelRelinks::OnRemoved)
{
}

CModelRelinks::~CModelRelinks()
{
    Disconnect();
}

Core::TIReturnCommand<bool>* CModelRelinks::Watch(const char* id, std::unique_ptr<IRelink> link, bool report)
{
    if (!link || !m_objects)
        return nullptr;
    // Each identifier is followed once, by name: a change elsewhere in the dictionary costs
    // nothing here.
    const char* key = id ? id : "";
    if (m_links.find(key) == m_links.end())
        m_objects->FollowIds(key, IAppObjectsDictionary::EFollow::kId, &m_addedListener, &m_removedListener);
    // Multimap nodes stay where they are: the command may keep the entry.
    auto it = m_links.emplace(key, SEntry{std::move(link), false});
    return new CFirstLink(*this, it->second, it->first.c_str(), report);
}

bool CModelRelinks::LinkEntry(SEntry& entry, const char* id, bool report)
{
    if (entry.linked)
        return true;
    if (!m_objects || !entry.link->Link(m_resolver, id, report))
        return false;
    entry.linked = true;
    return true;
}

std::vector<CModelRelinks::SEntry*> CModelRelinks::Entries(const char* id, bool linked)
{
    // Gathered first: making or undoing a link may change what the dictionary holds.
    std::vector<SEntry*> entries;
    auto [first, last] = m_links.equal_range(id);
    for (auto it = first; it != last; ++it)
        if (it->second.started && it->second.linked == linked)
            entries.push_back(&it->second);
    return entries;
}

void CModelRelinks::OnAdded(Runtime::IConstDynamicObjectsDictionary::Entry& added)
{
    if (!added.id)
        return;
    const std::string id(added.id);
    // Each item's links following the dictionary: past the skin's turn the rest stay unlinked
    // (unlinking, below, always runs whole: it lets go of what is removed).
    for (SEntry* entry : Entries(id.c_str(), false)) {
        if (!Core::WorkCheck("a link refresh"))
            break;
        LinkEntry(*entry, id.c_str(), false);
    }
}

void CModelRelinks::OnRemoved(Runtime::IConstDynamicObjectsDictionary::Entry& removed)
{
    if (!removed.id)
        return;
    for (SEntry* entry : Entries(removed.id, true)) {
        entry->linked = false;
        entry->link->Unlink();
    }
}

void CModelRelinks::Disconnect()
{
    if (!m_objects)
        return;
    for (auto it = m_links.begin(); it != m_links.end(); it = m_links.equal_range(it->first).second)
        m_objects->UnfollowIds(it->first.c_str(), IAppObjectsDictionary::EFollow::kId, &m_addedListener,
                               &m_removedListener);
    m_objects = nullptr;
    m_resolver.SetDictionary(nullptr);
}

} // namespace Orlo::AppEngine
