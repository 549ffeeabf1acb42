#pragma once

#include "core/named_objects_factory.h"
#include "core/thread_invoker.h"

namespace Orlo::Runtime {
class IDynamicObject;
class IConstDynamicObjectsDictionary;
} // namespace Orlo::Runtime

namespace Orlo::DataModel::Objects {

// Hands out another thread's named objects wrapped in multi-thread proxies: every object comes
// back as a new proxy of the requested interface, whose calls on the object run through the
// owner invoker and whose notifications reach the client through the client invoker. The
// objects come from a named-objects factory (whose answers are the objects' dynamic objects,
// borrowed) or straight from a dictionary; both, and the owner invoker, are borrowed and must
// outlive the factory and its proxies. Holds no state of its own: any thread may use it, and a
// factory may live on the stack for one call.
class CNamedObjectsMTProxyFactory : public virtual Runtime::INamedObjectsFactory
{
public:
    CNamedObjectsMTProxyFactory(const Runtime::INamedObjectsFactory* factory,
                                System::IThreadInvoker* ownerInvoker);
    CNamedObjectsMTProxyFactory(const Runtime::IConstDynamicObjectsDictionary* objects,
                                System::IThreadInvoker* ownerInvoker);

    // The proxy of object for interfaceId (a new object, deleted through DestroyObject or its
    // interface), or null when the id is unknown or the object does not answer it.
    static void* CreateProxy(Runtime::IDynamicObject* object, const char* interfaceId,
                             System::IThreadInvoker* clientInvoker, System::IThreadInvoker* ownerInvoker);
    // Deletes a proxy made for interfaceId (null only asks); false for an unknown id.
    static bool DestroyProxy(void* proxy, const char* interfaceId);
    // How many interface ids the proxies serve.
    static int GetInterfaceCount();

    // INamedObjectsFactory
    void* CreateObject(const char* name, const char* interfaceId,
                       System::IThreadInvoker* clientInvoker) const override;
    bool DestroyObject(void* object, const char* interfaceId) const override;
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;

private:
    const Runtime::INamedObjectsFactory* m_factory;
    const Runtime::IConstDynamicObjectsDictionary* m_objects;
    System::IThreadInvoker* m_owner;
};

} // namespace Orlo::DataModel::Objects
