/*
 * Drives the filter base class through a recording filter that logs its hooks as short strings, so
 * the tests can check both which hooks ran and in what order. Prepare resolves the setup to real
 * channel counts and then initializes and resets. After that, blocks go through Process, or
 * through ProcessSilentInput when there is no input. The silent path either runs the filter on
 * silence while its tail lasts or skips the block, and its return value tells which. The count of
 * silent samples since the last input links the two calls.
 */
#include "audio/dsp/filter.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/audio/dsp/test_filter.h"
#include "tests/support/allocation_guard.h"

using namespace Orlo::Audio::DSP;
using Orlo::Audio::DSP::TestFilters::CRecordingFilter;

namespace {

// A channel count of -1 asks for all the channels the chosen configuration has, and a
// configuration of -1 picks the main one.
CFilterSetup MakeSetup(int inputs, int outputs, int configuration = -1, int blockSize = 64)
{
    CFilterSetup setup;
    setup.resetInputsToDefaults = false;
    setup.maxBlockSize = blockSize;
    setup.ioConfigurationIndex = configuration;
    setup.connectedInputs = inputs;
    setup.connectedOutputs = outputs;
    return setup;
}

// Two host channels of n samples each, as input and output views.
struct Block
{
    // Outputs start at 9.0 so that written silence can be told from samples nobody touched. The
    // record points at this object's own members, so a copied Block would still refer to the one
    // it was copied from.
    explicit Block(int n) : in(2, std::vector<float>(n, 0.5f)), out(2, std::vector<float>(n, 9.0f))
    {
        inStreams[0].Set(in[0].data(), n);
        inStreams[1].Set(in[1].data(), n);
        outStreams[0].Set(out[0].data(), n);
        outStreams[1].Set(out[1].data(), n);
        record.inputs = &inputs;
        record.outputs = &outputs;
        record.sampleCount = n;
    }
    std::vector<std::vector<float>> in, out;
    CAudioStream inStreams[2], outStreams[2];
    CAudioStreams inputs{2, inStreams, false};
    CAudioStreams outputs{2, outStreams, false};
    CProcessBlock record;
};

} // namespace

TEST(BaseFilter, PrepareResolvesConnectedChannelsAgainstTheConfiguration)
{
    struct Case
    {
        int connected;
        int configuration;
        int expected;
    };
    // Wanted counts are capped by the configuration: 5 on the main one gives 2, and 2 on
    // alternative 0 gives 1. A smaller count such as 1 on the main one stays as it is.
    const Case cases[] = {
        {-1, -1, 2}, {5, -1, 2}, {1, -1, 1}, // main 2-in/2-out
        {-1, 0, 1},  {2, 0, 1},              // alternative 1-in/1-out
        {-1, 2, 2},                          // past the alternatives: the main configuration
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connected << " on " << c.configuration);
        CRecordingFilter filter;
        filter.Prepare(48000, MakeSetup(c.connected, c.connected, c.configuration));
        EXPECT_EQ(filter.GetConnectedInputs(), c.expected);
        EXPECT_EQ(filter.GetConnectedOutputs(), c.expected);
    }
}

TEST(BaseFilter, PrepareReportsWhetherAnySettingChanged)
{
    // Each Prepare is compared with the one before it, so the order of these calls matters: from
    // the third on, each varies one argument and repeats the others.
    CRecordingFilter filter;
    filter.Prepare(48000, MakeSetup(-1, -1));
    EXPECT_TRUE(filter.m_lastChanged);
    filter.Prepare(48000, MakeSetup(-1, -1));
    EXPECT_FALSE(filter.m_lastChanged);
    filter.Prepare(48000, MakeSetup(-1, -1, -1, 128)); // only the block size
    EXPECT_TRUE(filter.m_lastChanged);
    filter.Prepare(44100, MakeSetup(-1, -1, -1, 128));
    EXPECT_TRUE(filter.m_lastChanged);
    filter.Prepare(44100, MakeSetup(1, -1, -1, 128));
    EXPECT_TRUE(filter.m_lastChanged);
    filter.Prepare(44100, MakeSetup(1, -1, 1, 128)); // alternative 2/2, one input connected still
    EXPECT_TRUE(filter.m_lastChanged);
}

TEST(BaseFilter, PrepareAppliesDefaultsOnlyWhenAskedThenResets)
{
    CRecordingFilter filter;
    CFilterSetup setup = MakeSetup(-1, -1);
    filter.Prepare(48000, setup);
    EXPECT_EQ(filter.m_log, (std::vector<std::string>{"initialize", "reset"}));
    filter.m_log.clear();
    setup.resetInputsToDefaults = true;
    filter.Prepare(48000, setup);
    // The defaults arrive between initialize and reset, so the reset already works with the new
    // values. The logged number is the first parameter's default.
    EXPECT_EQ(filter.m_log, (std::vector<std::string>{"initialize", "params 0.5", "reset"}));
}

TEST(BaseFilter, SilentInputNeedsProcessingOnlyDuringTheTailAfterInput)
{
    CRecordingFilter filter;
    filter.SetTail(1000);
    filter.Prepare(48000, MakeSetup(-1, -1));
    Block block(100);
    EXPECT_FALSE(filter.NeedsProcessing(block.record)); // no input yet

    // A single sample of input is enough to start the tail.
    Block one(1);
    filter.Process(one.record);
    // Ten blocks of 100 samples use up the tail of 1000. Only ProcessSilentInput advances the
    // count; if NeedsProcessing did so too, the tail would run out after five rounds.
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(filter.NeedsProcessing(block.record));
        EXPECT_TRUE(filter.ProcessSilentInput(block.record));
    }
    EXPECT_FALSE(filter.NeedsProcessing(block.record)); // 1000 silent samples handed over
    EXPECT_FALSE(filter.ProcessSilentInput(block.record));

    // A tail of -1 never ends, so the filter is needed even though 1000 silent samples have
    // passed.
    filter.SetTail(-1);
    EXPECT_TRUE(filter.NeedsProcessing(block.record));
    filter.SetTail(0);
    // With no tail at all, this setting alone keeps the filter running.
    filter.SetKeepsProcessing(true);
    EXPECT_TRUE(filter.NeedsProcessing(block.record));
}

TEST(BaseFilter, SilentPathRunsTheFilterOnSilentInputs)
{
    CRecordingFilter filter;
    // An endless tail makes ProcessSilentInput run the filter instead of skipping the block.
    filter.SetTail(-1);
    filter.Prepare(48000, MakeSetup(-1, -1, 0)); // one input channel in the 1/1 alternative
    Block block(8);
    filter.Process(block.record);
    filter.m_log.clear();
    EXPECT_TRUE(filter.ProcessSilentInput(block.record));
    EXPECT_EQ(filter.m_log, (std::vector<std::string>{"prep 8", "block 8"}));
    // The block carries two channels, but the filter sees only the one that Prepare resolved for
    // this configuration.
    EXPECT_EQ(filter.m_lastBlockInputs, 1);
    EXPECT_TRUE(filter.IsInSilentInput());
    // The block's own input holds 0.5, so zeros here show that the filter was given silent inputs
    // in its place.
    EXPECT_EQ(block.out[0], std::vector<float>(8, 0.0f)); // the filter copied silence
}

TEST(BaseFilter, SkippedSilentBlockAppliesStartValuesSkipsSilencesThenAppliesEndValues)
{
    CRecordingFilter filter;
    filter.Prepare(48000, MakeSetup(-1, -1));
    CFilterPropertiesVariations variations;
    variations.ResetFromFilter(filter, 2);
    variations.GetEditableStartProperties().GetParamsValues().SetAt(0, 0.25);
    // Writing a value does not announce it. The flag has to be set as well, because the parameter
    // hook runs only for changed parameters.
    variations.GetEditableStartProperties().GetChanges(kKindParams).GetAt(0)->SetDirty();
    variations.GetEditableEndProperties().GetParamsValues().SetAt(0, 0.75);
    variations.GetEditableEndProperties().GetChanges(kKindParams).GetAt(0)->SetDirty();

    Block block(16);
    block.record.variations = &variations;
    filter.m_log.clear();
    // No input has come before this block, so there is no tail to play out and the block is
    // skipped.
    EXPECT_FALSE(filter.ProcessSilentInput(block.record));
    // The start values come before the skip and the end values after it, which leaves the filter
    // at 0.75, as if it had run the block.
    EXPECT_EQ(filter.m_log, (std::vector<std::string>{"params 0.25", "skip 16", "params 0.75"}));
    EXPECT_TRUE(block.outStreams[0].IsSilent());
    EXPECT_EQ(block.out[1], std::vector<float>(16, 0.0f));
    // Skipped samples count as silent time too.
    EXPECT_EQ(filter.GetSilentSamples(), 16);
}

TEST(BaseFilter, SilentPathWithoutOutputsChangesNothingButTheState)
{
    CRecordingFilter filter;
    filter.Prepare(48000, MakeSetup(-1, -1));
    // With no streams attached there is nothing to write, so the 32 samples are not counted and no
    // hook runs; only the silent-input state changes.
    CProcessBlock block;
    block.sampleCount = 32;
    filter.m_log.clear();
    EXPECT_FALSE(filter.ProcessSilentInput(block));
    EXPECT_TRUE(filter.m_log.empty());
    EXPECT_EQ(filter.GetSilentSamples(), 0);
    EXPECT_TRUE(filter.IsInSilentInput());
}

TEST(BaseFilter, SetInputValuesCallsTheHookOnlyForChangedParameters)
{
    CRecordingFilter filter;
    CFilterProperties values;
    values.SetDefaults(filter);
    values.ClearChanges();
    // A changed curve alone must not reach the parameter hook.
    values.GetChanges(kKindCurves).GetAt(0)->SetDirty();
    filter.SetInputValues(values);
    EXPECT_TRUE(filter.m_log.empty());
    values.GetChanges(kKindParams).GetAt(1)->SetDirty();
    filter.SetInputValues(values);
    // The second parameter was flagged, but the log shows the value of the first, which is still
    // at its default.
    EXPECT_EQ(filter.m_log, (std::vector<std::string>{"params 0.5"}));
}

TEST(BaseFilter, EmptyOutputsAreSharedAndEmpty)
{
    CRecordingFilter a;
    CRecordingFilter b;
    EXPECT_EQ(a.GetOutputParamsValues().GetCount(), 0);
    // Both filters hand out the same empty object. The private accessor leads to a different one,
    // so filling private outputs cannot show through the shared object.
    EXPECT_EQ(&a.GetOutputParamsValues(), &b.GetOutputParamsValues());
    EXPECT_NE(static_cast<const void*>(&a.GetOutputParamsValues()),
              static_cast<const void*>(&a.GetPrivateOutputParamsValues()));
    EXPECT_EQ(a.GetOutputCurvesValues().GetCount(), 0);
    EXPECT_EQ(a.GetOutputStringsChanges().GetCount(), 0);
    EXPECT_EQ(a.GetOutputCustomPropertiesValues().GetCount(), 0);
}

TEST(BaseFilter, CurrentConfigurationFallsBackToTheMain)
{
    CRecordingFilter filter;
    // The filter has two alternatives, 0 and 1, so 2 is the first index past them. The process
    // info is itself the main configuration, hence the cast to its base for comparing addresses.
    for (int index : {-1, 2, 7}) {
        filter.Prepare(48000, MakeSetup(-1, -1, index));
        EXPECT_EQ(filter.GetCurrentIOConfiguration(), static_cast<const IIOConfiguration*>(filter.GetProcessInfo()));
    }
    filter.Prepare(48000, MakeSetup(-1, -1, 1));
    EXPECT_EQ(filter.GetCurrentIOConfiguration(), filter.GetProcessInfo()->GetIOConfigurations().GetAt(1));
}

TEST(BaseFilter, CloneCopiesDescriptions)
{
    CRecordingFilter filter;
    // The caller owns the clone.
    std::unique_ptr<IFilter> clone(filter.Clone());
    ASSERT_EQ(clone->GetInputParamsInfo().GetCount(), 2);
    EXPECT_STREQ(clone->GetInputParamsInfo().GetAt(1)->GetName(), "Other");
    // The descriptions are separate objects, not pointers into the original filter.
    EXPECT_NE(clone->GetInputParamsInfo().GetAt(0), filter.GetInputParamsInfo().GetAt(0));
}

TEST(BaseFilter, ProcessingAllocatesNothing)
{
    CRecordingFilter filter;
    filter.SetTail(-1);
    filter.Prepare(48000, MakeSetup(-1, -1));
    CFilterPropertiesVariations variations;
    variations.ResetFromFilter(filter, 2);
    Block block(64);
    block.record.variations = &variations;
    filter.m_log.clear();

    // The guard starts only after preparation, when everything that may allocate has been set up.
    Orlo::Test::CAllocationGuard guard;
    filter.Process(block.record);
    filter.ProcessSilentInput(block.record);
    // Dropping the tail to 0 sends the next silent block down the skipping path, so the guard
    // covers normal, silent and skipped blocks.
    filter.SetTail(0);
    filter.ProcessSilentInput(block.record);
    EXPECT_EQ(guard.GetAllocations(), 0);
    EXPECT_EQ(guard.GetFrees(), 0);
    // The log grows inside the guard, so its entries must also fit in memory it already has.
    EXPECT_EQ(filter.m_log.size(), 6u);
}
