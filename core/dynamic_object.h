#pragma once

#include <memory>

#include "core/ownership.h"
#include "core/string_hash.h"
#include "core/type_info.h"

namespace Orlo::Runtime {

// An object that can be asked for its interfaces by interface id (compared byte for byte). The
// answer is the part that implements the id, as an untyped pointer the caller casts to that
// interface and does not own; null for an unknown or null id.
class IDynamicObject
{
public:
    virtual void* GetInterface(const char* interfaceId) = 0;
    virtual const void* GetInterface(const char* interfaceId) const = 0;
    virtual ~IDynamicObject() = default;
};

// Typed form of GetInterface.
template <class I> I* GetInterface(IDynamicObject& object)
{
    return static_cast<I*>(object.GetInterface(TInterfaceTraits<I>::kInterfaceId));
}

// The plain dynamic object: one child per interface id, each an ownership holder of the
// interface that deletes its object with the dynamic object when it owns it.
class CDynamicObject : public virtual IDynamicObject
{
public:
    CDynamicObject();
    explicit CDynamicObject(int expectedCount);
    CDynamicObject(const CDynamicObject&) = delete;
    CDynamicObject& operator=(const CDynamicObject&) = delete;
    ~CDynamicObject() override;

    // Takes the child in every case: a null or empty id, or one already present, destroys it
    // (deleting its object when owned) and returns false.
    bool AddChild(Core::IVoid* child, const char* interfaceId);

    // Exposes object under I's interface id; ownership 1 hands it over.
    template <class I> bool AddInterface(I* object, int ownership)
    {
        auto child = std::make_unique<Core::TOwnership<I>>(object, ownership);
        return AddChild(child.release(), TInterfaceTraits<I>::kInterfaceId);
    }

    int GetCount() const;

    // IDynamicObject
    void* GetInterface(const char* interfaceId) override;
    const void* GetInterface(const char* interfaceId) const override;

private:
    CoreUtilities::TStringKeyedMap<std::unique_ptr<Core::IVoid>> m_children;
};

} // namespace Orlo::Runtime
