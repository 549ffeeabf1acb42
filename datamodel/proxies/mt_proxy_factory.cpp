/*
 * Makes and destroys thread proxies for objects, chosen by interface id. A table built once maps
 * the id to a pair of functions, one that wraps the object's interface in a new proxy and one that
 * deletes such a proxy. A factory instance gets its objects by name, from another factory or from
 * a dictionary, and passes them through the same table with its owner invoker.
 */
#include "datamodel/proxies/mt_proxy_factory.h"

#include <cstring>

#include "core/object_dictionary.h"
#include "core/string_hash.h"
#include "datamodel/proxies/capture_mt_proxies.h"
#include "datamodel/proxies/description_proxies.h"

namespace Orlo::DataModel::Objects {

namespace {

using Maker = void* (*)(Runtime::IDynamicObject* object, const char* interfaceId,
                        System::IThreadInvoker* clientInvoker, System::IThreadInvoker* ownerInvoker);
using Deleter = bool (*)(void* object, const char* interfaceId);

// Both functions must be built for the same interface: the proxy travels as a void pointer, and
// only the type it was cast from can be cast back to.
struct CMaker
{
    Maker make;
    Deleter destroy;
};

template <class I> bool IsId(const char* interfaceId)
{
    // Compares the text, not the pointer, so an id held in another buffer matches too. A null id
    // matches nothing.
    return interfaceId && std::strcmp(interfaceId, Runtime::TInterfaceTraits<I>::kInterfaceId) == 0;
}

template <class I> bool Delete(void* object, const char* interfaceId)
{
    // The cast below is right only for a pointer made under this same id, so another id is refused
    // and nothing is deleted. A null object with the right id deletes nothing and still gives
    // true.
    if (!IsId<I>(interfaceId))
        return false;
    delete static_cast<I*>(object);
    return true;
}

// One maker per kind and access: the plain interface id and the proxy interface id both give
// a proxy over the object's plain interface.
template <class Proxy, class Plain, class ProxyInterface>
void* MakeCaptureProxy(Runtime::IDynamicObject* object, const char* interfaceId,
                       System::IThreadInvoker* client, System::IThreadInvoker* owner)
{
    // Remembered for the final cast, since the id asked for decides which base pointer the caller
    // gets.
    const bool plain = IsId<Plain>(interfaceId);
    if (!plain && !IsId<ProxyInterface>(interfaceId))
        return nullptr;
    auto* source = Runtime::GetInterface<Plain>(*object);
    // An object without the plain interface gets no proxy, even if the id is in the table.
    if (!source)
        return nullptr;
    auto* proxy = new Proxy(source, client, owner);
    // The two bases may lie at different addresses inside the proxy. A proxy asked for as Plain
    // must leave as a Plain pointer, because Delete for Plain will read it as one.
    return plain ? static_cast<void*>(static_cast<Plain*>(proxy))
                 : static_cast<void*>(static_cast<ProxyInterface*>(proxy));
}

// For interfaces with a single id. Source is the interface fetched from the object, by default the
// same one the proxy shows.
template <class Proxy, class I, class Source = I>
void* MakeSingleProxy(Runtime::IDynamicObject* object, const char* interfaceId,
                      System::IThreadInvoker* client, System::IThreadInvoker* owner)
{
    if (!IsId<I>(interfaceId))
        return nullptr;
    auto* source = Runtime::GetInterface<Source>(*object);
    if (!source)
        return nullptr;
    // Decided at compile time by the proxy's constructor: the description proxy takes both
    // invokers, while the value serializers take only the owner's and the client's is dropped.
    if constexpr (std::is_constructible_v<Proxy, Source*, System::IThreadInvoker*, System::IThreadInvoker*>)
        return static_cast<I*>(new Proxy(source, client, owner));
    else
        return static_cast<I*>(new Proxy(source, owner));
}

// The registry of supported interfaces. An id that is not added in the constructor cannot be
// proxied, and a new kind of model object needs its own AddKind line there.
class CMakerTable
{
public:
    CMakerTable()
    {
        AddKind<IConstParamInfo, CParamInfo>();
        AddKind<IConstStringInfo, CStringInfo>();
        AddKind<IConstCurveInfo, CCurveInfo>();
        AddKind<IConstSurfaceInfo, CSurfaceInfo>();
        AddKind<IConstCustomPropertyInfo, CCustomPropertyInfo>();
        Add<IConstAction>(&MakeSingleProxy<CConstActionMTProxy, IConstAction>);
        Add<IConstObjectInfo>(&MakeSingleProxy<CConstObjectInfoProxy, IConstObjectInfo>);
        Add<Core::IValueChangedEventProvider>(
            &MakeSingleProxy<CValueChangedEventProviderMTProxy, Core::IValueChangedEventProvider>);
        Add<Serialization::IValueSerialize>(
            &MakeSingleProxy<CValueSerializeProxy, Serialization::IValueSerialize>);
        Add<Serialization::IValueDeSerialize>(
            &MakeSingleProxy<CValueDeSerializeProxy, Serialization::IValueDeSerialize>);
        Add<Serialization::IValueSerializable>(
            &MakeSingleProxy<CValueSerializableProxy, Serialization::IValueSerializable>);
    }

    const CMaker* Find(const char* interfaceId) const
    {
        auto found = m_makers.Find(interfaceId);
        // Points into the map, which stays valid because nothing is inserted after construction.
        return found == m_makers.end() ? nullptr : &found->second;
    }

    // Five kinds with four ids each and six single interfaces make 26 entries, as long as the ids
    // are distinct.
    int GetCount() const { return static_cast<int>(m_makers.size()); }

private:
    template <class I> void Add(Maker make)
    {
        m_makers.Insert(Runtime::TInterfaceTraits<I>::kInterfaceId, {make, &Delete<I>});
    }

    template <class IInfo, class CInfo> void AddKind()
    {
        using T = typename TCaptureObjectTraits<IInfo>::ValueType;
        using IConst = TIConstCaptureObject<T, IInfo>;
        using IWrite = TICaptureObject<T, IInfo>;
        using IConstProxy = TIConstCaptureObjectProxy<IConst>;
        using IWriteProxy = TICaptureObjectProxy<IConst, IWrite>;
        // One maker serves two ids and tells them apart when called; the deleters differ, as Add
        // picks one for each interface.
        constexpr Maker makeConst =
            &MakeCaptureProxy<TConstCaptureObjectMTProxy<IInfo, CInfo>, IConst, IConstProxy>;
        constexpr Maker makeWritable =
            &MakeCaptureProxy<TCaptureObjectMTProxy<IInfo, CInfo>, IWrite, IWriteProxy>;
        Add<IConst>(makeConst);
        Add<IConstProxy>(makeConst);
        Add<IWrite>(makeWritable);
        Add<IWriteProxy>(makeWritable);
    }

    CoreUtilities::TStringKeyedMap<CMaker> m_makers;
};

// Filled once, on first use from any thread; read only afterwards.
const CMakerTable& GetMakers()
{
    // The language makes initialization of a local static happen once, with other threads waiting
    // until the table is complete.
    static const CMakerTable table;
    return table;
}

} // namespace

CNamedObjectsMTProxyFactory::CNamedObjectsMTProxyFactory(const Runtime::INamedObjectsFactory* factory,
                                                         System::IThreadInvoker* ownerInvoker)
    : m_factory(factory), m_objects(nullptr), m_owner(ownerInvoker)
{
    // Builds the table now, so that the first CreateObject call does not have to.
    GetMakers();
}

CNamedObjectsMTProxyFactory::CNamedObjectsMTProxyFactory(
    const Runtime::IConstDynamicObjectsDictionary* objects, System::IThreadInvoker* ownerInvoker)
    : m_factory(nullptr), m_objects(objects), m_owner(ownerInvoker)
{
    GetMakers();
}

void* CNamedObjectsMTProxyFactory::CreateProxy(Runtime::IDynamicObject* object, const char* interfaceId,
                                               System::IThreadInvoker* clientInvoker,
                                               System::IThreadInvoker* ownerInvoker)
{
    const CMaker* maker = GetMakers().Find(interfaceId);
    // The owner invoker is required, as the proxies run their calls through it. The client invoker
    // may be null and is passed on as it is.
    if (!object || !maker || !ownerInvoker)
        return nullptr;
    return maker->make(object, interfaceId, clientInvoker, ownerInvoker);
}

bool CNamedObjectsMTProxyFactory::DestroyProxy(void* proxy, const char* interfaceId)
{
    const CMaker* maker = GetMakers().Find(interfaceId);
    // For an unknown id the result is false and the proxy is left alone. The id must be the one
    // the proxy was created with.
    return maker && maker->destroy(proxy, interfaceId);
}

int CNamedObjectsMTProxyFactory::GetInterfaceCount()
{
    return GetMakers().GetCount();
}

void* CNamedObjectsMTProxyFactory::CreateObject(const char* name, const char* interfaceId,
                                                System::IThreadInvoker* clientInvoker) const
{
    if (m_factory) {
        // The result is read as an IDynamicObject pointer whatever id was asked for, so the
        // wrapped factory has to return that base.
        auto* object =
            static_cast<Runtime::IDynamicObject*>(m_factory->CreateObject(name, interfaceId, clientInvoker));
        return CreateProxy(object, interfaceId, clientInvoker, m_owner);
    }
    // The proxy is the caller's and borrows the object, as this factory borrows the dictionary.
    void* proxy = nullptr;
    // The proxy stays null unless the callback runs and CreateProxy accepts the id, so a caller
    // cannot tell a missing name from an unsupported interface.
    if (m_objects)
        Runtime::WithObject(*m_objects, name, [&](Runtime::IDynamicObject& object) {
            proxy = CreateProxy(&object, interfaceId, clientInvoker, m_owner);
        });
    return proxy;
}

bool CNamedObjectsMTProxyFactory::DestroyObject(void* object, const char* interfaceId) const
{
    return DestroyProxy(object, interfaceId);
}

Containers::IConstValueIterator<const char*>* CNamedObjectsMTProxyFactory::CreateNamesIterator() const
{
    // The names are those of the source, not filtered by what can be proxied: a listed object may
    // still give null for a given id. With neither source there is no iterator.
    if (m_factory)
        return m_factory->CreateNamesIterator();
    return m_objects ? m_objects->CreateNamesIterator() : nullptr;
}

} // namespace Orlo::DataModel::Objects
