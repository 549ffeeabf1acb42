#pragma once

#include <span>
#include <vector>

#include "audio/dsp/filter_properties.h"
#include "audio/dsp/params_values.h"
#include "core/collections.h"

namespace Orlo::Audio::DSP {

class IFilter;

// One block's input value changes, read by the filter while it processes the block: apply
// GetStartProperties before the first sample, add the kind-0 increments per sample, apply
// GetEndProperties after the last one. Null in a block record means no value changed.
class IConstFilterPropertiesVariations
{
public:
    // Values in force at the first sample.
    virtual const IConstFilterProperties& GetStartProperties() const = 0;
    // Values in force after the last sample; a change flag means a new value for this block.
    virtual const IConstFilterProperties& GetEndProperties() const = 0;
    // Kind 0 to 4. Empty when no item of the kind changes; otherwise one vector with a value
    // per item: for parameters the increment per sample, for the other kinds 1 / sample count
    // for an item that changes and 0 for one that does not.
    virtual const Containers::IConstVector<Containers::IConstValueVector<double>>& GetVariations(int kind) const = 0;
    // The parameter increments as one plain array when the block has a single increment vector,
    // for readers on the audio thread that would otherwise make a call per value; empty when no
    // parameter moves, or when the record has several vectors or keeps them otherwise (read
    // GetVariations then).
    virtual std::span<const double> GetParamsIncrements() const { return {}; }
    virtual ~IConstFilterPropertiesVariations() = default;
};

using CVariationVectors = CoreUtilities::TDynamicCollection<
    CDynamicParamsValues, Containers::IConstValueVector<double>,
    Containers::IConstVector<Containers::IConstValueVector<double>>,
    Core::TDynamicVector<CDynamicParamsValues, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier>>;

// The plug-in framework's record: two snapshots that swap roles after each block, and per-kind
// variation vectors reserved in the prepare step so that blocks never allocate. New values are
// written into GetEditableEndProperties with their change flags. Audio thread, apart from
// Reserve, ResetFromFilter and ReleaseValues.
class CFilterPropertiesVariations final : public IConstFilterPropertiesVariations
{
public:
    CFilterPropertiesVariations();
    CFilterPropertiesVariations(const CFilterPropertiesVariations&) = delete;
    CFilterPropertiesVariations& operator=(const CFilterPropertiesVariations&) = delete;

    // Sizes both snapshots and itemCount variation vectors per kind to the filter's input lists.
    void Reserve(const IFilter& filter, int itemCount);
    // Both snapshots take the filter's defaults, the end snapshot's flags cleared, then Reserve.
    void ResetFromFilter(const IFilter& filter, int itemCount);
    // Increments for a block of sampleCount samples. Slopes are per-sample magnitudes (0: no
    // limit) for rising (maxSlopes) and falling (minSlopes) parameters; a limited parameter's
    // end value becomes what its slope reaches by the end of the block.
    void ComputeVariations(int sampleCount, const Containers::IConstValueVector<double>* maxSlopes,
                           const Containers::IConstValueVector<double>* minSlopes);
    // The same with the slopes as plain arrays (empty: no limit), read without a call per item.
    void ComputeVariations(int sampleCount, std::span<const double> maxSlopes, std::span<const double> minSlopes);
    // After a block: flagged end values go into the start snapshot, the snapshots swap, flags are
    // cleared (those of the new start only when clearStartFlags) and the variations emptied.
    void ApplyChanges(bool clearStartFlags);
    // Drops the shared values of both snapshots; at shutdown, outside the audio thread.
    void ReleaseValues();

    CFilterProperties& GetEditableStartProperties() { return *m_start; }
    CFilterProperties& GetEditableEndProperties() { return *m_end; }

    // IConstFilterPropertiesVariations
    const IConstFilterProperties& GetStartProperties() const override { return *m_start; }
    const IConstFilterProperties& GetEndProperties() const override { return *m_end; }
    const Containers::IConstVector<Containers::IConstValueVector<double>>& GetVariations(int kind) const override;
    std::span<const double> GetParamsIncrements() const override;

private:
    template <class Slopes> void Compute(int sampleCount, const Slopes& maxSlopes, const Slopes& minSlopes);
    // The kind's single vector, its entries of the last block back at 0.
    CDynamicParamsValues& BeginKind(int kind, int count);
    // No vector of the kind this block: the kind reads as empty; its vector waits for the next.
    void EmptyKind(int kind) { m_kindsInUse &= ~(1u << kind); }

    CFilterProperties m_a;
    CFilterProperties m_b;
    CFilterProperties* m_start;
    CFilterProperties* m_end;
    CVariationVectors m_variations[kKindCount];
    std::vector<int> m_written[kKindCount]; // entries of the vectors not 0
    unsigned m_kindsInUse = 0;              // bit per kind whose vector is in force this block
    bool m_sharedWritten = false;           // an entry of a kind other than the parameters not 0
};

} // namespace Orlo::Audio::DSP
