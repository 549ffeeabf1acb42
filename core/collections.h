#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/char_string.h"
#include "core/dynamic_vector.h"
#include "core/ref_count.h"

namespace Orlo::Containers {

// Lists are exposed through these small interfaces rather than container classes. Indexes run
// from 0 to count - 1 and are not tested: callers stay inside that range.

class IConstCount
{
public:
    virtual int GetCount() const = 0;
    virtual ~IConstCount() = default;
};

class ICount : public virtual IConstCount
{
public:
    virtual void SetCount(int count) = 0;
};

// Items seen through their interface I.
template <class I> class IConstVector : public virtual IConstCount
{
public:
    virtual const I* GetAt(int index) const = 0;
};

template <class I> class IVector : public virtual IConstVector<I>, public virtual IConstCount
{
public:
    using IConstVector<I>::GetAt;
    virtual I* GetAt(int index) = 0;
};

// Values: numbers, texts, or references to shared objects.
template <class T> class IConstValueVector : public virtual IConstCount
{
public:
    virtual T GetAt(int index) const = 0;
};

template <class T> class IValueVector : public virtual IConstValueVector<T>, public virtual IConstCount
{
public:
    virtual void SetAt(int index, T value) = 0;
};

// Forward iterator. Starts with no current item; the usual loop is First, then GetValue and
// Next while IsDone is false. Whoever receives an iterator from a call deletes it.
template <class T> class IConstValueIterator
{
public:
    virtual bool IsDone() const = 0;
    virtual void Reset() = 0;
    virtual void First() = 0;
    // No effect while there is no current item.
    virtual void Next() = 0;
    // Only while IsDone is false.
    virtual T GetValue() const = 0;
    virtual ~IConstValueIterator() = default;
};

// Iterates a value vector by index. The vector must outlive the iterator and keep its count.
template <class T> class TIndexValueIterator final : public IConstValueIterator<T>
{
public:
    explicit TIndexValueIterator(const IConstValueVector<T>& vector) : m_vector(vector) {}

    // IConstValueIterator
    bool IsDone() const override { return m_index < 0 || m_index >= m_vector.GetCount(); }
    void Reset() override { m_index = -1; }
    void First() override { m_index = 0; }
    void Next() override
    {
        if (!IsDone())
            ++m_index;
    }
    T GetValue() const override { return m_vector.GetAt(m_index); }

private:
    const IConstValueVector<T>& m_vector;
    int m_index = -1;
};

// Iterates a range of a standard container, giving project(element) as the value. The
// container must outlive the iterator and not change while it is used.
template <class T, class Iterator, class Projection>
class TRangeValueIterator final : public IConstValueIterator<T>
{
public:
    TRangeValueIterator(Iterator begin, Iterator end, Projection project)
        : m_begin(begin), m_end(end), m_current(end), m_project(std::move(project))
    {
    }

    // IConstValueIterator
    bool IsDone() const override { return !m_started || m_current == m_end; }
    void Reset() override { m_started = false; }
    void First() override
    {
        m_started = true;
        m_current = m_begin;
    }
    void Next() override
    {
        if (!IsDone())
            ++m_current;
    }
    T GetValue() const override { return m_project(*m_current); }

private:
    Iterator m_begin;
    Iterator m_end;
    Iterator m_current;
    Projection m_project;
    bool m_started = false;
};

// A new iterator over [begin, end) for a caller who deletes it.
template <class T, class Iterator, class Projection>
IConstValueIterator<T>* NewRangeValueIterator(Iterator begin, Iterator end, Projection project)
{
    return new TRangeValueIterator<T, Iterator, Projection>(begin, end, std::move(project));
}

namespace Detail {

// Stored slot to interface value: a string gives its text (never null), a shared pointer its
// item (pointer, or reference when T is one), anything else itself.
template <class T, class S> T StoredToValue(const S& stored)
{
    if constexpr (requires { stored.GetString(); })
        return stored.GetString();
    else if constexpr (requires { stored.GetItem(); }) {
        if constexpr (std::is_reference_v<T>)
            return *stored.GetItem();
        else
            return stored.GetItem();
    } else
        return stored;
}

} // namespace Detail

// Values of type T stored as S: texts as CCharString, shared values as RefCountItemPtr.
// Setting a shared value adds a reference to the new item and releases the replaced one.
template <class T, class S> class ValueVector : public virtual IValueVector<T>, public virtual IConstCount
{
public:
    using Vector = Core::TDynamicVector<S, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>;

    explicit ValueVector(int count = 0) : m_vector(count) {}

    // Slots made by a reallocation hold empty texts or null items; shared items are released
    // when their slot goes.
    virtual void SetCount(int count) { m_vector.SetSize(count, true); }

    // IConstCount
    int GetCount() const override { return m_vector.GetCount(); }

    // IConstValueVector
    T GetAt(int index) const override { return Detail::StoredToValue<T>(m_vector[index]); }

    // IValueVector
    void SetAt(int index, T value) override { m_vector[index] = value; }

    const Vector& GetVector() const { return m_vector; }

private:
    Vector m_vector;
};

using CStringValueVector = ValueVector<const char*, Core::CCharString>;

// Shared values by pointer, so that a slot never set reads as null.
template <class X> using TSharedValueVector = ValueVector<Core::IRefCountItem<X>*, Core::RefCountItemPtr<X>>;

// Read-only view of objects it does not own: the owner sizes it, then sets every pointer
// before handing it out (GetAt gives a reference).
template <class X>
class TPointersValueVector : public virtual IConstValueVector<X&>, public virtual IConstCount
{
public:
    explicit TPointersValueVector(int count = 0) : m_pointers(count) {}

    // For objects that have no such list.
    static const TPointersValueVector& GetEmpty()
    {
        static const TPointersValueVector empty;
        return empty;
    }

    void SetPointer(int index, X* pointer) { m_pointers[index] = pointer; }
    X* GetPointer(int index) const { return m_pointers[index]; }
    Core::TNCDynamicVector<X*>& GetVector() { return m_pointers; }

    // IConstCount
    int GetCount() const override { return m_pointers.GetCount(); }

    // IConstValueVector
    X& GetAt(int index) const override { return *m_pointers[index]; }

private:
    Core::TNCDynamicVector<X*> m_pointers;
};

namespace Detail {

template <class I, class T> I* ArrayItem(T& element)
{
    if constexpr (std::is_pointer_v<std::remove_const_t<T>>)
        return element;
    else
        return &element;
}

} // namespace Detail

// Exposes an Array (of objects or of pointers to them) through IConstVector. The array must
// outlive the adapter.
template <class T, class I>
class TConstVectorAdapter : public virtual IConstVector<I>, public virtual IConstCount
{
public:
    explicit TConstVectorAdapter(const Core::Array<T>& array) : m_array(array) {}

    // IConstCount
    int GetCount() const override { return m_array.GetCount(); }

    // IConstVector
    const I* GetAt(int index) const override { return Detail::ArrayItem<const I>(m_array[index]); }

private:
    const Core::Array<T>& m_array;
};

template <class T, class I> class TVectorAdapter : public virtual IVector<I>, public virtual IConstCount
{
public:
    explicit TVectorAdapter(Core::Array<T>& array) : m_array(array) {}

    // IConstCount
    int GetCount() const override { return m_array.GetCount(); }

    // IConstVector, IVector
    const I* GetAt(int index) const override { return Detail::ArrayItem<const I>(m_array[index]); }
    I* GetAt(int index) override { return Detail::ArrayItem<I>(m_array[index]); }

private:
    Core::Array<T>& m_array;
};

} // namespace Orlo::Containers

namespace Orlo::CoreUtilities {

// Fixed-size collection built once: count items of class C, each allocated on its own, seen
// through I. Base is the interface it implements (IVector<I> or IConstVector<I>).
template <class C, class I, class Base = Containers::IVector<I>> class TCollection : public virtual Base
{
public:
    // Items are copies of source's items when a source is given, else default-constructed.
    explicit TCollection(int count, const C* source = nullptr)
    {
        if (count > 0)
            m_items.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            m_items.push_back(source ? std::make_unique<C>(source[i]) : std::make_unique<C>());
    }
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    // IConstCount
    int GetCount() const override { return static_cast<int>(m_items.size()); }

    // IConstVector
    const I* GetAt(int index) const override { return m_items[index].get(); }

    // Writable access; implements IVector::GetAt when Base is writable.
    I* GetAt(int index) { return m_items[index].get(); }

private:
    std::vector<std::unique_ptr<C>> m_items;
};

// Items of class C stored by value in a vector that the owner grows, fills and empties; items
// handed out stay valid until the owner changes the vector.
template <class C, class I, class Base = Containers::IVector<I>,
          class Vector = Core::TDynamicVector<C, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>>
class TDynamicCollection : public virtual Base
{
public:
    TDynamicCollection() { m_vector.SetSize(0, true); }

    Vector& GetVector() { return m_vector; }
    const Vector& GetVector() const { return m_vector; }

    // IConstCount
    int GetCount() const override { return m_vector.GetCount(); }

    // IConstVector
    const I* GetAt(int index) const override { return &m_vector[index]; }

    // Writable access; implements IVector::GetAt when Base is writable.
    I* GetAt(int index) { return &m_vector[index]; }

private:
    Vector m_vector;
};

} // namespace Orlo::CoreUtilities
