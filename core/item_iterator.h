#pragma once

namespace Orlo::Containers {

// Forward iterator over objects seen through interface T, with the contract of the value
// iterators: no current item until First, Next without one does nothing, Reset leaves none.
// Whoever receives an iterator from a call deletes it.
template <class T> class IConstIterator
{
public:
    virtual bool IsDone() const = 0;
    virtual void Reset() = 0;
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual const T* GetValue() const = 0; // only while IsDone is false
    virtual ~IConstIterator() = default;
};

// The same with access for change.
template <class T> class IIterator : public virtual IConstIterator<T>
{
public:
    using IConstIterator<T>::GetValue;
    virtual T* GetValue() = 0;
};

} // namespace Orlo::Containers

namespace Orlo::Containers {

// An iterator that also walks backwards: Last moves to the final item, Previous to the one
// before (none before the first: IsDone becomes true).
template <class T> class I2WaysIterator : public virtual IIterator<T>
{
public:
    virtual void Last() = 0;
    virtual void Previous() = 0;
};

} // namespace Orlo::Containers
