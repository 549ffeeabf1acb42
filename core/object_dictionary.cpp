#include "core/object_dictionary.h"

#include <string>

#include "core/char_string.h"
#include "core/message_log.h"
#include "core/text_utilities.h"

namespace Orlo::Runtime {

namespace {

using Map = CoreUtilities::TStringKeyedMap<Core::TOwnership<IDynamicObject>>;

// Walks the dictionary's nodes in the map's order.
class CObjectsIterator final : public Containers::IIterator<IDynamicObject>
{
public:
    explicit CObjectsIterator(const Map& map) : m_map(map), m_current(map.end()) {}

    // IConstIterator
    bool IsDone() const override { return m_current == m_map.end(); }
    void Reset() override { m_current = m_map.end(); }
    void First() override { m_current = m_map.begin(); }
    void Next() override
    {
        if (m_current != m_map.end())
            ++m_current;
    }
    const IDynamicObject* GetValue() const override { return m_current->second.Get(); }

    // IIterator
    IDynamicObject* GetValue() override { return m_current->second.Get(); }

private:
    const Map& m_map;
    Map::const_iterator m_current;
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

IDynamicObject* CDynamicObjectsDictionary::GetObject(const char* id) const
{
    auto found = m_entries.Find(id);
    return found != m_entries.end() ? found->second.Get() : nullptr;
}

Containers::IIterator<IDynamicObject>* CDynamicObjectsDictionary::CreateObjectsIterator() const
{
    return new CObjectsIterator(m_entries);
}

Containers::IConstIterator<IDynamicObject>* CDynamicObjectsDictionary::CreateConstObjectsIterator() const
{
    return new CObjectsIterator(m_entries);
}

Containers::IConstValueIterator<const char*>* CDynamicObjectsDictionary::CreateNamesIterator() const
{
    return Containers::NewRangeValueIterator<const char*>(
        m_entries.begin(), m_entries.end(), [](const Map::Map::value_type& node) { return node.first; });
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
    // an entry is announced never leave this loop on a freed node.
    while (!m_entries.empty()) {
        auto first = m_entries.begin();
        const std::string id(first->first);
        IDynamicObject* object = first->second.Get();
        Entry entry{first->first, object};
        m_removedEvent.Notify(entry);
        auto found = m_entries.Find(id.c_str());
        if (found != m_entries.end() && found->second.Get() == object)
            m_entries.Erase(found);
    }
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
    if (found == m_entries.end())
        return nullptr;
    IDynamicObject* object = found->second.Get();
    if (detach && ownership)
        *ownership = found->second.GetOwnership();

    // The caller's text may be the entry's own key copy, so look the entry up again by a copy
    // after the listeners ran; they may have removed or replaced it.
    const std::string key(id);
    Entry entry{id, object};
    m_removedEvent.Notify(entry);

    found = m_entries.Find(key.c_str());
    if (found == m_entries.end() || found->second.Get() != object)
        return nullptr; // a listener took the entry already
    if (detach)
        found->second.Detach();
    m_entries.Erase(found);
    return object;
}

void* GetTypedInterface(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                        const char* interfaceId, Core::IMessageLog* log, const char* typeWord)
{
    IDynamicObject* object = GetDynamicObject(dictionary, id, log);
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
                                 Core::IMessageLog* log)
{
    IDynamicObject* object = dictionary.GetObject(id);
    if (!object && log) {
        Core::CCharString text(Core::TextOrEmpty(id));
        text.Append(": Unknown identifier (object does not exist).");
        log->Log(0, text.GetString(), 0);
    }
    return object;
}

} // namespace Orlo::Runtime
