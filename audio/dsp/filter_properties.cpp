#include "audio/dsp/filter_properties.h"

#include "audio/dsp/filter.h"
#include "math/function.h"

namespace Orlo::Audio::DSP {

namespace {

template <class Collection> void SizeFlags(Collection& flags, int count)
{
    flags.GetVector().SetSize(count, false);
}

template <class Vector> void SizeValues(Vector& values, int count)
{
    if (values.GetCount() != count)
        values.SetCount(count);
}

// Stores a new shared item in slot i; the list holds its only reference.
template <class ItemClass, class Vector, class... Args> void StoreNewItem(Vector& values, int i, Args&&... args)
{
    auto item = Core::MakeRefCountItem<ItemClass>(std::forward<Args>(args)...);
    values.SetAt(i, item.GetItem());
}

template <class Vector> void ReleaseAll(Vector& values)
{
    for (int i = 0; i < values.GetCount(); ++i)
        values.SetAt(i, nullptr);
}

} // namespace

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
    for (int kind = 0; kind < kKindCount; ++kind)
        SizeFlags(m_changes[kind], counts[kind]);
}

void CFilterProperties::SetDefaults(const IFilter& filter)
{
    Resize(filter);
    const auto& params = filter.GetInputParamsInfo();
    for (int i = 0; i < params.GetCount(); ++i)
        m_params.SetAt(i, params.GetAt(i)->GetDefault());
    const auto& strings = filter.GetInputStringsInfo();
    for (int i = 0; i < strings.GetCount(); ++i)
        StoreNewItem<Core::MTRefCountItem<const char*>>(m_strings, i, strings.GetAt(i)->GetDefault());
    const auto& curves = filter.GetInputCurvesInfo();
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
        for (auto& flag : m_changes[kind].GetVector())
            flag.SetDirty();
    }
}

bool CFilterProperties::HasChanges(int kind) const
{
    if (kind < 0 || kind >= kKindCount)
        return false;
    for (const auto& flag : m_changes[kind].GetVector()) {
        if (flag.IsDirty())
            return true;
    }
    return false;
}

void CFilterProperties::ClearChanges()
{
    for (auto& flags : m_changes) {
        for (auto& flag : flags.GetVector())
            flag.ClearDirty();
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
CChangeFlags& NoFlags()
{
    static CChangeFlags none;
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
