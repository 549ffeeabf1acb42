/*
 * Runs the part of a filter's life that concrete filters share: it resolves the prepare settings,
 * then decides block by block whether the filter's hooks run or cleared output stands in for them.
 * Prepare has to come first, as it fixes the configuration and channel counts and clears the
 * silence bookkeeping. Process notes that input has arrived, ProcessSilentInput counts the silent
 * samples that follow, and NeedsProcessing weighs that count against the tail. Parameter values
 * reach the filter through SetInputValues, and the getters at the end supply empty outputs by
 * default.
 */
#include "audio/dsp/filter.h"

#include <algorithm>
#include <limits>

#include "math/function.h"

namespace Orlo::Audio::DSP {

void CBaseCoreDSPFilter::Prepare(double sampleRate, const CFilterSetup& setup)
{
    const double previousRate = m_sampleRate;
    const int previousConfiguration = m_selectedIOConfiguration;
    const int previousInputs = m_connectedInputs;
    const int previousOutputs = m_connectedOutputs;
    const int previousBlockSize = m_maxBlockSize;

    // Stored ahead of the lookup below, because GetCurrentIOConfiguration reads
    // m_selectedIOConfiguration.
    m_selectedIOConfiguration = setup.ioConfigurationIndex;
    m_connectedInputs = setup.connectedInputs;
    m_connectedOutputs = setup.connectedOutputs;
    if (const IIOConfiguration* configuration = GetCurrentIOConfiguration()) {
        const int inputs = configuration->GetInputs().GetCount();
        const int outputs = configuration->GetOutputs().GetCount();
        // With a two-input configuration, -1 becomes 2, 6 is cut to 2 and 1 stays 1. Without a
        // configuration the numbers are kept as given, negative ones included.
        if (m_connectedInputs < 0)
            m_connectedInputs = inputs;
        if (m_connectedOutputs < 0)
            m_connectedOutputs = outputs;
        m_connectedInputs = std::min(m_connectedInputs, inputs);
        m_connectedOutputs = std::min(m_connectedOutputs, outputs);
    }
    m_sampleRate = sampleRate;
    m_maxBlockSize = setup.maxBlockSize;

    // Both sides hold resolved channel counts, so going from -1 to an explicit 2 on a two-channel
    // configuration is no change.
    const bool changed = m_sampleRate != previousRate || m_selectedIOConfiguration != previousConfiguration ||
                         m_connectedInputs != previousInputs || m_connectedOutputs != previousOutputs ||
                         m_maxBlockSize != previousBlockSize;
    // The members are already set, so the hook can size buffers from them. The defaults are
    // applied after it, since OnInputParamsChanged may rely on what it set up.
    OnPrepare(setup, changed);

    if (setup.resetInputsToDefaults) {
        CFilterProperties defaults;
        defaults.SetDefaults(*this);
        SetInputValues(defaults);
    }
    // With m_hadInput cleared, the tail gives no reason to run until Process has seen samples.
    // OnReset comes last, so it finds any defaults in place.
    m_silentSamples = 0;
    m_inSilentInput = false;
    m_hadInput = false;
    OnReset();
}

void CBaseCoreDSPFilter::SetInputValues(const IConstFilterProperties& values)
{
    // One dirty flag is enough: the hook is called once with the complete value vector, and not at
    // all when nothing is dirty.
    const auto& changes = values.GetChanges(kKindParams);
    for (int i = 0; i < changes.GetCount(); ++i) {
        if (changes.GetAt(i)->IsDirty()) {
            OnInputParamsChanged(values.GetParamsValues());
            return;
        }
    }
}

const IIOConfiguration* CBaseCoreDSPFilter::GetCurrentIOConfiguration() const
{
    const IProcessInfo* info = GetProcessInfo();
    if (!info)
        return nullptr;
    return &GetIOConfigurationOrMain(*info, m_selectedIOConfiguration);
}

bool CBaseCoreDSPFilter::NeedsProcessing(const CProcessBlock& block) const
{
    const int tail = GetTailSize();
    // The count covers the silence before this block. With a tail of 1000 and blocks of 512, the
    // checks see 0, 512 and 1024, so two silent blocks run and the third does not.
    if (m_hadInput && (tail < 0 || m_silentSamples < tail))
        return true;
    if (KeepsProcessingOnSilence())
        return true;
    return block.midiInputEvents && AcceptsMIDIInput() && block.midiInputEvents->GetCount() != 0;
}

void CBaseCoreDSPFilter::Process(const CProcessBlock& block)
{
    m_silentSamples = 0;
    m_inSilentInput = false;
    // Stays set until the next Prepare; an empty block does not set it.
    m_hadInput = m_hadInput || block.sampleCount > 0;
    if (block.inputs && block.outputs)
        PrepareBlock(*block.inputs, *block.outputs, block.sampleCount, block.variations);
    ProcessBlock(block);
}

bool CBaseCoreDSPFilter::ProcessSilentInput(const CProcessBlock& block)
{
    // Set before the hooks run, so they can tell a silent block through IsInSilentInput.
    m_inSilentInput = true;
    if (!block.outputs)
        return false;
    bool ran = false;
    if (NeedsProcessing(block)) {
        const IIOConfiguration* configuration = GetCurrentIOConfiguration();
        // As wide as the configuration, whatever number of channels is connected. It lives on the
        // stack, so the hooks must not keep a pointer to it.
        CEmptyStreams silence(configuration ? configuration->GetInputs().GetCount() : 0, block.sampleCount);
        PrepareBlock(silence, *block.outputs, block.sampleCount, block.variations);
        CProcessBlock silentBlock = block;
        silentBlock.inputs = &silence;
        ProcessBlock(silentBlock);
        ran = true;
    } else {
        // The filter still follows its parameters while idle: start values apply before the
        // skipped time and end values after it, so the next block continues from the latter.
        if (block.variations)
            SetInputValues(block.variations->GetStartProperties());
        SkipSamples(block.sampleCount);
        ClearStreams(*block.outputs, block.sampleCount);
        if (block.variations)
            SetInputValues(block.variations->GetEndProperties());
    }
    // Stops adding near the limit; an overflow is undefined, and a negative count would pass for a
    // tail still sounding.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (block.sampleCount > 0 && m_silentSamples < kMax - block.sampleCount)
        m_silentSamples += block.sampleCount;
    return ran;
}

void CBaseCoreDSPFilter::UpdateOutputParams()
{
    OnUpdateOutputParams();
    OnOutputParamsUpdated();
}

// Shared empty outputs, one per kind, for filters without such outputs.

const Containers::IConstValueVector<double>& CBaseCoreDSPFilter::GetOutputParamsValues() const
{
    // Built on the first call and shared by all filters, so the returned reference outlives any
    // one of them. A filter that describes output parameters overrides this to supply their
    // values.
    static const CParamsValues empty;
    return empty;
}

const Containers::IConstValueVector<double>& CBaseCoreDSPFilter::GetPrivateOutputParamsValues() const
{
    static const CParamsValues empty;
    return empty;
}

const Containers::IConstValueVector<const char*>& CBaseCoreDSPFilter::GetOutputStringsValues() const
{
    static const Containers::CStringValueVector empty;
    return empty;
}

const Containers::IConstVector<Core::IDirty>& CBaseCoreDSPFilter::GetOutputStringsChanges() const
{
    static const CChangeFlags empty;
    return empty;
}

const Containers::IConstValueVector<const Math::IFunction&>& CBaseCoreDSPFilter::GetOutputCurvesValues() const
{
    static const Containers::TPointersValueVector<const Math::IFunction> empty;
    return empty;
}

const Containers::IConstVector<Core::IDirty>& CBaseCoreDSPFilter::GetOutputCurvesChanges() const
{
    static const CChangeFlags empty;
    return empty;
}

const Containers::IConstValueVector<const Math::IBinaryFunction&>&
CBaseCoreDSPFilter::GetOutputSurfacesValues() const
{
    static const Containers::TPointersValueVector<const Math::IBinaryFunction> empty;
    return empty;
}

const Containers::IConstVector<Core::IDirty>& CBaseCoreDSPFilter::GetOutputSurfacesChanges() const
{
    static const CChangeFlags empty;
    return empty;
}

const Containers::IConstValueVector<const DataModel::Objects::IDynamicPropertyValue&>&
CBaseCoreDSPFilter::GetOutputCustomPropertiesValues() const
{
    static const Containers::TPointersValueVector<const DataModel::Objects::IDynamicPropertyValue> empty;
    return empty;
}

const Containers::IConstVector<Core::IDirty>& CBaseCoreDSPFilter::GetOutputCustomPropertiesChanges() const
{
    static const CChangeFlags empty;
    return empty;
}

} // namespace Orlo::Audio::DSP
