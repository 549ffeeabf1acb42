#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

#include "core/command.h"
#include "core/event_provider.h"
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
    // Names what the dictionary holds: no other state of any dictionary has the same stamp, so
    // what was learnt from its lookups holds while the stamp stays. Never 0.
    virtual uint64_t GetChangeStamp() const = 0;
};

class IAppObjectsDictionary : public virtual IConstAppObjectsDictionary,
                              public virtual Runtime::IDynamicObjectsDictionary
{
public:
    using EntryListener = Core::TIArgCommand<Runtime::IConstDynamicObjectsDictionary::Entry&>;
    // Which identifiers a follower hears of: the one named, or every one that starts with it.
    enum class EFollow
    {
        kId,
        kPrefix,
    };
    // Listeners told of the identifiers named being added and removed, as the dictionary's own
    // events tell (before those). The dictionary finds them by the identifier that changes: a
    // change costs what follows that name, not what follows the dictionary. Borrowed; either may
    // be null. Following twice tells twice.
    virtual void FollowIds(const char* text, EFollow how, EntryListener* added, EntryListener* removed) = 0;
    virtual void UnfollowIds(const char* text, EFollow how, EntryListener* added, EntryListener* removed) = 0;
    // Runs visit on each identifier held that starts with prefix, in sorted order, with its
    // object. The visit may not change the dictionary.
    virtual void ForEachWithPrefix(const char* prefix,
                                   const std::function<void(const char* id, Runtime::IDynamicObject* object)>& visit) = 0;
};

// An identifier dictionary that reports a duplicate identifier as an error to its log.
// One thread: the thread of the model that holds it.
class CAppObjectsDictionary : public virtual IAppObjectsDictionary, private Runtime::CObjectLink
{
public:
    // The log is borrowed and may be null; it must outlive the dictionary or be replaced first.
    // walkName (static text) names the dictionary when a walk over it meets a change.
    explicit CAppObjectsDictionary(Core::IMessageLog* log = nullptr, const char* walkName = "skin objects dictionary")
        : m_entries(walkName), m_log(log), m_stamp(NextStamp()), m_addedListener(this, &CAppObjectsDictionary::OnAdded),
          m_removedListener(this, &CAppObjectsDictionary::OnRemoved)
    {
        m_entries.GetObjectAddedEvent()->Connect(&m_addedListener);
        m_entries.GetObjectRemovedEvent()->Connect(&m_removedListener);
    }
    // The entries go while their followers can still hear of it.
    ~CAppObjectsDictionary() override;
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
    uint64_t GetChangeStamp() const override { return m_stamp; }

    // IAppObjectsDictionary
    void FollowIds(const char* text, EFollow how, EntryListener* added, EntryListener* removed) override;
    void UnfollowIds(const char* text, EFollow how, EntryListener* added, EntryListener* removed) override;
    void ForEachWithPrefix(const char* prefix,
                           const std::function<void(const char* id, Runtime::IDynamicObject* object)>& visit) override;

    // IDynamicObjectsDictionary
    void Clear() override;
    // A duplicate id is refused (an owned object passed in is destroyed) and logged; a null id
    // is refused without a message.
    bool Add(const char* id, Runtime::IDynamicObject* object, int ownership) override;
    bool Remove(const char* id) override;

private:
    struct SFollowers
    {
        Core::Detail::TListenerList<EntryListener> added;
        Core::Detail::TListenerList<EntryListener> removed;
    };
    using Followers = std::unordered_map<std::string, SFollowers>;

    static uint64_t NextStamp();
    // Tells the followers of the entry's identifier, then those of its prefixes.
    void Tell(Runtime::IConstDynamicObjectsDictionary::Entry& entry, bool added);
    void OnAdded(Runtime::IConstDynamicObjectsDictionary::Entry& entry) { Tell(entry, true); }
    void OnRemoved(Runtime::IConstDynamicObjectsDictionary::Entry& entry) { Tell(entry, false); }

    Runtime::CDynamicObjectsDictionary m_entries;
    Core::IMessageLog* m_log;
    std::map<std::string, uint64_t> m_addOrder; // sorted, for the walks by prefix
    uint64_t m_nextAdd = 0;
    uint64_t m_stamp;
    Followers m_idFollowers;
    Followers m_prefixFollowers;
    std::map<size_t, int> m_prefixLengths; // the lengths the prefixes followed have, with their counts
    Core::TArgCommand<CAppObjectsDictionary, Runtime::IConstDynamicObjectsDictionary::Entry&> m_addedListener;
    Core::TArgCommand<CAppObjectsDictionary, Runtime::IConstDynamicObjectsDictionary::Entry&> m_removedListener;
};

} // namespace Orlo::AppEngine
