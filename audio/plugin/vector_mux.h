#pragma once

#include "core/collections.h"

namespace Orlo::Containers {

// A read-only vector over two others: the first's items, then the second's. Both are borrowed
// and must outlive the mux.
template <class I> class TConstVectorMux final : public virtual IConstVector<I>, public virtual IConstCount
{
public:
    TConstVectorMux(const IConstVector<I>& first, const IConstVector<I>& second)
        : m_first(first), m_second(second)
    {
    }

    // IConstCount
    int GetCount() const override { return m_first.GetCount() + m_second.GetCount(); }

    // IConstVector; null outside the count.
    const I* GetAt(int index) const override
    {
        const int firstCount = m_first.GetCount();
        if (index < 0)
            return nullptr;
        if (index < firstCount)
            return m_first.GetAt(index);
        return index - firstCount < m_second.GetCount() ? m_second.GetAt(index - firstCount) : nullptr;
    }

private:
    const IConstVector<I>& m_first;
    const IConstVector<I>& m_second;
};

} // namespace Orlo::Containers
