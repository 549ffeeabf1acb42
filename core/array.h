#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace Orlo::Core {

// Storage source of an Array, for lists that must not use the global heap. Storage must be
// aligned for any fundamental type.
class IArrayAllocator
{
public:
    virtual void* Allocate(std::size_t bytes) = 0;
    virtual void Free(void* storage, std::size_t bytes) = 0;
    // A new allocator of the same kind, for an array to own.
    virtual IArrayAllocator* Make() const = 0;
    virtual ~IArrayAllocator() = default;
};

// Array whose capacity grows to exactly what is asked (every append beyond it reallocates).
// Shrinking only lowers the count; elements past the count stay constructed until the array is
// reallocated or destroyed, and growing over them again re-initialises them. With liveCountOnly
// false every element up to the capacity is constructed and growing within it keeps values.
// One thread at a time.
template <class T> class Array
{
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "Array storage is not over-aligned");

public:
    // n elements, copied from initial when given, else value-initialised (null, 0.0, empty).
    // The array owns a new allocator made by the one given, or uses the heap.
    explicit Array(int n = 0, const T* initial = nullptr, const IArrayAllocator* allocator = nullptr,
                   bool liveCountOnly = true)
        : m_liveCountOnly(liveCountOnly)
    {
        if (allocator)
            m_allocator.reset(allocator->Make());
        if (n <= 0)
            return;
        T* storage = AllocateStorage(n);
        if (!storage)
            return; // out of memory: an empty array
        try {
            if (initial)
                std::uninitialized_copy_n(initial, n, storage);
            else
                std::uninitialized_value_construct_n(storage, n);
        } catch (...) {
            FreeStorage(storage, n);
            throw;
        }
        m_storage = storage;
        m_capacity = m_count = m_constructed = n;
    }
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    ~Array()
    {
        std::destroy_n(m_storage, m_constructed);
        FreeStorage(m_storage, m_capacity);
    }

    // Moves to storage of exactly n elements, keeping the first min(n, live) elements (live is
    // the count, or the capacity without liveCountOnly). Returns the previous live count. When
    // the storage cannot be had the array stays as it was (GetCapacity tells).
    int Reallocate(int n)
    {
        n = std::max(n, 0);
        const int live = LiveCount();
        if (n == m_capacity)
            return live;
        const int kept = std::min(n, live);
        T* storage = n > 0 ? AllocateStorage(n) : nullptr;
        if (n > 0 && !storage)
            return live;
        try {
            if constexpr (std::is_nothrow_move_constructible_v<T>)
                std::uninitialized_copy_n(std::make_move_iterator(m_storage), kept, storage);
            else
                std::uninitialized_copy_n(m_storage, kept, storage);
        } catch (...) {
            FreeStorage(storage, n);
            throw;
        }
        // Without liveCountOnly every element up to the capacity counts as live, so a grown
        // storage must hold constructed elements past the kept ones too.
        if (!m_liveCountOnly && n > kept) {
            try {
                std::uninitialized_value_construct(storage + kept, storage + n);
            } catch (...) {
                std::destroy_n(storage, kept);
                FreeStorage(storage, n);
                throw;
            }
        }
        std::destroy_n(m_storage, m_constructed);
        FreeStorage(m_storage, m_capacity);
        m_storage = storage;
        m_capacity = n;
        m_constructed = m_liveCountOnly ? kept : n;
        m_count = std::min(m_count, n);
        return live;
    }

    void SetCount(int n)
    {
        n = std::max(n, 0);
        if (n == m_count)
            return;
        if (n > m_capacity) {
            const int live = Reallocate(n);
            if (m_capacity < n)
                return; // out of memory: count and elements unchanged
            Initialise(std::min(live, n), n);
        } else if (m_liveCountOnly && n > m_count) {
            Initialise(m_count, n);
        }
        m_count = n;
    }

    // As SetCount, with every element from the old count up to n set to fill; Resize
    // (GetCount() + 1, value) appends.
    void Resize(int n, const T& fill)
    {
        const T copy = fill; // fill may live in this array's storage
        const int oldCount = m_count;
        SetCount(n);
        for (int i = oldCount; i < m_count; ++i)
            m_storage[i] = copy;
    }

    void Append(const T& value) { Resize(m_count + 1, value); }

    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    T* GetData() { return m_storage; }
    const T* GetData() const { return m_storage; }

    // No index check: callers stay within the count.
    T& operator[](int index) { return m_storage[index]; }
    const T& operator[](int index) const { return m_storage[index]; }

    T* begin() { return m_storage; }
    T* end() { return m_storage + m_count; }
    const T* begin() const { return m_storage; }
    const T* end() const { return m_storage + m_count; }

private:
    int LiveCount() const { return m_liveCountOnly ? m_count : m_capacity; }

    // Elements already constructed (left behind by a shrink) are assigned, the rest built.
    void Initialise(int from, int to)
    {
        for (int i = from; i < std::min(to, m_constructed); ++i)
            m_storage[i] = T();
        const int first = std::max(from, m_constructed);
        if (to > first) {
            std::uninitialized_value_construct(m_storage + first, m_storage + to);
            m_constructed = to;
        }
    }

    T* AllocateStorage(int n)
    {
        const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(n);
        void* storage = m_allocator ? m_allocator->Allocate(bytes) : ::operator new(bytes, std::nothrow);
        return static_cast<T*>(storage);
    }

    void FreeStorage(T* storage, int n)
    {
        if (!storage)
            return;
        const std::size_t bytes = sizeof(T) * static_cast<std::size_t>(n);
        if (m_allocator)
            m_allocator->Free(storage, bytes);
        else
            ::operator delete(storage, bytes);
    }

    int m_capacity = 0;
    int m_count = 0;
    bool m_liveCountOnly = true;
    T* m_storage = nullptr;
    std::unique_ptr<IArrayAllocator> m_allocator;
    // Elements constructed from the start of the storage: at least the live ones.
    int m_constructed = 0;
};

} // namespace Orlo::Core
