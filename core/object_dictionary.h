#pragma once

#include <string>
#include <type_traits>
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

    virtual IDynamicObject* GetObject(const char* id) const = 0; // null for a null or absent id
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
    IDynamicObject* GetObject(const char* id) const override;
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

// Typed lookup: the object of id seen as the interface of interfaceId, or null. With a log, a
// missing object is reported as "<id>: Unknown identifier (object does not exist)." and an
// object without the interface as "<id>: Unknown <typeWord> identifier (wrong object type).".
void* GetTypedInterface(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                        const char* interfaceId, Core::IMessageLog* log, const char* typeWord);

// The object itself when I is IDynamicObject.
IDynamicObject* GetDynamicObject(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                                 Core::IMessageLog* log);

template <class I>
I* GetTypedObject(const IConstDynamicObjectsDictionary& dictionary, const char* id, Core::IMessageLog* log,
                  const char* typeWord)
{
    if constexpr (std::is_same_v<I, IDynamicObject>)
        return GetDynamicObject(dictionary, id, log);
    else
        return static_cast<I*>(
            GetTypedInterface(dictionary, id, TInterfaceTraits<I>::kInterfaceId, log, typeWord));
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

inline ICaptureParamObject* GetCaptureParam(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                                            Core::IMessageLog* log, const char* typeWord)
{
    return GetTypedObject<ICaptureParamObject>(dictionary, id, log, typeWord);
}

inline IConstCaptureParamObject* GetConstCaptureParam(const IConstDynamicObjectsDictionary& dictionary,
                                                      const char* id, Core::IMessageLog* log,
                                                      const char* typeWord)
{
    return GetTypedObject<IConstCaptureParamObject>(dictionary, id, log, typeWord);
}

inline ICaptureStringObject* GetCaptureString(const IConstDynamicObjectsDictionary& dictionary,
                                              const char* id, Core::IMessageLog* log, const char* typeWord)
{
    return GetTypedObject<ICaptureStringObject>(dictionary, id, log, typeWord);
}

inline IConstCaptureStringObject* GetConstCaptureString(const IConstDynamicObjectsDictionary& dictionary,
                                                        const char* id, Core::IMessageLog* log,
                                                        const char* typeWord)
{
    return GetTypedObject<IConstCaptureStringObject>(dictionary, id, log, typeWord);
}

inline ICaptureCustomPropertyObject*
GetCaptureCustomProperty(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                         Core::IMessageLog* log, const char* typeWord)
{
    return GetTypedObject<ICaptureCustomPropertyObject>(dictionary, id, log, typeWord);
}

inline IConstCaptureCustomPropertyObject*
GetConstCaptureCustomProperty(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                              Core::IMessageLog* log, const char* typeWord)
{
    return GetTypedObject<IConstCaptureCustomPropertyObject>(dictionary, id, log, typeWord);
}

inline DataModel::Objects::IConstAction* GetConstAction(const IConstDynamicObjectsDictionary& dictionary,
                                                        const char* id, Core::IMessageLog* log,
                                                        const char* typeWord)
{
    return GetTypedObject<DataModel::Objects::IConstAction>(dictionary, id, log, typeWord);
}

inline Core::TOwnership<INamedObjectsFactory>*
GetOwnedNamedObjectsFactory(const IConstDynamicObjectsDictionary& dictionary, const char* id,
                            Core::IMessageLog* log, const char* typeWord)
{
    return GetTypedObject<Core::TOwnership<INamedObjectsFactory>>(dictionary, id, log, typeWord);
}

inline Core::TOwnership<GUI::IWidget>* GetOwnedWidget(const IConstDynamicObjectsDictionary& dictionary,
                                                      const char* id, Core::IMessageLog* log,
                                                      const char* typeWord)
{
    return GetTypedObject<Core::TOwnership<GUI::IWidget>>(dictionary, id, log, typeWord);
}

} // namespace Orlo::Runtime
