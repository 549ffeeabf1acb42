/*
 * Keeps objects by identifier in m_entries and adds a change stamp, the order of additions and
 * followers of single identifiers or prefixes. Add, Remove, Detach and Clear take a new stamp on
 * both sides of the call into m_entries, while m_addOrder is kept beside it as a second, sorted
 * index. The events of m_entries come back through OnAdded and OnRemoved to Tell, which finds the
 * followers by the identifier that changed. Listeners can therefore run in the middle of a change,
 * and much of the order of steps below exists for them.
 */
#include "appengine/skin/app_objects_dictionary.h"

#include <atomic>
#include <limits>
#include <optional>
#include <vector>

#include "core/char_string.h"
#include "core/message_log.h"
#include "core/work_clock.h"

namespace Orlo::AppEngine {

CAppObjectsDictionary::~CAppObjectsDictionary()
{
    // Cleared here and not left to the member's own destructor: m_entries is declared before the
    // follower maps and the two listeners, so it is destroyed after them and its removals would
    // reach dead objects.
    m_entries.Clear();
    m_entries.GetObjectAddedEvent()->Disconnect(&m_addedListener);
    m_entries.GetObjectRemovedEvent()->Disconnect(&m_removedListener);
}

uint64_t CAppObjectsDictionary::NextStamp()
{
    // One counter for all dictionaries of the process, so two of them cannot show the same stamp.
    // Relaxed order is enough because only the uniqueness of the number matters; it publishes no
    // other data.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

Runtime::IDynamicObject* CAppObjectsDictionary::Detach(const char* id, int* ownership)
{
    if (id)
        m_addOrder.erase(id);
    // Taken for an absent id as well: a needless new stamp only makes a reader look things up
    // again, while a missed one would leave it with stale answers.
    m_stamp = NextStamp();
    Runtime::IDynamicObject* object = m_entries.Detach(id, ownership);
    m_stamp = NextStamp();
    return object;
}

Runtime::IDynamicObject* CAppObjectsDictionary::GetObject(const char* id,
                                                          const Runtime::CObjectLinkKey& key) const
{
    return m_entries.GetObject(id, key);
}

Containers::IIterator<Runtime::IDynamicObject>* CAppObjectsDictionary::CreateObjectsIterator() const
{
    return m_entries.CreateObjectsIterator();
}

Containers::IConstIterator<Runtime::IDynamicObject>* CAppObjectsDictionary::CreateConstObjectsIterator() const
{
    return m_entries.CreateConstObjectsIterator();
}

Containers::IConstValueIterator<const char*>* CAppObjectsDictionary::CreateNamesIterator() const
{
    return m_entries.CreateNamesIterator();
}

Core::TIArgEventProvider<Runtime::IConstDynamicObjectsDictionary::Entry&>*
CAppObjectsDictionary::GetObjectAddedEvent()
{
    return m_entries.GetObjectAddedEvent();
}

Core::TIArgEventProvider<Runtime::IConstDynamicObjectsDictionary::Entry&>*
CAppObjectsDictionary::GetObjectRemovedEvent()
{
    return m_entries.GetObjectRemovedEvent();
}

Core::IMessageLog* CAppObjectsDictionary::SetMessageLog(Core::IMessageLog* log)
{
    Core::IMessageLog* previous = m_log;
    m_log = log;
    return previous;
}

uint64_t CAppObjectsDictionary::GetAddOrder(const char* id) const
{
    // m_entries is asked first because m_addOrder can lag behind it: Clear empties the entries
    // before the numbers, and a listener may remove an id before Add has written its number.
    const auto found = Runtime::HasObject(m_entries, id) ? m_addOrder.find(id) : m_addOrder.end();
    return found != m_addOrder.end() ? found->second : std::numeric_limits<uint64_t>::max();
}

void CAppObjectsDictionary::Clear()
{
    // Stamped before and after: the change's listeners look the dictionary up in between.
    m_stamp = NextStamp();
    m_entries.Clear();
    m_addOrder.clear();
    m_stamp = NextStamp();
}

bool CAppObjectsDictionary::Add(const char* id, Runtime::IDynamicObject* object, int ownership)
{
    // Numbered before the added listeners run: what they add comes after.
    const uint64_t order = m_nextAdd++;
    m_stamp = NextStamp();
    const bool added = m_entries.Add(id, object, ownership);
    m_stamp = NextStamp();
    // A refused duplicate must not touch the number of the entry already held. With "a" added as 0
    // and "b" as 1, a second "a" uses up 2, "a" keeps 0 and the next new id gets 3.
    if (added)
        m_addOrder[id] = order;
    if (!added && id && m_log) {
        Core::CCharString text("'");
        text.Append(id);
        text.Append("' : this object identifier already exists, use another identifier.");
        m_log->Log(0, text.GetString(), 0);
    }
    return added;
}

bool CAppObjectsDictionary::Remove(const char* id)
{
    // Erased before the entry goes, so that a number recorded by a listener adding the same id
    // again is not wiped afterwards. The null test is needed because the map's key is a
    // std::string, which cannot be built from null.
    if (id)
        m_addOrder.erase(id);
    m_stamp = NextStamp();
    const bool removed = m_entries.Remove(id);
    m_stamp = NextStamp();
    return removed;
}

} // namespace Orlo::AppEngine

namespace Orlo::AppEngine {

void CAppObjectsDictionary::FollowIds(const char* text, EFollow how, EntryListener* added, EntryListener* removed)
{
    const std::string key(text ? text : "");
    Followers& followers = how == EFollow::kId ? m_idFollowers : m_prefixFollowers;
    auto found = followers.find(key);
    if (found == followers.end()) {
        found = followers.try_emplace(key).first;
        // Counted once for each distinct prefix, not for each listener: following "ab" twice and
        // "cd" once leaves length 2 with a count of 2.
        if (how == EFollow::kPrefix)
            ++m_prefixLengths[key.size()];
    }
    if (added)
        found->second.added.Add(added);
    if (removed)
        found->second.removed.Add(removed);
}

void CAppObjectsDictionary::UnfollowIds(const char* text, EFollow how, EntryListener* added, EntryListener* removed)
{
    const std::string key(text ? text : "");
    Followers& followers = how == EFollow::kId ? m_idFollowers : m_prefixFollowers;
    const auto found = followers.find(key);
    if (found == followers.end())
        return;
    if (added)
        found->second.added.RemoveAll(added);
    if (removed)
        found->second.removed.RemoveAll(removed);
    if (found->second.added.GetCount() > 0 || found->second.removed.GetCount() > 0)
        return;
    // A walk still going over these lists ends when they go.
    followers.erase(found);
    // Mirrors the count in FollowIds, using the local key since found is no longer valid. A length
    // whose last prefix went is dropped, which spares Tell a lookup that could find nothing.
    if (how == EFollow::kPrefix) {
        const auto length = m_prefixLengths.find(key.size());
        if (length != m_prefixLengths.end() && --length->second == 0)
            m_prefixLengths.erase(length);
    }
}

void CAppObjectsDictionary::Tell(Runtime::IConstDynamicObjectsDictionary::Entry& entry, bool added)
{
    if (!entry.id)
        return;
    // A copy: the entry's key may go with a listener's change.
    const std::string id(entry.id);
    // Looks the key up afresh on each call, because listeners told earlier may have unfollowed and
    // so erased entries of these maps.
    const auto tell = [&](Followers& followers, const std::string& key) {
        const auto found = followers.find(key);
        if (found == followers.end())
            return;
        auto& list = added ? found->second.added : found->second.removed;
        list.Walk([&entry](EntryListener* listener) { listener->Execute(entry); }, false);
    };
    // A removal is told to every follower whatever a skin's clock says: a link left out would
    // keep the object after it is gone (a load cut at its clock's limit unloads in that turn).
    std::optional<Core::CWholeWork> whole;
    if (!added)
        whole.emplace();
    tell(m_idFollowers, id);
    // The lengths are gathered first: a listener may follow or unfollow prefixes.
    std::vector<size_t> lengths;
    // The map is sorted, so the first length beyond the identifier's ends the loop. For
    // "menu_file" (9 characters) and followed lengths 0, 5 and 12, it gathers 0 and 5, and the
    // prefixes looked up are "" and "menu_".
    for (const auto& [length, count] : m_prefixLengths) {
        if (length > id.size())
            break;
        lengths.push_back(length);
    }
    for (const size_t length : lengths)
        tell(m_prefixFollowers, id.substr(0, length));
}

void CAppObjectsDictionary::ForEachWithPrefix(
    const char* prefix, const std::function<void(const char* id, Runtime::IDynamicObject* object)>& visit)
{
    const std::string start(prefix ? prefix : "");
    // In sorted order the keys sharing a prefix stand together: with "a1", "b1", "b2", "c" and the
    // prefix "b", the walk starts at "b1" and stops at "c". An empty or null prefix starts at the
    // first key and matches every one.
    for (auto it = m_addOrder.lower_bound(start);
         it != m_addOrder.end() && it->first.compare(0, start.size(), start) == 0; ++it) {
        // A number may be present without its entry, as described in GetAddOrder; such an id is
        // passed over.
        if (Runtime::IDynamicObject* object = m_entries.GetObject(it->first.c_str(), LinkKey()))
            visit(it->first.c_str(), object);
    }
}

} // namespace Orlo::AppEngine
