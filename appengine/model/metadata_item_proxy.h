#pragma once

#include <string>
#include <unordered_map>

#include "core/char_string.h"
#include "core/dynamic_object.h"

namespace Orlo::Containers {
class IConstNamedAttributes;
} // namespace Orlo::Containers

namespace Orlo::Runtime {
class INamedObjectsFactory;
class IDynamicObjectsDictionary;
} // namespace Orlo::Runtime

namespace Orlo::DataModel {
class IDataModelPersistencyPolicy;
} // namespace Orlo::DataModel

namespace Orlo::AppEngine {

// One metadata item of an object seen as a model object, so that a nested state captures and
// applies it like any other. Interfaces are made by the metadata factory on first request and
// given back to it when the proxy goes.
class CMetadataItemPersistentProxy final : public Runtime::IDynamicObject
{
public:
    // The factory is borrowed and must outlive the proxy.
    CMetadataItemPersistentProxy(const char* name, const Runtime::INamedObjectsFactory& metadata);
    CMetadataItemPersistentProxy(const CMetadataItemPersistentProxy&) = delete;
    CMetadataItemPersistentProxy& operator=(const CMetadataItemPersistentProxy&) = delete;
    ~CMetadataItemPersistentProxy() override;

    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;

private:
    const Runtime::INamedObjectsFactory& m_metadata;
    Core::CCharString m_name;
    mutable std::unordered_map<std::string, void*> m_interfaces;
};

// Add to target (which owns them) a proxy for every metadata item that is saved, or restored,
// in context. True when at least one was added.
bool CollectPersistentMetadataItems(const Runtime::INamedObjectsFactory& metadata,
                                    Runtime::IDynamicObjectsDictionary& target,
                                    const Containers::IConstNamedAttributes* context,
                                    const DataModel::IDataModelPersistencyPolicy& policy);
bool CollectRestorableMetadataItems(const Runtime::INamedObjectsFactory& metadata,
                                    Runtime::IDynamicObjectsDictionary& target,
                                    const Containers::IConstNamedAttributes* context,
                                    const DataModel::IDataModelPersistencyPolicy& policy);

} // namespace Orlo::AppEngine
