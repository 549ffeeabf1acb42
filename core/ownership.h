#pragma once

#include <utility>

namespace Orlo::Core {

// Root of every interface: objects may be deleted through any interface they expose.
class IDestroy
{
public:
    virtual ~IDestroy() = default;
};

// Gives the object behind a holder as an untyped pointer.
class IVoid : public virtual IDestroy
{
public:
    virtual void* GetVoid() = 0;
    virtual const void* GetVoid() const = 0;
};

// A pointer that knows whether it must delete what it points to: the ownership flag that travels
// beside object pointers (1: owned and deleted by the holder, any other value: borrowed).
// Not thread-safe.
template <class T> class TOwnership : public virtual IVoid, public virtual IDestroy
{
public:
    TOwnership() = default;
    TOwnership(T* object, int ownership) : m_object(object), m_ownership(ownership) {}
    TOwnership(TOwnership&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr)), m_ownership(std::exchange(other.m_ownership, 1))
    {
    }
    TOwnership& operator=(TOwnership&& other) noexcept
    {
        if (this != &other) {
            const int ownership = std::exchange(other.m_ownership, 1);
            Set(std::exchange(other.m_object, nullptr), ownership);
        }
        return *this;
    }
    TOwnership(const TOwnership&) = delete;
    TOwnership& operator=(const TOwnership&) = delete;

    ~TOwnership() override { Reset(); }

    // Deletes the current object first when it is owned and differs from the new one, so that
    // handing the same object back with another flag only changes the flag.
    void Set(T* object, int ownership)
    {
        if (m_ownership == 1 && m_object != nullptr && m_object != object)
            delete m_object;
        m_object = object;
        m_ownership = ownership;
    }

    // Deletes an owned object and leaves the holder empty (null, ownership 1).
    void Reset()
    {
        if (m_ownership == 1 && m_object != nullptr)
            delete m_object;
        m_object = nullptr;
        m_ownership = 1;
    }

    // Gives the object up without deleting it; the caller takes over whatever ownership the
    // holder had (IsOwned() before the call tells which).
    T* Detach()
    {
        m_ownership = 1;
        return std::exchange(m_object, nullptr);
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    int GetOwnership() const { return m_ownership; }
    bool IsOwned() const { return m_ownership == 1; }

    // IVoid
    void* GetVoid() override { return const_cast<void*>(static_cast<const void*>(m_object)); }
    const void* GetVoid() const override { return m_object; }

private:
    T* m_object = nullptr;
    int m_ownership = 1;
};

// Owning holder of a reference-counted item's object: deletes it with the item.
template <class T> class OwnedPtr
{
public:
    explicit OwnedPtr(T* object = nullptr) : m_object(object) {}
    OwnedPtr(const OwnedPtr&) = delete;
    OwnedPtr& operator=(const OwnedPtr&) = delete;
    ~OwnedPtr() { delete m_object; }

    T* Get() const { return m_object; }

private:
    T* m_object;
};

} // namespace Orlo::Core
