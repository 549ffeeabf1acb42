#pragma once

#include <functional>

#include "core/collections.h"
#include "core/command.h"
#include "core/event_provider.h"

namespace Orlo::Runtime {
class IDynamicObject;
} // namespace Orlo::Runtime

namespace Orlo::DataModel {

// One item of a skin collection: a small model whose objects are found by identifier. A lower
// count takes the item out (a model item is retired, alive but out of the model; a UI item is
// deleted), so its objects are used at once, never kept.
class ICollectionItem : public virtual Core::IDisconnect
{
public:
    // Calls use with the item's object of id (the item's own name, without its prefix); false
    // when there is none.
    virtual bool WithObject(const char* id, const std::function<void(Runtime::IDynamicObject&)>& use) = 0;
};

// A collection of items whose number may change while the skin runs.
class IConstCollection : public virtual Containers::IConstCount, public virtual Core::IDisconnect
{
public:
    // Notified with the new count before the items change.
    virtual Core::TIArgEventProvider<int>* GetCountChangingEvent() = 0;
    // Notified after the items changed.
    virtual Core::IEventProvider* GetCountChangedEvent() = 0;
    virtual ICollectionItem* GetItem(int index) = 0;
    virtual bool Precompile() = 0;
};

// Setting the count may add or remove model objects.
class ICollection : public virtual IConstCollection, public virtual Containers::ICount
{
public:
    // The model object that holds the count, or null.
    virtual Runtime::IDynamicObject* GetCountObject() = 0;
};

} // namespace Orlo::DataModel
