#include "audio/dsp/filter_variations.h"

#include <algorithm>
#include <utility>

#include "audio/dsp/filter.h"

namespace Orlo::Audio::DSP {

namespace {

const CVariationVectors& NoVariations()
{
    static const CVariationVectors none;
    return none;
}

template <class Values> void CopyFlaggedItems(const Values& from, Values& to, const Containers::IConstVector<Core::IDirty>& flags)
{
    for (int i = 0; i < flags.GetCount(); ++i) {
        if (flags.GetAt(i)->IsDirty())
            to.SetAt(i, from.GetAt(i));
    }
}

} // namespace

CFilterPropertiesVariations::CFilterPropertiesVariations() : m_start(&m_a), m_end(&m_b) {}

void CFilterPropertiesVariations::Reserve(const IFilter& filter, int itemCount)
{
    m_a.Resize(filter);
    m_b.Resize(filter);
    const int counts[kKindCount] = {
        filter.GetInputParamsInfo().GetCount(), filter.GetInputStringsInfo().GetCount(),
        filter.GetInputCurvesInfo().GetCount(), filter.GetInputSurfacesInfo().GetCount(),
        filter.GetInputCustomPropertiesInfo().GetCount()};
    for (int kind = 0; kind < kKindCount; ++kind) {
        auto& vectors = m_variations[kind].GetVector();
        vectors.SetSize(std::max(itemCount, 1), false);
        for (auto& values : vectors)
            values.SetCount(counts[kind]);
        // The capacity stays, so blocks set the count back within it without allocating.
        vectors.SetSize(0, false);
    }
}

void CFilterPropertiesVariations::ResetFromFilter(const IFilter& filter, int itemCount)
{
    m_a.SetDefaults(filter);
    m_b.SetDefaults(filter);
    m_end->ClearChanges();
    Reserve(filter, itemCount);
}

void CFilterPropertiesVariations::ComputeVariations(int sampleCount, const Containers::IConstValueVector<double>* maxSlopes,
                                                    const Containers::IConstValueVector<double>* minSlopes)
{
    const double inv = sampleCount > 0 ? 1.0 / double(sampleCount) : 0.0;
    const double n = double(std::max(sampleCount, 0));

    auto& paramVectors = m_variations[kKindParams].GetVector();
    paramVectors.SetSize(1, false);
    CDynamicParamsValues& v = paramVectors[0];
    const int paramCount = m_end->GetParamsValues().GetCount();
    if (v.GetCount() != paramCount)
        v.SetCount(paramCount); // only when Reserve was skipped
    CDynamicParamsValues& end = m_end->GetEditableParamsValues();
    const CDynamicParamsValues& start = m_start->GetEditableParamsValues();
    const auto& paramFlags = m_end->GetChanges(kKindParams);
    bool anyParam = false;
    for (int i = 0; i < paramFlags.GetCount(); ++i) {
        if (!paramFlags.GetAt(i)->IsDirty()) {
            v.SetAt(i, 0.0);
            continue;
        }
        anyParam = true;
        double step = (end.GetAt(i) - start.GetAt(i)) * inv;
        if (maxSlopes && i < maxSlopes->GetCount() && step > 0.0) {
            const double m = maxSlopes->GetAt(i);
            if (m != 0.0 && m < step) {
                step = m;
                end.SetAt(i, start.GetAt(i) + n * m);
            }
        } else if (minSlopes && i < minSlopes->GetCount() && step < 0.0) {
            const double m = minSlopes->GetAt(i);
            if (m != 0.0 && -step > m) {
                step = -m;
                end.SetAt(i, start.GetAt(i) - n * m);
            }
        }
        v.SetAt(i, step);
    }
    if (!anyParam)
        paramVectors.SetSize(0, false);

    for (int kind = kKindStrings; kind < kKindCount; ++kind) {
        auto& vectors = m_variations[kind].GetVector();
        vectors.SetSize(1, false);
        CDynamicParamsValues& values = vectors[0];
        const auto& flags = m_end->GetChanges(kind);
        if (values.GetCount() != flags.GetCount())
            values.SetCount(flags.GetCount()); // only when Reserve was skipped
        bool any = false;
        for (int j = 0; j < flags.GetCount(); ++j) {
            const bool dirty = flags.GetAt(j)->IsDirty();
            values.SetAt(j, dirty ? inv : 0.0);
            any = any || dirty;
        }
        if (!any)
            vectors.SetSize(0, false);
    }
}

void CFilterPropertiesVariations::ApplyChanges(bool clearStartFlags)
{
    CopyFlaggedItems(m_end->GetParamsValues(), m_start->GetParamsValues(), m_end->GetChanges(kKindParams));
    CopyFlaggedItems(m_end->GetStringsValues(), m_start->GetStringsValues(), m_end->GetChanges(kKindStrings));
    CopyFlaggedItems(m_end->GetCurvesValues(), m_start->GetCurvesValues(), m_end->GetChanges(kKindCurves));
    CopyFlaggedItems(m_end->GetSurfacesValues(), m_start->GetSurfacesValues(), m_end->GetChanges(kKindSurfaces));
    CopyFlaggedItems(m_end->GetCustomPropertiesValues(), m_start->GetCustomPropertiesValues(),
                     m_end->GetChanges(kKindCustomProperties));
    std::swap(m_start, m_end);
    if (clearStartFlags)
        m_start->ClearChanges();
    m_end->ClearChanges();
    for (auto& vectors : m_variations)
        vectors.GetVector().SetSize(0, false);
}

void CFilterPropertiesVariations::ReleaseValues()
{
    m_a.ReleaseValues();
    m_b.ReleaseValues();
}

const Containers::IConstVector<Containers::IConstValueVector<double>>&
CFilterPropertiesVariations::GetVariations(int kind) const
{
    return kind >= 0 && kind < kKindCount ? m_variations[kind] : NoVariations();
}

} // namespace Orlo::Audio::DSP
