/*
 * Forwards each request to the held factories in the order they were added, so an earlier factory
 * hides a later one that knows the same name. Which factory made an object is not recorded, so
 * destruction asks them in turn as well.
 */
#include "datamodel/named_objects_aggregate.h"

namespace Orlo::DataModel::Objects {

CNamedObjectsFactoryAggregate::CNamedObjectsFactoryAggregate(const CNamedObjectsFactoryAggregate& other)
    : INamedObjectsFactory(), IClonableNamedObjectsFactory()
{
    // Going through Add drops a Clone that returns null, so the list never holds a null and the
    // loops below call its entries unchecked.
    for (const auto& factory : other.m_factories)
        Add(factory->Clone());
}

CNamedObjectsFactoryAggregate::~CNamedObjectsFactoryAggregate() = default;

void CNamedObjectsFactoryAggregate::Add(Runtime::IClonableNamedObjectsFactory* factory)
{
    if (factory)
        m_factories.emplace_back(factory);
}

void* CNamedObjectsFactoryAggregate::CreateObject(const char* name, const char* interfaceId,
                                                  System::IThreadInvoker* clientInvoker) const
{
    if (!name || !interfaceId)
        return nullptr;
    for (const auto& factory : m_factories) {
        if (void* object = factory->CreateObject(name, interfaceId, clientInvoker))
            return object;
    }
    return nullptr;
}

bool CNamedObjectsFactoryAggregate::DestroyObject(void* object, const char* interfaceId) const
{
    if (!interfaceId)
        return false;
    // Stops at the first factory that returns true, so this relies on a factory returning false
    // for objects it did not make.
    for (const auto& factory : m_factories) {
        if (factory->DestroyObject(object, interfaceId))
            return true;
    }
    return false;
}

Containers::IConstValueIterator<const char*>* CNamedObjectsFactoryAggregate::CreateNamesIterator() const
{
    // Add leaves the walk at its end, so the caller must call First before reading. A name offered
    // by two factories comes up twice.
    auto names = std::make_unique<Containers::TConstValueIteratorStdMux<const char*>>();
    for (const auto& factory : m_factories) {
        if (auto* iterator = factory->CreateNamesIterator())
            names->Add(iterator);
    }
    return names.release();
}

Runtime::IClonableNamedObjectsFactory* CNamedObjectsFactoryAggregate::Clone() const
{
    return new CNamedObjectsFactoryAggregate(*this);
}

} // namespace Orlo::DataModel::Objects
