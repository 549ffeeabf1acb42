/*
 * Maps a class id and an interface id, joined into one key, to the factory that makes that pair.
 * The free functions forward to the single CObjectsFactory, where registering and finding build
 * the key the same way.
 */
#include "core/object_registry.h"

#include <string>

namespace Orlo::Runtime {

namespace {

// Both ids must be non-null, as std::string cannot be built from null; the callers check first.
std::string MakeKey(const char* classId, const char* interfaceId)
{
    std::string key(classId);
    key += '-';
    key += interfaceId;
    return key;
}

} // namespace

CObjectsFactory& CObjectsFactory::GetInstance()
{
    // Built on the first call, so a static initialiser of another source file can register
    // whatever order the initialisers run in.
    static CObjectsFactory instance;
    return instance;
}

bool CObjectsFactory::RegisterFactory(const char* classId, const char* interfaceId, IObjectFactory* factory)
{
    if (!classId || !interfaceId || !factory)
        return false;
    return m_factories.Insert(MakeKey(classId, interfaceId).c_str(), std::move(factory)).second;
}

bool CObjectsFactory::IsFactoryRegistered(const char* classId, const char* interfaceId) const
{
    return Find(classId, interfaceId) != nullptr;
}

void* CObjectsFactory::CreateObject(const char* classId, const char* interfaceId)
{
    IObjectFactory* factory = Find(classId, interfaceId);
    // The factory gets both ids again and may still answer null itself, as TObjectFactory does for
    // ids not its own.
    return factory ? factory->CreateObject(classId, interfaceId) : nullptr;
}

IObjectFactory* CObjectsFactory::Find(const char* classId, const char* interfaceId) const
{
    if (!classId || !interfaceId)
        return nullptr;
    auto found = m_factories.Find(MakeKey(classId, interfaceId).c_str());
    return found != m_factories.end() ? found->second : nullptr;
}

bool RegisterFactory(const char* classId, const char* interfaceId, IObjectFactory* factory)
{
    return CObjectsFactory::GetInstance().RegisterFactory(classId, interfaceId, factory);
}

bool IsFactoryRegistered(const char* classId, const char* interfaceId)
{
    return CObjectsFactory::GetInstance().IsFactoryRegistered(classId, interfaceId);
}

void* CreateObject(const char* classId, const char* interfaceId)
{
    return CObjectsFactory::GetInstance().CreateObject(classId, interfaceId);
}

} // namespace Orlo::Runtime
