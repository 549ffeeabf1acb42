#pragma once

#include "core/collections.h"

namespace Orlo::System {
class IThreadInvoker;
} // namespace Orlo::System

namespace Orlo::Runtime {

// Makes named side objects on request, seen through an interface id: the metadata of a model
// object description answers "locked", "max_slope", "persistence_context" and the like this
// way. Every object it hands out is new and belongs to the caller. The operations are const
// because readers reach the metadata through const descriptions.
class INamedObjectsFactory
{
public:
    // A new object of that name seen as the interface (cast the result to it), or null. Change
    // notifications of the object reach the caller through clientInvoker (directly when null).
    virtual void* CreateObject(const char* name, const char* interfaceId,
                               System::IThreadInvoker* clientInvoker) const = 0;
    // Deletes an object this factory made for interfaceId (null only asks); true when the
    // factory knows the interface id.
    virtual bool DestroyObject(void* object, const char* interfaceId) const = 0;
    // A new iterator over the names the factory can make, owned by the caller, or null.
    virtual Containers::IConstValueIterator<const char*>* CreateNamesIterator() const = 0;
    virtual ~INamedObjectsFactory() = default;
};

// A named-objects factory that copies itself: descriptions store a clone of the metadata they
// are given, so every description owns an independent copy.
class IClonableNamedObjectsFactory : public virtual INamedObjectsFactory
{
public:
    // A new independent copy, owned by the caller.
    virtual IClonableNamedObjectsFactory* Clone() const = 0;
};

} // namespace Orlo::Runtime
