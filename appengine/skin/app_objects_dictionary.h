#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/object_dictionary.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::AppEngine {

// Read-only view of a skin model's identifier dictionary, with the log that duplicates go to.
class IConstAppObjectsDictionary : public virtual Runtime::IConstDynamicObjectsDictionary
{
public:
    // Returns the previous log; nothing is deleted. Null silences the duplicate report.
    virtual Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) = 0;
    virtual Core::IMessageLog* GetMessageLog() const = 0;
    // When id was added, counting up from the first add (a document's declaration order);
    // UINT64_MAX for an id not held. Iterators keep the hash order.
    virtual uint64_t GetAddOrder(const char* id) const = 0;
};

class IAppObjectsDictionary : public virtual IConstAppObjectsDictionary,
                              public virtual Runtime::IDynamicObjectsDictionary
{
};

// An identifier dictionary that reports a duplicate identifier as an error to its log.
// One thread: the thread of the model that holds it.
class CAppObjectsDictionary : public virtual IAppObjectsDictionary
{
public:
    // The log is borrowed and may be null; it must outlive the dictionary or be replaced first.
    // walkName (static text) names the dictionary when a walk over it meets a change.
    explicit CAppObjectsDictionary(Core::IMessageLog* log = nullptr, const char* walkName = "skin objects dictionary")
        : m_entries(walkName), m_log(log)
    {
    }
    CAppObjectsDictionary(const CAppObjectsDictionary&) = delete;
    CAppObjectsDictionary& operator=(const CAppObjectsDictionary&) = delete;

    // Removes the entry without destroying its object, which is returned with its ownership
    // flag in *ownership; null when the id is absent.
    virtual Runtime::IDynamicObject* Detach(const char* id, int* ownership);
    int GetCount() const { return m_entries.GetCount(); }

    // IConstDynamicObjectsDictionary
    Runtime::IDynamicObject* GetObject(const char* id, const Runtime::CObjectLinkKey& key) const override;
    Containers::IIterator<Runtime::IDynamicObject>* CreateObjectsIterator() const override;
    Containers::IConstIterator<Runtime::IDynamicObject>* CreateConstObjectsIterator() const override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;
    Core::TIArgEventProvider<Entry&>* GetObjectAddedEvent() override;
    Core::TIArgEventProvider<Entry&>* GetObjectRemovedEvent() override;

    // IConstAppObjectsDictionary
    Core::IMessageLog* SetMessageLog(Core::IMessageLog* log) override;
    Core::IMessageLog* GetMessageLog() const override { return m_log; }
    uint64_t GetAddOrder(const char* id) const override;

    // IDynamicObjectsDictionary
    void Clear() override;
    // A duplicate id is refused (an owned object passed in is destroyed) and logged; a null id
    // is refused without a message.
    bool Add(const char* id, Runtime::IDynamicObject* object, int ownership) override;
    bool Remove(const char* id) override;

private:
    Runtime::CDynamicObjectsDictionary m_entries;
    Core::IMessageLog* m_log;
    std::unordered_map<std::string, uint64_t> m_addOrder;
    uint64_t m_nextAdd = 0;
};

} // namespace Orlo::AppEngine
