#pragma once

#include <cstring>

#include "core/string_hash.h"
#include "core/type_info.h"

namespace Orlo::Runtime {

// Creates objects by (class id, interface id). The result is the new object's part for that
// interface as an untyped pointer, owned by the caller, or null.
class IObjectFactory
{
public:
    virtual void* CreateObject(const char* classId, const char* interfaceId) = 0;
    virtual ~IObjectFactory() = default;
};

// The factory of one (class C, interface I) pair. One instance per pair, made on first use.
template <class C, class I> class TObjectFactory : public virtual IObjectFactory
{
public:
    // Deletes an object that this factory made; false (nothing deleted) for another interface id.
    virtual bool DestroyObject(const char* interfaceId, void* object)
    {
        if (!SameId(interfaceId, TInterfaceTraits<I>::kInterfaceId))
            return false;
        delete static_cast<I*>(object);
        return true;
    }

    // IObjectFactory
    void* CreateObject(const char* classId, const char* interfaceId) override
    {
        if (!SameId(classId, TClassTraits<C>::kClassId) ||
            !SameId(interfaceId, TInterfaceTraits<I>::kInterfaceId))
            return nullptr;
        I* object = new C(); // plain values start zero-initialised
        return object;
    }

    static IObjectFactory* GetInstance()
    {
        static TObjectFactory instance;
        return &instance;
    }

private:
    TObjectFactory() = default;

    static bool SameId(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
};

// The process-wide registry: key "<class id>-<interface id>", compared byte for byte. The first
// registration of a key wins. Registrations run among the static initialisers, before any other
// code; afterwards the registry is only read, from any thread, without a lock.
class CObjectsFactory final : public IObjectFactory
{
public:
    static CObjectsFactory& GetInstance();

    // False when the key is taken (the earlier factory stays) or an argument is null. The
    // registry borrows the factory: factories are statics.
    bool RegisterFactory(const char* classId, const char* interfaceId, IObjectFactory* factory);
    bool IsFactoryRegistered(const char* classId, const char* interfaceId) const;

    // IObjectFactory
    void* CreateObject(const char* classId, const char* interfaceId) override;

private:
    CObjectsFactory() = default;

    IObjectFactory* Find(const char* classId, const char* interfaceId) const;

    CoreUtilities::TStringKeyedMap<IObjectFactory*> m_factories;
};

// The same three operations on the process-wide registry.
bool RegisterFactory(const char* classId, const char* interfaceId, IObjectFactory* factory);
bool IsFactoryRegistered(const char* classId, const char* interfaceId);
void* CreateObject(const char* classId, const char* interfaceId);

// Typed form of CreateObject: the caller owns the result.
template <class I> I* CreateObject(const char* classId)
{
    return static_cast<I*>(CreateObject(classId, TInterfaceTraits<I>::kInterfaceId));
}

// Registers TObjectFactory of (C, I) from a static initialiser; registered keeps the result.
template <class C, class I> struct TStaticFactory
{
    static bool InitRegistered()
    {
        return RegisterFactory(TClassTraits<C>::kClassId, TInterfaceTraits<I>::kInterfaceId,
                               TObjectFactory<C, I>::GetInstance());
    }

    static const bool registered;
};

template <class C, class I>
const bool TStaticFactory<C, I>::registered = TStaticFactory<C, I>::InitRegistered();

} // namespace Orlo::Runtime

#define ORLO_REGISTRY_CONCAT_INNER(a, b) a##b
#define ORLO_REGISTRY_CONCAT(a, b) ORLO_REGISTRY_CONCAT_INNER(a, b)

// Registers class C for interface I at start-up; one line in any namespace of the .cpp that
// defines C: ORLO_REGISTER_FACTORY(CConstantFunction, IFunction);
// The Orlo libraries are linked whole-archive, so such an initialiser is never dropped.
#define ORLO_REGISTER_FACTORY(C, I)                                                                          \
    [[maybe_unused]] static const bool ORLO_REGISTRY_CONCAT(orloFactoryRegistered_, __COUNTER__) =           \
        ::Orlo::Runtime::TStaticFactory<C, I>::registered
