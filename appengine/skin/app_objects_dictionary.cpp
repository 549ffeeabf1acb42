#include "appengine/skin/app_objects_dictionary.h"

#include <limits>

#include "core/char_string.h"
#include "core/message_log.h"

namespace Orlo::AppEngine {

Runtime::IDynamicObject* CAppObjectsDictionary::Detach(const char* id, int* ownership)
{
    if (id)
        m_addOrder.erase(id);
    return m_entries.Detach(id, ownership);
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
    const auto found = Runtime::HasObject(m_entries, id) ? m_addOrder.find(id) : m_addOrder.end();
    return found != m_addOrder.end() ? found->second : std::numeric_limits<uint64_t>::max();
}

void CAppObjectsDictionary::Clear()
{
    m_entries.Clear();
    m_addOrder.clear();
}

bool CAppObjectsDictionary::Add(const char* id, Runtime::IDynamicObject* object, int ownership)
{
    // Numbered before the added listeners run: what they add comes after.
    const uint64_t order = m_nextAdd++;
    const bool added = m_entries.Add(id, object, ownership);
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
    if (id)
        m_addOrder.erase(id);
    return m_entries.Remove(id);
}

} // namespace Orlo::AppEngine
