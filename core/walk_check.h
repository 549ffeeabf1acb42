#pragma once

#include <cstdint>
#include <utility>

#include "core/collections.h"

namespace Orlo::Containers {

// Walks are checked in the sanitizer trees (ORLO_CHECK_WALKS): there a change counts, and an
// iterator used after its container changed stops the program. Release builds count nothing.
#ifdef ORLO_CHECK_WALKS
inline constexpr bool kCheckWalks = true;
#else
inline constexpr bool kCheckWalks = false;
#endif

// Stops the program: the container called name changed while an iterator over it was live.
[[noreturn]] void ReportChangedWalk(const char* name);

// The changes of a container (entries in or out), which its iterators compare with the count
// they started from. The name (static text) says which container a report is about.
class CChangeCount
{
public:
    explicit CChangeCount(const char* name) : m_name(name) {}
    CChangeCount(const CChangeCount&) = delete;
    CChangeCount& operator=(const CChangeCount&) = delete;

    void Count()
    {
        if constexpr (kCheckWalks)
            ++m_changes;
    }
    uint64_t Get() const { return m_changes; }
    const char* GetName() const { return m_name; }

private:
    const char* m_name;
    uint64_t m_changes = 0;
};

// One walk over a container: Start takes the container's count, Check stops the program when
// the container changed since (a position held into it may point at a freed entry).
class CWalkCheck
{
public:
    explicit CWalkCheck(const CChangeCount& changes) : m_changes(changes), m_seen(changes.Get()) {}

    void Start() { m_seen = m_changes.Get(); }
    void Check() const
    {
        if constexpr (kCheckWalks) {
            if (m_changes.Get() != m_seen)
                ReportChangedWalk(m_changes.GetName());
        }
    }

private:
    const CChangeCount& m_changes;
    uint64_t m_seen;
};

// A position in a standard container, checked against the container's changes at every step:
// what the checked iterators share. No position until First; Reset leaves none.
template <class Container> class TCheckedPosition
{
public:
    TCheckedPosition(const Container& container, const CChangeCount& changes)
        : m_container(container), m_current(container.end()), m_walk(changes)
    {
    }

    bool IsDone() const
    {
        if (!m_started)
            return true;
        m_walk.Check();
        return m_current == m_container.end();
    }
    void Reset() { m_started = false; }
    void First()
    {
        m_walk.Start();
        m_started = true;
        m_current = m_container.begin();
    }
    void Next()
    {
        if (!IsDone())
            ++m_current;
    }
    // Only while IsDone is false.
    decltype(auto) Get() const
    {
        m_walk.Check();
        return *m_current;
    }

private:
    const Container& m_container;
    typename Container::const_iterator m_current;
    CWalkCheck m_walk;
    bool m_started = false;
};

// Iterates a standard container, giving project(element) as the value, and checks every step
// against the container's changes. The container and its count must outlive the iterator.
template <class T, class Container, class Projection>
class TCheckedValueIterator final : public IConstValueIterator<T>
{
public:
    TCheckedValueIterator(const Container& container, const CChangeCount& changes, Projection project)
        : m_position(container, changes), m_project(std::move(project))
    {
    }

    // IConstValueIterator
    bool IsDone() const override { return m_position.IsDone(); }
    void Reset() override { m_position.Reset(); }
    void First() override { m_position.First(); }
    void Next() override { m_position.Next(); }
    T GetValue() const override { return m_project(m_position.Get()); }

private:
    TCheckedPosition<Container> m_position;
    Projection m_project;
};

// A new checked iterator over container for a caller who deletes it.
template <class T, class Container, class Projection>
IConstValueIterator<T>* NewCheckedValueIterator(const Container& container, const CChangeCount& changes,
                                                Projection project)
{
    return new TCheckedValueIterator<T, Container, Projection>(container, changes, std::move(project));
}

} // namespace Orlo::Containers
