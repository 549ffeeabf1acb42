#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/collections.h"
#include "core/dynamic_object.h"
#include "core/event_provider.h"
#include "core/item_iterator.h"
#include "core/ownership.h"
#include "core/string_hash.h"
#include "core/type_info.h"
#include "core/walk_check.h"

namespace Orlo::Core {
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::Runtime {

class IConstDynamicObjectsDictionary;

// What a lookup that hands out an object to keep asks for. Only link types make one (through
// CObjectLink): the object found by identifier may leave its dictionary (a collection item's,
// when a lower count removes the item) and is freed then, so whatever keeps it must let go when
// the removed event names the identifier and may take it back when the identifier returns.
// Everything else uses the object at once, through WithTypedObject.
class CObjectLinkKey final
{
public:
    CObjectLinkKey(const CObjectLinkKey&) = delete;
    CObjectLinkKey& operator=(const CObjectLinkKey&) = delete;

private:
    CObjectLinkKey() = default;
    friend class CObjectLink;
    template <class I, class F>
    friend bool WithTypedObject(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                                Core::IMessageLog* log, const char* typeWord, F&& use);
};

// The base of the link types: what keeps an object found by identifier and follows it out of its
// dictionary and back.
class CObjectLink
{
protected:
    static CObjectLinkKey LinkKey() { return {}; }
};

// Text ids (case-sensitive) to dynamic objects: the objects of a skin, a model group, shared
// metadata. Iterators walk the entries in one order common to all three and must not be used
// after the dictionary changes; the caller deletes them.
class IConstDynamicObjectsDictionary
{
public:
    // What the added and removed events carry; valid only during the notification.
    struct Entry
    {
        const char* id;
        IDynamicObject* object;
    };

    // The object of id for a link (see CObjectLinkKey); null for a null or absent id.
    virtual IDynamicObject* GetObject(const char* id, const CObjectLinkKey& key) const = 0;
    virtual Containers::IIterator<IDynamicObject>* CreateObjectsIterator() const = 0;
    virtual Containers::IConstIterator<IDynamicObject>* CreateConstObjectsIterator() const = 0;
    virtual Containers::IConstValueIterator<const char*>* CreateNamesIterator() const = 0;
    virtual Core::TIArgEventProvider<Entry&>* GetObjectAddedEvent() = 0;
    virtual Core::TIArgEventProvider<Entry&>* GetObjectRemovedEvent() = 0;
    virtual ~IConstDynamicObjectsDictionary() = default;
};

class IDynamicObjectsDictionary : public virtual IConstDynamicObjectsDictionary
{
public:
    // Removes every entry, each announced by the removed event first.
    virtual void Clear() = 0;
    // Takes the object with its ownership flag (1: the dictionary deletes it). An id already
    // present changes nothing and returns false; an owned object passed in is then deleted.
    virtual bool Add(const char* id, IDynamicObject* object, int ownership) = 0;
    // Announces, then removes the entry (deleting an owned object); false when the id is absent.
    virtual bool Remove(const char* id) = 0;
};

// The dictionary. Listeners run synchronously, after an entry went in and before it goes out.
// Its iterators check each step against its changes (Containers::CWalkCheck). One thread at a time.
class CDynamicObjectsDictionary : public virtual IDynamicObjectsDictionary,
                                  public virtual IConstDynamicObjectsDictionary
{
public:
    // walkName (static text) names the dictionary when a walk over it meets a change.
    explicit CDynamicObjectsDictionary(const char* walkName = "objects dictionary") : m_changes(walkName) {}
    CDynamicObjectsDictionary(const CDynamicObjectsDictionary&) = delete;
    CDynamicObjectsDictionary& operator=(const CDynamicObjectsDictionary&) = delete;
    // Announces every remaining entry to the removed listeners, then frees them.
    ~CDynamicObjectsDictionary() override;

    // Removes the entry without deleting its object and hands it back with its ownership flag
    // in *ownership (untouched, like the result null, when the id is absent).
    virtual IDynamicObject* Detach(const char* id, int* ownership);

    int GetCount() const;

    // IConstDynamicObjectsDictionary
    IDynamicObject* GetObject(const char* id, const CObjectLinkKey& key) const override;
    Containers::IIterator<IDynamicObject>* CreateObjectsIterator() const override;
    Containers::IConstIterator<IDynamicObject>* CreateConstObjectsIterator() const override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;
    Core::TIArgEventProvider<Entry&>* GetObjectAddedEvent() override;
    Core::TIArgEventProvider<Entry&>* GetObjectRemovedEvent() override;

    // IDynamicObjectsDictionary
    void Clear() override;
    bool Add(const char* id, IDynamicObject* object, int ownership) override;
    bool Remove(const char* id) override;

private:
    using Holder = Core::TOwnership<IDynamicObject>;

    // Announces the entry, then unlinks it; null when the id is absent. With detach the
    // object survives and *ownership receives its flag.
    IDynamicObject* Take(const char* id, bool detach, int* ownership);
    // Whether the entry of id is being announced as removed; its removal is under way and
    // takes no second turn.
    bool IsBeingRemoved(const char* id) const;

    CoreUtilities::TStringKeyedMap<Holder> m_entries;
    Containers::CChangeCount m_changes;
    // The ids whose removal is being announced, innermost last.
    std::vector<std::string> m_removing;
    Core::TArgEventProvider<Entry&> m_addedEvent;
    Core::TArgEventProvider<Entry&> m_removedEvent;
};

// Typed lookup for a link: the object of id seen as the interface of interfaceId, or null. With a
// log, a missing object is reported as "<id>: Unknown identifier (object does not exist)." and an
// object without the interface as "<id>: Unknown <typeWord> identifier (wrong object type).".
void* GetTypedInterface(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                        const char* interfaceId, Core::IMessageLog* log, const char* typeWord,
                        const CObjectLinkKey& key);

// The object itself when I is IDynamicObject.
IDynamicObject* GetDynamicObject(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                                 Core::IMessageLog* log, const CObjectLinkKey& key);

template <class I>
I* GetTypedObject(const IConstDynamicObjectsDictionary& dictionary, const char* id, Core::IMessageLog* log,
                  const char* typeWord, const CObjectLinkKey& key)
{
    if constexpr (std::is_same_v<I, IDynamicObject>)
        return GetDynamicObject(dictionary, id, log, key);
    else
        return static_cast<I*>(
            GetTypedInterface(dictionary, id, TInterfaceTraits<I>::kInterfaceId, log, typeWord, key));
}

// The typed lookup for a use at once: calls use(I&) with the object found, which it must not keep
// (it may leave the dictionary on the next call out); false, reported as GetTypedInterface does,
// when there is none.
template <class I, class F>
bool WithTypedObject(const IConstDynamicObjectsDictionary& dictionary, const char* id, Core::IMessageLog* log,
                     const char* typeWord, F&& use)
{
    I* object = GetTypedObject<I>(dictionary, id, log, typeWord, CObjectLinkKey());
    if (!object)
        return false;
    use(*object);
    return true;
}

// The same for the object itself, silent.
template <class F> bool WithObject(const IConstDynamicObjectsDictionary& dictionary, const char* id, F&& use)
{
    return WithTypedObject<IDynamicObject>(dictionary, id, nullptr, nullptr, std::forward<F>(use));
}

// Whether id names an object, and whether it names this very object.
inline bool HasObject(const IConstDynamicObjectsDictionary& dictionary, const char* id)
{
    return WithObject(dictionary, id, [](IDynamicObject&) {});
}
inline bool HoldsObject(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                        const IDynamicObject* object)
{
    bool same = false;
    WithObject(dictionary, id, [&](IDynamicObject& found) { same = &found == object; });
    return same;
}

using ICaptureParamObject = DataModel::TICaptureObject<double, DataModel::Objects::IConstParamInfo>;
using IConstCaptureParamObject = DataModel::TIConstCaptureObject<double, DataModel::Objects::IConstParamInfo>;
using ICaptureStringObject = DataModel::TICaptureObject<const char*, DataModel::Objects::IConstStringInfo>;
using IConstCaptureStringObject =
    DataModel::TIConstCaptureObject<const char*, DataModel::Objects::IConstStringInfo>;
using ICaptureCustomPropertyObject =
    DataModel::TICaptureObject<const DataModel::Objects::IDynamicPropertyValue&,
                               DataModel::Objects::IConstCustomPropertyInfo>;
using IConstCaptureCustomPropertyObject =
    DataModel::TIConstCaptureObject<const DataModel::Objects::IDynamicPropertyValue&,
                                    DataModel::Objects::IConstCustomPropertyInfo>;

} // namespace Orlo::Runtime
