#pragma once

#include "core/collections.h"
#include "core/dynamic_vector.h"

namespace Orlo::Containers {

// A vector that owns no items: item i reads as item index of a source vector, so channels can be
// routed (one source channel to several outputs, or a prefix of a source) without copying.
// Sources must outlive their use; setting the count within the capacity allocates nothing.
template <class I, class Source = IConstVector<I>>
class TVectorMapper final : public virtual IConstVector<I>, public virtual IConstCount
{
public:
    struct CDataMapItem
    {
        const Source* source = nullptr;
        int index = 0;
    };

    // keepCapacity false lets the item list shrink.
    void SetCount(int count, bool keepCapacity = true) { m_items.SetSize(count, !keepCapacity); }
    void SetItem(int i, const Source& source, int index) { m_items[i] = CDataMapItem{&source, index}; }

    // IConstCount
    int GetCount() const override { return m_items.GetCount(); }

    // IConstVector: every item must have been set.
    const I* GetAt(int i) const override { return m_items[i].source->GetAt(m_items[i].index); }

private:
    Core::TDynamicVector<CDataMapItem> m_items;
};

} // namespace Orlo::Containers
