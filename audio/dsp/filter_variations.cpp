/*
 * Turns the flagged changes of one block into per-sample increments and carries the values over to
 * the next block. New values go into the end snapshot with their flags, ComputeVariations compares
 * them with the start snapshot, the filter reads the result, and ApplyChanges then brings both
 * snapshots level and swaps them. Reserve or ResetFromFilter has to come first, as it sizes the
 * buffers that the per-block steps reuse. The work per block follows the number of changed items:
 * m_written remembers which vector entries need zeroing, and m_kindsInUse decides which vectors
 * readers see.
 */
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

template <class From, class To>
void CopyFlaggedItems(const CFilterProperties& from, int kind, const From& fromValues, To& to)
{
    for (int i : from.GetFlaggedItems(kind)) {
        // An item cleared by itself after being listed is passed over, so the target keeps its old
        // value for it.
        if (from.IsFlagged(kind, i))
            to.SetAt(i, fromValues.GetAt(i));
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
        // At least one vector is made even for an itemCount of 0, because BeginKind works with the
        // first one.
        vectors.SetSize(std::max(itemCount, 1), false);
        for (auto& values : vectors) {
            values.SetCount(counts[kind]);
            // Zeroes every entry once. Later blocks rely on it, since they reset only the entries
            // named in m_written.
            for (int i = 0; i < counts[kind]; ++i)
                values.SetAt(i, 0.0);
        }
        // Blocks write the flagged items only and set them back to 0 afterwards.
        m_written[kind].clear();
        // Each item is flagged at most once per block, so room for one entry per item keeps
        // push_back from allocating.
        m_written[kind].reserve(std::size_t(counts[kind]));
        // The capacity stays, so blocks set the count back within it without allocating.
        vectors.SetSize(0, false);
    }
    m_kindsInUse = 0;
    m_sharedWritten = false;
}

void CFilterPropertiesVariations::ResetFromFilter(const IFilter& filter, int itemCount)
{
    m_a.SetDefaults(filter);
    m_b.SetDefaults(filter);
    // SetDefaults flagged everything in both snapshots. The end is cleared so that the first block
    // does not take the defaults for changes, while the start stays flagged and shows its reader
    // every item as new until ApplyChanges makes it the end.
    m_end->ClearChanges();
    Reserve(filter, itemCount);
}

CDynamicParamsValues& CFilterPropertiesVariations::BeginKind(int kind, int count)
{
    auto& vectors = m_variations[kind].GetVector();
    // The vector stays after a block, hidden by its bit: the next block only sets it back.
    if (vectors.GetCount() != 1)
        vectors.SetSize(1, false);
    m_kindsInUse |= 1u << kind;
    CDynamicParamsValues& values = vectors[0];
    std::vector<int>& written = m_written[kind];
    if (values.GetCount() != count) {
        // Only when Reserve was skipped.
        values.SetCount(count);
        for (int i = 0; i < count; ++i)
            values.SetAt(i, 0.0);
        written.clear();
    }
    // Fetched after the possible SetCount above, which may move the storage.
    double* const data = values.GetVector().GetData();
    // If the last block wrote entries 2 and 5, only these two go back to 0 and the rest are 0
    // already. The list must be emptied afterwards, because the caller appends this block's
    // entries to it.
    for (int i : written)
        data[i] = 0.0;
    written.clear();
    return values;
}

namespace {

// Slopes behind the interface (null: no limit) or as a plain array (empty: no limit).
struct CSlopeVector
{
    const Containers::IConstValueVector<double>* values;
    int Count() const { return values ? values->GetCount() : 0; }
    double At(int i) const { return values->GetAt(i); }
};

struct CSlopeArray
{
    std::span<const double> values;
    int Count() const { return int(values.size()); }
    double At(int i) const { return values[std::size_t(i)]; }
};

} // namespace

void CFilterPropertiesVariations::ComputeVariations(int sampleCount,
                                                    const Containers::IConstValueVector<double>* maxSlopes,
                                                    const Containers::IConstValueVector<double>* minSlopes)
{
    Compute(sampleCount, CSlopeVector{maxSlopes}, CSlopeVector{minSlopes});
}

void CFilterPropertiesVariations::ComputeVariations(int sampleCount, std::span<const double> maxSlopes,
                                                    std::span<const double> minSlopes)
{
    Compute(sampleCount, CSlopeArray{maxSlopes}, CSlopeArray{minSlopes});
}

template <class Slopes>
void CFilterPropertiesVariations::Compute(int sampleCount, const Slopes& maxSlopes, const Slopes& minSlopes)
{
    // With no samples the increments are 0, which also avoids a division by zero; no slope limit
    // applies then, and the end values stay as they were set.
    const double inv = sampleCount > 0 ? 1.0 / double(sampleCount) : 0.0;
    const double n = double(std::max(sampleCount, 0));

    // Only the flagged items are visited; the others stay 0 from Reserve or the last block.
    CDynamicParamsValues::Vector& end = m_end->GetEditableParamsValues().GetVector();
    const CDynamicParamsValues::Vector& start = m_start->GetEditableParamsValues().GetVector();
    const std::vector<int>& flaggedParams = m_end->GetFlaggedItems(kKindParams);
    std::vector<int>& writtenParams = m_written[kKindParams];
    // Entries left from the last block are reason enough to go in, even with nothing flagged now:
    // BeginKind sets them back to 0, and the kind is hidden again below.
    if (!flaggedParams.empty() || !writtenParams.empty()) {
        CDynamicParamsValues::Vector& v = BeginKind(kKindParams, end.GetCount()).GetVector();
        const int maxCount = maxSlopes.Count();
        const int minCount = minSlopes.Count();
        for (int i : flaggedParams) {
            if (!m_end->IsFlagged(kKindParams, i))
                continue;
            double step = (end[i] - start[i]) * inv;
            // Items beyond the slope list have no limit. Rising from 0 to 1 over 4 samples gives a
            // step of 0.25; with a slope of 0.1 the step becomes 0.1 and the end value 0.4.
            if (i < maxCount && step > 0.0) {
                const double m = maxSlopes.At(i);
                if (m != 0.0 && m < step) {
                    step = m;
                    // The end value must match the limited ramp, or the filter would jump when it
                    // applies the end properties. It replaces the requested target, which is not
                    // kept here, so a caller that wants to go further has to set it again in a
                    // later block.
                    end[i] = start[i] + n * m;
                }
            } else if (i < minCount && step < 0.0) {
                const double m = minSlopes.At(i);
                if (m != 0.0 && -step > m) {
                    step = -m;
                    // The falling case mirrors this: from 1 to 0 over 4 samples with a slope of
                    // 0.1, the step is -0.1 and the end value 0.6.
                    end[i] = start[i] - n * m;
                }
            }
            v[i] = step;
            writtenParams.push_back(i);
        }
    }
    if (writtenParams.empty())
        EmptyKind(kKindParams);

    // The usual block changes parameters only: the shared kinds are looked at once.
    bool shared = m_sharedWritten;
    for (int kind = kKindStrings; kind < kKindCount; ++kind)
        shared = shared || !m_end->GetFlaggedItems(kind).empty();
    if (!shared) {
        // Hides the four shared kinds and keeps the parameters' bit as it was decided above.
        m_kindsInUse &= 1u << kKindParams;
        return;
    }
    m_sharedWritten = false;
    for (int kind = kKindStrings; kind < kKindCount; ++kind) {
        const std::vector<int>& flagged = m_end->GetFlaggedItems(kind);
        std::vector<int>& written = m_written[kind];
        // The usual block changes parameters only: nothing to visit, nothing to set back.
        if (flagged.empty() && written.empty()) {
            EmptyKind(kind);
            continue;
        }
        CDynamicParamsValues& values = BeginKind(kind, m_end->GetChanges(kind).GetCount());
        for (int j : flagged) {
            if (m_end->IsFlagged(kind, j)) {
                // Shared values have no ramp, so the entry just marks the item: 0.01 for a block
                // of 100 samples.
                values.GetVector()[j] = inv;
                written.push_back(j);
            }
        }
        if (written.empty())
            EmptyKind(kind);
        m_sharedWritten = m_sharedWritten || !written.empty();
    }
}

// Copying comes before the swap, so both snapshots hold the new values afterwards. If parameter 2
// went from 0.2 to 0.8, the old start receives 0.8 and then serves as the next end. A value
// written to the end snapshot without its flag is not copied, and the snapshots would differ from
// then on.
void CFilterPropertiesVariations::ApplyChanges(bool clearStartFlags)
{
    CFilterProperties& end = *m_end;
    CFilterProperties& start = *m_start;
    {
        const CDynamicParamsValues::Vector& from = end.GetEditableParamsValues().GetVector();
        CDynamicParamsValues::Vector& to = start.GetEditableParamsValues().GetVector();
        for (int i : end.GetFlaggedItems(kKindParams)) {
            if (end.IsFlagged(kKindParams, i))
                to[i] = from[i];
        }
    }
    // The shared kinds only when an item of theirs changed: a block of parameters makes no call
    // through their lists.
    if (!end.GetFlaggedItems(kKindStrings).empty())
        CopyFlaggedItems(end, kKindStrings, end.GetStringsValues(), start.GetStringsValues());
    if (!end.GetFlaggedItems(kKindCurves).empty())
        CopyFlaggedItems(end, kKindCurves, end.GetCurvesValues(), start.GetCurvesValues());
    if (!end.GetFlaggedItems(kKindSurfaces).empty())
        CopyFlaggedItems(end, kKindSurfaces, end.GetSurfacesValues(), start.GetSurfacesValues());
    if (!end.GetFlaggedItems(kKindCustomProperties).empty())
        CopyFlaggedItems(end, kKindCustomProperties, end.GetCustomPropertiesValues(),
                         start.GetCustomPropertiesValues());
    // Only the pointers change places. A reference taken earlier from GetEditableEndProperties now
    // refers to the start snapshot.
    std::swap(m_start, m_end);
    if (clearStartFlags)
        m_start->ClearChanges();
    // The old start may still carry flags from an earlier block. They have to go, because a flag
    // in the end snapshot means a new value for the coming block.
    m_end->ClearChanges();
    // Hides the vectors without zeroing them; m_written still names their entries for the next
    // BeginKind.
    m_kindsInUse = 0;
}

void CFilterPropertiesVariations::ReleaseValues()
{
    // After ApplyChanges both snapshots can hold the same item, so releasing just one of them
    // would keep it alive.
    m_a.ReleaseValues();
    m_b.ReleaseValues();
}

const Containers::IConstVector<Containers::IConstValueVector<double>>&
CFilterPropertiesVariations::GetVariations(int kind) const
{
    // The bit decides, not the vector's count: a kind out of use may still hold its vector with
    // entries of an earlier block.
    return kind >= 0 && kind < kKindCount && (m_kindsInUse & (1u << kind)) ? m_variations[kind] : NoVariations();
}

std::span<const double> CFilterPropertiesVariations::GetParamsIncrements() const
{
    const auto& vectors = m_variations[kKindParams].GetVector();
    // The bit is tested here as well, so that those old increments are not handed out as current
    // ones.
    if (!(m_kindsInUse & (1u << kKindParams)) || vectors.GetCount() != 1)
        return {};
    const CDynamicParamsValues& values = vectors[0];
    return {values.GetData(), std::size_t(values.GetVector().GetCount())};
}

} // namespace Orlo::Audio::DSP
