#include "core/object_dictionary.h"

#include <string>

#include "core/char_string.h"
#include "core/message_log.h"
#include "core/text_utilities.h"
#include "core/work_clock.h"

namespace Orlo::Runtime {

namespace {

using Map = CoreUtilities::TStringKeyedMap<Core::TOwnership<IDynamicObject>>;

// Walks the dictionary's nodes in the map's order; a step after the dictionary changed stops the
// program in the builds that check walks.
class CObjectsIterator final : public Containers::IIterator<IDynamicObject>
{
public:
    CObjectsIterator(const Map& map, const Containers::CChangeCount& changes) : m_position(map, changes) {}

    // IConstIterator
    bool IsDone() const override { return m_position.IsDone(); }
    void Reset() override { m_position.Reset(); }
    void First() override { m_position.First(); }
    void Next() override { m_position.Next(); }
    const IDynamicObject* GetValue() const override { return m_position.Get().second.Get(); }

    // IIterator
    IDynamicObject* GetValue() override { return m_position.Get().second.Get(); }

private:
    Containers::TCheckedPosition<Map> m_position;
};

// Marks an id as being announced for removal while the listeners run; gives the id back after.
class CRemovalMark
{
public:
    CRemovalMark(std::vector<std::string>& removing, const char* id) : m_removing(removing)
    {
        m_removing.emplace_back(id);
    }
    CRemovalMark(const CRemovalMark&) = delete;
    CRemovalMark& operator=(const CRemovalMark&) = delete;
    ~CRemovalMark() { m_removing.pop_back(); }

    // A copy: the listeners may have freed the text the mark was made from.
    const std::string& GetId() const { return m_removing.back(); }

private:
    std::vector<std::string>& m_removing;
};

} // namespace

CDynamicObjectsDictionary::~CDynamicObjectsDictionary()
{
    Clear();
}

IDynamicObject* CDynamicObjectsDictionary::Detach(const char* id, int* ownership)
{
    return Take(id, true, ownership);
}

int CDynamicObjectsDictionary::GetCount() const
{
    return static_cast<int>(m_entries.size());
}

IDynamicObject* CDynamicObjectsDictionary::GetObject(const char* id, const CObjectLinkKey&) const
{
    auto found = m_entries.Find(id);
    return found != m_entries.end() ? found->second.Get() : nullptr;
}

Containers::IIterator<IDynamicObject>* CDynamicObjectsDictionary::CreateObjectsIterator() const
{
    return new CObjectsIterator(m_entries, m_changes);
}

Containers::IConstIterator<IDynamicObject>* CDynamicObjectsDictionary::CreateConstObjectsIterator() const
{
    return new CObjectsIterator(m_entries, m_changes);
}

Containers::IConstValueIterator<const char*>* CDynamicObjectsDictionary::CreateNamesIterator() const
{
    return Containers::NewCheckedValueIterator<const char*>(
        m_entries, m_changes, [](const Map::Map::value_type& node) { return node.first; });
}

Core::TIArgEventProvider<IConstDynamicObjectsDictionary::Entry&>*
CDynamicObjectsDictionary::GetObjectAddedEvent()
{
    return &m_addedEvent;
}

Core::TIArgEventProvider<IConstDynamicObjectsDictionary::Entry&>*
CDynamicObjectsDictionary::GetObjectRemovedEvent()
{
    return &m_removedEvent;
}

void CDynamicObjectsDictionary::Clear()
{
    // One entry at a time from the front, so that listeners which change the dictionary while
    // an entry is announced never leave this loop on a freed node. Entries whose removal is
    // already being announced (a Clear from a removed listener) are left to that removal.
    for (;;) {
        auto first = m_entries.begin();
        while (first != m_entries.end() && IsBeingRemoved(first->first))
            ++first;
        if (first == m_entries.end())
            break;
        IDynamicObject* object = first->second.Get();
        const CRemovalMark mark(m_removing, first->first);
        Entry entry{first->first, object};
        // Every listener hears of the removal whatever a skin's clock says: one left out would
        // keep the object after it is gone.
        {
            const Core::CWholeWork whole;
            m_removedEvent.Notify(entry);
        }
        auto found = m_entries.Find(mark.GetId().c_str());
        if (found != m_entries.end() && found->second.Get() == object) {
            m_entries.Erase(found);
            m_changes.Count();
        }
    }
}

bool CDynamicObjectsDictionary::IsBeingRemoved(const char* id) const
{
    for (const std::string& removing : m_removing) {
        if (removing == id)
            return true;
    }
    return false;
}

bool CDynamicObjectsDictionary::Add(const char* id, IDynamicObject* object, int ownership)
{
    Holder holder(object, ownership);
    auto existing = m_entries.Find(id);
    if (!id || existing != m_entries.end()) {
        // Adding the stored object again must not delete it under its entry.
        if (existing != m_entries.end() && existing->second.Get() == object)
            holder.Detach();
        return false;
    }
    auto inserted = m_entries.Insert(id, std::move(holder));
    m_changes.Count();
    Entry entry{inserted.first->first, inserted.first->second.Get()};
    m_addedEvent.Notify(entry);
    return true;
}

bool CDynamicObjectsDictionary::Remove(const char* id)
{
    // A listener that takes the entry itself still counts as the entry going.
    const bool present = m_entries.Find(id) != m_entries.end();
    Take(id, false, nullptr);
    return present;
}

IDynamicObject* CDynamicObjectsDictionary::Take(const char* id, bool detach, int* ownership)
{
    auto found = m_entries.Find(id);
    // A listener that removes the entry it is told about leaves it to the removal under way:
    // the listeners after it must still hear of a living object.
    if (found == m_entries.end() || IsBeingRemoved(id))
        return nullptr;
    IDynamicObject* object = found->second.Get();
    if (detach && ownership)
        *ownership = found->second.GetOwnership();

    // The caller's text may be the entry's own key copy, so look the entry up again by a copy
    // after the listeners ran; they may have removed or replaced it.
    const CRemovalMark mark(m_removing, id);
    Entry entry{id, object};
    {
        const Core::CWholeWork whole; // as in Clear
        m_removedEvent.Notify(entry);
    }

    found = m_entries.Find(mark.GetId().c_str());
    if (found == m_entries.end() || found->second.Get() != object)
        return nullptr; // a listener took the entry already
    if (detach)
        found->second.Detach();
    m_entries.Erase(found);
    m_changes.Count();
    return object;
}

void* GetTypedInterface(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                        const char* interfaceId, Core::IMessageLog* log, const char* typeWord,
                        const CObjectLinkKey& key)
{
    IDynamicObject* object = GetDynamicObject(dictionary, id, log, key);
    if (!object)
        return nullptr;
    void* answer = object->GetInterface(interfaceId);
    if (!answer && log) {
        Core::CCharString text(Core::TextOrEmpty(id));
        text.Append(": Unknown ");
        text.Append(Core::TextOrEmpty(typeWord));
        text.Append(" identifier (wrong object type).");
        log->Log(0, text.GetString(), 0);
    }
    return answer;
}

IDynamicObject* GetDynamicObject(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                                 Core::IMessageLog* log, const CObjectLinkKey& key)
{
    IDynamicObject* object = dictionary.GetObject(id, key);
    if (!object && log) {
        Core::CCharString text(Core::TextOrEmpty(id));
        text.Append(": Unknown identifier (object does not exist).");
        log->Log(0, text.GetString(), 0);
    }
    return object;
}

} // namespace Orlo::Runtime
