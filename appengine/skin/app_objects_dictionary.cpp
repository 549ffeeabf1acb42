#include "appengine/skin/app_objects_dictionary.h"

#include "core/char_string.h"
#include "core/message_log.h"

namespace Orlo::AppEngine {

Runtime::IDynamicObject* CAppObjectsDictionary::Detach(const char* id, int* ownership)
{
    return m_entries.Detach(id, ownership);
}

Runtime::IDynamicObject* CAppObjectsDictionary::GetObject(const char* id) const
{
    return m_entries.GetObject(id);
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

void CAppObjectsDictionary::Clear()
{
    m_entries.Clear();
}

bool CAppObjectsDictionary::Add(const char* id, Runtime::IDynamicObject* object, int ownership)
{
    const bool added = m_entries.Add(id, object, ownership);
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
    return m_entries.Remove(id);
}

} // namespace Orlo::AppEngine
