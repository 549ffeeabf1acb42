#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

namespace Orlo::Core {

// Doubles by half: used by the framework string so that appends stay amortised and a buffer
// survives small changes (it shrinks only below two thirds of its capacity).
class CExpGrowthStrategy
{
public:
    static int GetNewCapacity(int count, int capacity)
    {
        if (count > capacity) {
            const int64_t grown = std::max<int64_t>(count, (3 * int64_t(capacity)) / 2);
            const int64_t rounded = RoundUp4(grown);
            // Near INT_MAX the rounded or grown value may not fit; the exact count always does.
            return rounded <= INT_MAX ? int(rounded) : count;
        }
        if (count >= (2 * int64_t(capacity)) / 3)
            return capacity;
        return int(RoundUp4(count));
    }

private:
    static int64_t RoundUp4(int64_t n) { return (n + 3) & ~int64_t(3); }
};

// Grows to exactly what is asked (step 1): keeps memory tight for short lists.
class CStepGrowthStrategy
{
public:
    explicit CStepGrowthStrategy(int step = 1) : m_step(step) {}

    int GetNewCapacity(int count, int capacity) const
    {
        if (count > capacity)
            return int(std::max<int64_t>(count, std::min<int64_t>(int64_t(capacity) + m_step, INT_MAX)));
        if (count < int64_t(capacity) - m_step)
            return count;
        return capacity;
    }

    int GetStep() const { return m_step; }

private:
    int m_step;
};

// Copies elements as raw bytes: only for trivially copyable types (char, float, double).
template <class T> struct TMemoryCopier
{
    static_assert(std::is_trivially_copyable_v<T>, "TMemoryCopier needs a trivially copyable type");
    static void Copy(T* destination, const T* source, int count)
    {
        if (count > 0)
            std::memcpy(destination, source, size_t(count) * sizeof(T));
    }
};

// Copies elements with their assignment operator (strings, descriptions, reference-counted pointers).
template <class T> struct TEqualOperatorCopier
{
    static void Copy(T* destination, const T* source, int count)
    {
        for (int i = 0; i < count; ++i)
            destination[i] = source[i];
    }
};

// Growable array that does NOT keep its elements when it reallocates: after growing beyond the
// capacity every element is default-constructed. Elements between count and capacity stay
// constructed and keep their values, so shrinking and growing again within the capacity brings
// them back. One thread at a time.
template <class T, class Strategy = CStepGrowthStrategy> class TNCDynamicVector
{
public:
    TNCDynamicVector() = default;

    explicit TNCDynamicVector(int count)
    {
        if (count > 0) {
            m_data = new T[size_t(count)]();
            m_count = m_capacity = count;
        }
    }

    // Copies count elements from source when source is not null.
    TNCDynamicVector(int count, const T* source) : TNCDynamicVector(count)
    {
        if (source && count > 0)
            std::copy(source, source + count, m_data);
    }

    TNCDynamicVector(const TNCDynamicVector& other) : TNCDynamicVector(other.m_count, other.m_data) {}

    TNCDynamicVector(TNCDynamicVector&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_count(std::exchange(other.m_count, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)), m_strategy(other.m_strategy)
    {
    }

    TNCDynamicVector& operator=(const TNCDynamicVector& other)
    {
        if (this != &other) {
            TNCDynamicVector copy(other);
            Swap(copy);
        }
        return *this;
    }

    TNCDynamicVector& operator=(TNCDynamicVector&& other) noexcept
    {
        if (this != &other) {
            TNCDynamicVector taken(std::move(other));
            Swap(taken);
        }
        return *this;
    }

    virtual ~TNCDynamicVector()
    {
        delete[] m_data;
        m_data = nullptr;
        m_count = m_capacity = 0;
    }

    // Sets the element count; shrink lets the array shrink (or be freed at count 0).
    // A negative count counts as 0.
    virtual void SetSize(int count, bool shrink)
    {
        Resize(count, shrink, [](T*, const T*, int) {});
    }

    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    T* GetData() { return m_data; }
    const T* GetData() const { return m_data; }

    // No index check: callers test indexes themselves.
    T& operator[](int index) { return m_data[index]; }
    const T& operator[](int index) const { return m_data[index]; }

    T* begin() { return m_data; }
    T* end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

protected:
    // Strong guarantee: when allocating or copying throws, the vector is unchanged.
    template <class CopyFunction> void Resize(int count, bool shrink, CopyFunction copy)
    {
        if (count < 0)
            count = 0;
        const int newCapacity = m_strategy.GetNewCapacity(count, m_capacity);
        if (newCapacity > m_capacity || (newCapacity < m_capacity && shrink)) {
            std::unique_ptr<T[]> fresh(newCapacity > 0 ? new T[size_t(newCapacity)]() : nullptr);
            copy(fresh.get(), m_data, std::min(newCapacity, m_count));
            delete[] m_data;
            m_data = fresh.release();
            m_capacity = newCapacity;
        }
        m_count = count;
    }

    void Swap(TNCDynamicVector& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_strategy, other.m_strategy);
    }

    T* m_data = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    Strategy m_strategy;
};

// Growable array that keeps its first elements across a reallocation, copying them with Copier.
template <class T, class Strategy = CStepGrowthStrategy, template <class> class Copier = TEqualOperatorCopier>
class TDynamicVector : public TNCDynamicVector<T, Strategy>
{
    using Base = TNCDynamicVector<T, Strategy>;

public:
    using Base::Base;

    TDynamicVector() = default;
    TDynamicVector(const TDynamicVector&) = default;
    TDynamicVector(TDynamicVector&&) noexcept = default;
    TDynamicVector& operator=(const TDynamicVector&) = default;
    TDynamicVector& operator=(TDynamicVector&&) noexcept = default;
    ~TDynamicVector() override = default;

    void SetSize(int count, bool shrink) override
    {
        this->Resize(count, shrink,
                     [](T* destination, const T* source, int n) { Copier<T>::Copy(destination, source, n); });
    }
};

} // namespace Orlo::Core
