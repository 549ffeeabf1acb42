#pragma once

#include <memory>
#include <vector>

#include "core/collections.h"
#include "core/named_objects_factory.h"

namespace Orlo::Containers {

// The names of a first iterator followed by those of a second; owns both (never null).
template <class T> class TConstValueIteratorMux final : public IConstValueIterator<T>
{
public:
    TConstValueIteratorMux(IConstValueIterator<T>* first, IConstValueIterator<T>* second)
        : m_first(first), m_second(second), m_current(first)
    {
    }

    bool IsDone() const override { return m_current->IsDone(); }
    void Reset() override
    {
        m_first->Reset();
        m_second->Reset();
    }
    void First() override
    {
        m_current = m_first.get();
        m_first->First();
        if (m_first->IsDone()) {
            m_current = m_second.get();
            m_second->First();
        }
    }
    void Next() override
    {
        m_current->Next();
        if (m_current == m_first.get() && m_first->IsDone()) {
            m_current = m_second.get();
            m_second->First();
        }
    }
    T GetValue() const override { return m_current->GetValue(); }

private:
    std::unique_ptr<IConstValueIterator<T>> m_first;
    std::unique_ptr<IConstValueIterator<T>> m_second;
    IConstValueIterator<T>* m_current;
};

// The values of any number of iterators, one after the other; owns them (null entries are
// skipped).
template <class T> class TConstValueIteratorStdMux final : public IConstValueIterator<T>
{
public:
    // Appends the iterator (null allowed) and leaves the walk at its end.
    void Add(IConstValueIterator<T>* iterator)
    {
        m_iterators.emplace_back(iterator);
        m_position = m_iterators.size();
    }

    bool IsDone() const override
    {
        return m_position >= m_iterators.size() || !m_iterators[m_position] ||
               m_iterators[m_position]->IsDone();
    }
    void Reset() override
    {
        for (auto& iterator : m_iterators) {
            if (iterator)
                iterator->Reset();
        }
        m_position = m_iterators.size();
    }
    void First() override
    {
        m_position = 0;
        SkipToValue(true);
    }
    void Next() override
    {
        if (m_position >= m_iterators.size() || !m_iterators[m_position])
            return;
        m_iterators[m_position]->Next();
        if (m_iterators[m_position]->IsDone()) {
            ++m_position;
            SkipToValue(true);
        }
    }
    T GetValue() const override { return m_iterators[m_position]->GetValue(); }

private:
    // From the current position on, the first iterator that has a value (started with First).
    void SkipToValue(bool start)
    {
        for (; m_position < m_iterators.size(); ++m_position) {
            auto& iterator = m_iterators[m_position];
            if (!iterator)
                continue;
            if (start)
                iterator->First();
            if (!iterator->IsDone())
                return;
        }
    }

    std::vector<std::unique_ptr<IConstValueIterator<T>>> m_iterators;
    std::size_t m_position = 0;
};

} // namespace Orlo::Containers

namespace Orlo::DataModel::Objects {

// Several named-objects factories answering as one, asked in the order they were added: the
// first answer wins. Owns the factories. Filled before it is shared, then only read.
class CNamedObjectsFactoryAggregate : public virtual Runtime::IClonableNamedObjectsFactory
{
public:
    CNamedObjectsFactoryAggregate() = default;
    // Clones every factory of other, in order.
    CNamedObjectsFactoryAggregate(const CNamedObjectsFactoryAggregate& other);
    CNamedObjectsFactoryAggregate& operator=(const CNamedObjectsFactoryAggregate&) = delete;
    ~CNamedObjectsFactoryAggregate() override;

    // Appends the factory, owned; null is ignored.
    void Add(Runtime::IClonableNamedObjectsFactory* factory);
    int GetCount() const { return static_cast<int>(m_factories.size()); }

    // INamedObjectsFactory
    void* CreateObject(const char* name, const char* interfaceId,
                       System::IThreadInvoker* clientInvoker) const override;
    bool DestroyObject(void* object, const char* interfaceId) const override;
    // Every factory's names, in order; an empty walk when none has any.
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override;

    // IClonableNamedObjectsFactory
    IClonableNamedObjectsFactory* Clone() const override;

private:
    std::vector<std::unique_ptr<Runtime::IClonableNamedObjectsFactory>> m_factories;
};

} // namespace Orlo::DataModel::Objects
