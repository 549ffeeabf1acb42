/*
 * Holds one set of filter input values in five parallel lists, one per kind, and tracks which
 * items changed. Resize or SetDefaults gives the lists their sizes from the filter; after that
 * each change flag, when set, appends its index to the record's m_flagged list for its kind.
 * HasChanges and ClearFlagged walk those short lists instead of every flag. This works only while
 * each flag points to the list of its own record, so BindFlags runs after every copy and resize.
 */
#include "audio/dsp/filter_properties.h"

#include "audio/dsp/filter.h"
#include "math/function.h"

namespace Orlo::Audio::DSP {

namespace {

template <class Collection> void SizeFlags(Collection& flags, int count)
{
    flags.GetVector().SetSize(count, false);
}

// Leaves a list that already has the right count untouched, so a repeated Resize for the same
// filter makes no SetCount call on the shared kinds.
template <class Vector> void SizeValues(Vector& values, int count)
{
    if (values.GetCount() != count)
        values.SetCount(count);
}

// Stores a new shared item in slot i; the list holds its only reference.
template <class ItemClass, class Vector, class... Args> void StoreNewItem(Vector& values, int i, Args&&... args)
{
    auto item = Core::MakeRefCountItem<ItemClass>(std::forward<Args>(args)...);
    // SetAt takes a reference of its own; the local holder drops its reference on return, which
    // leaves the slot as the owner.
    values.SetAt(i, item.GetItem());
}

template <class Vector> void ReleaseAll(Vector& values)
{
    // Only the contents go: the slots remain, so the list still matches the filter's descriptions.
    for (int i = 0; i < values.GetCount(); ++i)
        values.SetAt(i, nullptr);
}

} // namespace

CFilterProperties::CFilterProperties(const CFilterProperties& other)
    : m_params(other.m_params), m_strings(other.m_strings), m_curves(other.m_curves),
      m_surfaces(other.m_surfaces), m_customProperties(other.m_customProperties)
{
    for (int kind = 0; kind < kKindCount; ++kind) {
        m_changes[kind] = other.m_changes[kind];
        m_flagged[kind] = other.m_flagged[kind];
        // A copied flag still points to the other record's list. Without this call, setting it
        // here would add the index over there, and this record would never list the change.
        BindFlags(kind);
    }
}

CFilterProperties& CFilterProperties::operator=(const CFilterProperties& other)
{
    if (this == &other)
        return *this;
    m_params = other.m_params;
    m_strings = other.m_strings;
    m_curves = other.m_curves;
    m_surfaces = other.m_surfaces;
    m_customProperties = other.m_customProperties;
    for (int kind = 0; kind < kKindCount; ++kind) {
        m_changes[kind] = other.m_changes[kind];
        m_flagged[kind] = other.m_flagged[kind];
        BindFlags(kind);
    }
    return *this;
}

// Each flag lists itself in this record's list, which holds room for every item.
void CFilterProperties::BindFlags(int kind)
{
    auto& flags = m_changes[kind].GetVector();
    std::vector<int>& list = m_flagged[kind];
    // A copied std::vector need not keep its source's capacity, so it is reserved again here.
    // m_listed lets an item in once, so count entries are enough and the push_back in SetDirty
    // does not reallocate.
    list.reserve(std::size_t(flags.GetCount()));
    for (int i = 0; i < flags.GetCount(); ++i) {
        flags[i].m_list = &list;
        flags[i].m_index = i;
    }
}

void CFilterProperties::Resize(const IFilter& filter)
{
    const int counts[kKindCount] = {
        filter.GetInputParamsInfo().GetCount(), filter.GetInputStringsInfo().GetCount(),
        filter.GetInputCurvesInfo().GetCount(), filter.GetInputSurfacesInfo().GetCount(),
        filter.GetInputCustomPropertiesInfo().GetCount()};
    m_params.SetCount(counts[kKindParams]);
    SizeValues(m_strings, counts[kKindStrings]);
    SizeValues(m_curves, counts[kKindCurves]);
    SizeValues(m_surfaces, counts[kKindSurfaces]);
    SizeValues(m_customProperties, counts[kKindCustomProperties]);
    for (int kind = 0; kind < kKindCount; ++kind) {
        auto& flags = m_changes[kind].GetVector();
        // Taken before the resize, because the loop below resets just the slots from the old count
        // upwards. Going from 5 to 8 items resets 5, 6 and 7. If slot 6 kept an old m_listed of
        // true, SetDirty would mark it dirty without listing it, and HasChanges would miss it.
        const int previous = flags.GetCount();
        SizeFlags(m_changes[kind], counts[kind]);
        // Slots the vector kept from an earlier, larger size come back clean.
        for (int i = previous; i < counts[kind]; ++i)
            flags[i] = CListedChangeFlag();
        // Items beyond the new size leave the list.
        std::vector<int>& list = m_flagged[kind];
        std::erase_if(list, [&](int item) { return item >= counts[kind]; });
        // Slots reset above have a null list and index 0 until they are bound here.
        BindFlags(kind);
    }
}

void CFilterProperties::SetDefaults(const IFilter& filter)
{
    // Comes first, since the SetAt calls below need the slots and the SetDirty calls need bound
    // flags.
    Resize(filter);
    const auto& params = filter.GetInputParamsInfo();
    for (int i = 0; i < params.GetCount(); ++i)
        m_params.SetAt(i, params.GetAt(i)->GetDefault());
    const auto& strings = filter.GetInputStringsInfo();
    for (int i = 0; i < strings.GetCount(); ++i)
        StoreNewItem<Core::MTRefCountItem<const char*>>(m_strings, i, strings.GetAt(i)->GetDefault());
    const auto& curves = filter.GetInputCurvesInfo();
    // The record gets a clone, so its value is an object separate from the description's default.
    for (int i = 0; i < curves.GetCount(); ++i)
        StoreNewItem<Core::MTRefCountItem<const Math::IFunction&>>(m_curves, i,
                                                                    curves.GetAt(i)->GetDefaultValue().Clone());
    const auto& surfaces = filter.GetInputSurfacesInfo();
    for (int i = 0; i < surfaces.GetCount(); ++i)
        StoreNewItem<Core::MTRefCountItem<const Math::IBinaryFunction&>>(
            m_surfaces, i, surfaces.GetAt(i)->GetDefaultValue().Clone());
    const auto& customProperties = filter.GetInputCustomPropertiesInfo();
    for (int i = 0; i < customProperties.GetCount(); ++i)
        StoreNewItem<Core::MTRefCountItem<const DataModel::Objects::IDynamicPropertyValue&>>(
            m_customProperties, i, customProperties.GetAt(i)->GetDefaultValue().Clone());
    for (int kind = 0; kind < kKindCount; ++kind) {
        // Goes through SetDirty so that the items are listed too: with 3 parameters, m_flagged[0]
        // ends up holding 0, 1 and 2 in some order.
        for (auto& flag : m_changes[kind].GetVector())
            flag.SetDirty();
    }
}

// The fallback for records without lists of flagged items: it scans the flags until one is dirty
// and skips null entries.
bool IConstFilterProperties::HasChanges(int kind) const
{
    const auto& flags = GetChanges(kind);
    for (int i = 0; i < flags.GetCount(); ++i) {
        const Core::IDirty* flag = flags.GetAt(i);
        if (flag && flag->IsDirty())
            return true;
    }
    return false;
}

bool CFilterProperties::HasChanges(int kind) const
{
    if (kind < 0 || kind >= kKindCount)
        return false;
    const auto& flags = m_changes[kind].GetVector();
    for (int item : m_flagged[kind]) {
        // Being listed is not enough, since ClearDirty resets a flag but leaves its index in the
        // list. With 3 and 7 listed and 3 cleared by itself, item 7 still makes the answer true.
        if (flags[item].IsDirty())
            return true;
    }
    return false;
}

void CFilterProperties::ClearFlagged()
{
    for (int kind = 0; kind < kKindCount; ++kind) {
        if (m_flagged[kind].empty())
            continue;
        auto& flags = m_changes[kind].GetVector();
        for (int item : m_flagged[kind]) {
            flags[item].m_dirty = false;
            // Must be reset along with m_dirty; otherwise the next SetDirty would take the item
            // for listed and leave it out of the emptied list.
            flags[item].m_listed = false;
        }
        m_flagged[kind].clear();
    }
}

void CFilterProperties::ReleaseValues()
{
    ReleaseAll(m_strings);
    ReleaseAll(m_curves);
    ReleaseAll(m_surfaces);
    ReleaseAll(m_customProperties);
}

namespace {

// Asked for a kind outside 0 to 4, a record answers an empty list.
CListedChangeFlags& NoFlags()
{
    // Static because GetChanges returns a reference, which has to outlive the call.
    static CListedChangeFlags none;
    return none;
}

} // namespace

const Containers::IConstVector<Core::IDirty>& CFilterProperties::GetChanges(int kind) const
{
    return kind >= 0 && kind < kKindCount ? m_changes[kind] : NoFlags();
}

Containers::IVector<Core::IDirty>& CFilterProperties::GetChanges(int kind)
{
    return kind >= 0 && kind < kKindCount ? m_changes[kind] : NoFlags();
}

} // namespace Orlo::Audio::DSP
