#pragma once

#include <atomic>
#include <type_traits>
#include <utility>

#include "core/char_string.h"
#include "core/ownership.h"

namespace Orlo::Core {

// A value shared by reference count. T is a pointer or a reference type; items start with a
// count of 1 (the creator's reference) and delete themselves, with what they hold, at the
// Release that brings the count to 0.
template <class T> class IRefCountItem
{
public:
    using ValueType = T;

    virtual void AddRef() = 0;
    virtual void Release() = 0;
    virtual int GetRefCount() const = 0;
    virtual T Get() = 0;
    virtual T Get() const = 0;
    virtual ~IRefCountItem() = default;
};

namespace Detail {

// The holder a reference-counted item uses when none is named: it owns the pointed-to object.
template <class T> struct TDefaultRefCountHolder
{
    using Type = OwnedPtr<std::remove_pointer_t<std::remove_reference_t<T>>>;
};

// Shared texts keep their own copy; a null or empty text reads as the empty text.
template <> struct TDefaultRefCountHolder<const char*>
{
    using Type = CCharString;
};

// Turns what a holder keeps into the item's value: an owned object as pointer or reference,
// a held string (any holder with GetString, such as CCharString) as its text.
template <class T, class Holder> T HeldValue(const Holder& holder)
{
    if constexpr (requires { holder.GetString(); })
        return holder.GetString();
    else if constexpr (std::is_reference_v<T>)
        return *holder.Get();
    else
        return holder.Get();
}

} // namespace Detail

// Single-thread item: the count changes with plain arithmetic.
template <class T, class Holder = typename Detail::TDefaultRefCountHolder<T>::Type>
class RefCountItem final : public IRefCountItem<T>
{
public:
    // Builds the holder from the arguments (an object to own, or a text to copy).
    template <class... Args> explicit RefCountItem(Args&&... args) : m_holder(std::forward<Args>(args)...) {}
    RefCountItem(const RefCountItem&) = delete;
    RefCountItem& operator=(const RefCountItem&) = delete;

    // IRefCountItem
    void AddRef() override { ++m_count; }
    void Release() override
    {
        if (--m_count == 0)
            delete this;
    }
    int GetRefCount() const override { return m_count; }
    T Get() override { return Detail::HeldValue<T>(m_holder); }
    T Get() const override { return Detail::HeldValue<T>(m_holder); }

private:
    Holder m_holder;
    int m_count = 1;
};

// Thread-safe item: items may be shared and released by several threads.
template <class T, class Holder = typename Detail::TDefaultRefCountHolder<T>::Type>
class MTRefCountItem final : public IRefCountItem<T>
{
public:
    template <class... Args> explicit MTRefCountItem(Args&&... args) : m_holder(std::forward<Args>(args)...)
    {
    }
    MTRefCountItem(const MTRefCountItem&) = delete;
    MTRefCountItem& operator=(const MTRefCountItem&) = delete;

    // IRefCountItem
    void AddRef() override { m_count.fetch_add(1, std::memory_order_relaxed); }
    void Release() override
    {
        // acq_rel: the deleting thread must see every write the other holders made.
        if (m_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int GetRefCount() const override { return m_count.load(std::memory_order_acquire); }
    T Get() override { return Detail::HeldValue<T>(m_holder); }
    T Get() const override { return Detail::HeldValue<T>(m_holder); }

private:
    Holder m_holder;
    std::atomic<int> m_count{1};
};

// Smart pointer to a reference-counted item. Taking an item adds a reference (pass addRef false,
// or use MakeRefCountItem, to take over the creator's first reference instead); assignment adds
// the new reference before releasing the old one, so self-assignment is safe.
template <class T> class RefCountItemPtr
{
public:
    using Item = IRefCountItem<T>;

    RefCountItemPtr() = default;
    explicit RefCountItemPtr(Item* item, bool addRef = true) : m_item(item)
    {
        if (m_item && addRef)
            m_item->AddRef();
    }
    // Shares the item; lets lists that hand out item references store them as pointers.
    RefCountItemPtr(Item& item) : RefCountItemPtr(&item) {}
    RefCountItemPtr(const RefCountItemPtr& other) : RefCountItemPtr(other.m_item) {}
    RefCountItemPtr(RefCountItemPtr&& other) noexcept : m_item(std::exchange(other.m_item, nullptr)) {}
    ~RefCountItemPtr()
    {
        if (m_item)
            m_item->Release();
    }

    RefCountItemPtr& operator=(const RefCountItemPtr& other)
    {
        Assign(other.m_item);
        return *this;
    }
    RefCountItemPtr& operator=(RefCountItemPtr&& other) noexcept
    {
        if (this != &other) {
            Item* old = std::exchange(m_item, std::exchange(other.m_item, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    RefCountItemPtr& operator=(Item* item)
    {
        Assign(item);
        return *this;
    }
    RefCountItemPtr& operator=(Item& item)
    {
        Assign(&item);
        return *this;
    }

    Item* GetItem() const { return m_item; }
    Item* operator->() const { return m_item; }
    Item& operator*() const { return *m_item; }
    explicit operator bool() const { return m_item != nullptr; }

    void Reset() { Assign(nullptr); }

    // Hands this pointer's reference to the caller, who must Release it.
    Item* Detach() { return std::exchange(m_item, nullptr); }

    friend bool operator==(const RefCountItemPtr& a, const RefCountItemPtr& b)
    {
        return a.m_item == b.m_item;
    }

private:
    void Assign(Item* item)
    {
        if (item)
            item->AddRef();
        Item* old = std::exchange(m_item, item);
        if (old)
            old->Release();
    }

    Item* m_item = nullptr;
};

// Creates an item with its first reference held by the returned pointer:
// MakeRefCountItem<MTRefCountItem<Math::IFunction*>>(clone.release()).
template <class ItemClass, class... Args>
RefCountItemPtr<typename ItemClass::ValueType> MakeRefCountItem(Args&&... args)
{
    return RefCountItemPtr<typename ItemClass::ValueType>(new ItemClass(std::forward<Args>(args)...), false);
}

} // namespace Orlo::Core
