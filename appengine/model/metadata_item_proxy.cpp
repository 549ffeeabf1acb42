/*
 * Presents the named items of a metadata factory as dynamic objects and collects those a
 * persistency policy accepts into a dictionary. The collectors walk the factory's names, build one
 * proxy per name and let an accept test query it; an accepted proxy passes to the target, a
 * refused one is destroyed at once. The interfaces a test asks for stay cached in the proxy, so
 * later users of the target get the same pointers.
 */
#include "appengine/model/metadata_item_proxy.h"

#include <memory>

#include "core/data_stream.h"
#include "core/collections.h"
#include "core/named_objects_factory.h"
#include "core/object_dictionary.h"
#include "datamodel/object_info.h"
#include "datamodel/persistency_policy.h"

namespace Orlo::AppEngine {

CMetadataItemPersistentProxy::CMetadataItemPersistentProxy(const char* name,
                                                           const Runtime::INamedObjectsFactory& metadata)
    : m_metadata(metadata), m_name(name)
{
}

CMetadataItemPersistentProxy::~CMetadataItemPersistentProxy()
{
    // Each object goes back under the identifier it was created with; null entries only record
    // that the factory had nothing to give.
    for (auto& [id, object] : m_interfaces)
        if (object)
            m_metadata.DestroyObject(object, id.c_str());
}

void* CMetadataItemPersistentProxy::GetInterface(const char* interfaceId)
{
    if (!interfaceId)
        return nullptr;
    // A cached null counts as found too: an interface the factory once refused is not asked for
    // again.
    if (auto found = m_interfaces.find(interfaceId); found != m_interfaces.end())
        return found->second;
    void* object = m_metadata.CreateObject(m_name.GetString(), interfaceId, nullptr);
    if (*interfaceId)
        m_interfaces.emplace(interfaceId, object);
    else if (object)
        m_metadata.DestroyObject(object, interfaceId); // nothing would give it back
    return *interfaceId ? object : nullptr;
}

// Shares the cache with the other overload, so even a const lookup may create an object.
const void* CMetadataItemPersistentProxy::GetInterface(const char* interfaceId) const
{
    return const_cast<CMetadataItemPersistentProxy*>(this)->GetInterface(interfaceId);
}

namespace {

template <class Accept>
bool CollectMetadataItems(const Runtime::INamedObjectsFactory& metadata, Runtime::IDynamicObjectsDictionary& target,
                          Accept accept)
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(metadata.CreateNamesIterator());
    if (!names)
        return false;
    bool added = false;
    for (names->First(); !names->IsDone(); names->Next()) {
        const char* name = names->GetValue();
        if (!name)
            continue;
        auto proxy = std::make_unique<CMetadataItemPersistentProxy>(name, metadata);
        if (!accept(name, *proxy))
            continue;
        // Add stands before the || on purpose: with the operands swapped, the first success would
        // short-circuit the rest, and of three accepted items only one would be added.
        added = target.Add(name, proxy.release(), 1) || added;
    }
    return added;
}

} // namespace

bool CollectPersistentMetadataItems(const Runtime::INamedObjectsFactory& metadata,
                                    Runtime::IDynamicObjectsDictionary& target,
                                    const Containers::IConstNamedAttributes* context,
                                    const DataModel::IDataModelPersistencyPolicy& policy)
{
    return CollectMetadataItems(metadata, target, [&](const char* name, Runtime::IDynamicObject& proxy) {
        // The policy is asked by name first, so a refused item creates no interface. An item
        // without object info reaches ShouldSave with null.
        return policy.MaySaveAttribute(context, &metadata, name) &&
               Runtime::GetInterface<Serialization::IValueSerializable>(proxy) &&
               policy.ShouldSave(context, Runtime::GetInterface<DataModel::IConstObjectInfo>(proxy));
    });
}

bool CollectRestorableMetadataItems(const Runtime::INamedObjectsFactory& metadata,
                                    Runtime::IDynamicObjectsDictionary& target,
                                    const Containers::IConstNamedAttributes* context,
                                    const DataModel::IDataModelPersistencyPolicy& policy)
{
    return CollectMetadataItems(metadata, target, [&](const char* name, Runtime::IDynamicObject& proxy) {
        return policy.MayLoadAttribute(context, &metadata, name) &&
               Runtime::GetInterface<Serialization::IValueDeSerialize>(proxy);
    });
}

} // namespace Orlo::AppEngine
