/*
 * Measures what CAudioPluginInternals adds around each audio block, using a stereo wah plug-in but
 * passing no audio buffers. A CWahInstance connects a set of parameter objects to the internals
 * and prepares them at 48000 Hz. Each pass then calls BeginBlock, TakePendingChanges,
 * FinishBlockChanges if there is a record, PostBlock and EndBlock, in that order. The cases differ
 * in what changes: nothing, one parameter or one MIDI control.
 */
#include <memory>

#include <benchmark/benchmark.h>

#include "audio/midi/midi_messages.h"
#include "audio/plugin/plugin_internals.h"
#include "datamodel/proxies/mt_capture_objects.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/product_info.h"

using namespace Orlo::Audio;
using namespace Orlo::Audio::Plugin;

namespace {

// Builds one capture parameter per info, in the same order, so an index means the same parameter
// here and in the list it was built from.
class CParams final : public CInputParamObjects
{
public:
    explicit CParams(const Orlo::Containers::IConstVector<Orlo::DataModel::Objects::IConstParamInfo>& infos)
    {
        for (int i = 0; i < infos.GetCount(); ++i) {
            m_params.push_back(std::make_unique<Orlo::DataModel::Objects::CMTCaptureParam>());
            // The description goes in before the value, so the default is set on a parameter that
            // already has its own info.
            m_params.back()->GetEditableInfo().CopyFrom(*infos.GetAt(i));
            m_params.back()->SetValue(infos.GetAt(i)->GetDefault());
        }
    }
    int GetCount() const override { return int(m_params.size()); }
    const Orlo::DataModel::Objects::ICaptureParam* GetAt(int i) const override
    {
        // No range check: i must lie in 0 to GetCount() - 1, and a negative one would wrap to a
        // huge index.
        return m_params[std::size_t(i)].get();
    }
    Orlo::DataModel::Objects::ICaptureParam* GetAt(int i) override { return m_params[std::size_t(i)].get(); }

private:
    std::vector<std::unique_ptr<Orlo::DataModel::Objects::CMTCaptureParam>> m_params;
};

struct CWahInstance
{
    explicit CWahInstance(int blockSize)
    {
        CAudioPluginDescription description;
        description.filter = new DSP::Filters::CStereoPellowWah;
        description.productInfo = &GetProductInfo();
        description.packageInfo = &GetPackageInfo();
        internals = std::make_unique<CAudioPluginInternals>(description, "VST3");
        inputs = std::make_unique<CParams>(internals->GetInputParamsInfo());
        internals->ConnectParamObjects(inputs.get(), nullptr);
        ProcessSetup setup;
        setup.loadInitialState = false;
        setup.maxBlockSize = blockSize;
        internals->Prepare(48000.0, setup);
    }

    // inputs is declared last and so destroyed first; disconnecting here keeps internals from
    // holding a pointer to dead parameters during its own destruction.
    ~CWahInstance() { internals->ConnectParamObjects(nullptr, nullptr); }

    std::unique_ptr<CAudioPluginInternals> internals;
    std::unique_ptr<CParams> inputs;
};

// The framing around one block: lock, change collection, countdowns, unlock. The baseline
// collects nothing new; the moving case changes one parameter every block (a ramp).
void RunFraming(benchmark::State& state, bool moving)
{
    const int blockSize = int(state.range(0));
    CWahInstance wah(blockSize);
    auto& internals = *wah.internals;
    double value = 0.0;
    for (auto _ : state) {
        if (moving) {
            // Climbs by 0.01 and drops to 0 once past 0.5, so the value differs from the previous
            // block's every time.
            value = value > 0.5 ? 0.0 : value + 0.01;
            wah.inputs->GetAt(1)->SetValue(value);
        }
        internals.BeginBlock();
        const auto* record = internals.TakePendingChanges(blockSize, nullptr);
        benchmark::DoNotOptimize(record);
        if (record)
            internals.FinishBlockChanges();
        internals.PostBlock(blockSize);
        internals.EndBlock(blockSize);
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}

void BM_FramingStill(benchmark::State& state)
{
    RunFraming(state, false);
}

void BM_FramingOneParamMoving(benchmark::State& state)
{
    RunFraming(state, true);
}

// One mapped control change per block, handed to the parameter in a gesture.
void BM_FramingWithControlChange(benchmark::State& state)
{
    const int blockSize = int(state.range(0));
    CWahInstance wah(blockSize);
    auto& internals = *wah.internals;
    internals.GetMIDIController().GetInputSettings().GetAt(1)->SetMIDIEnabled(true);
    // Must equal the Data1 of the event below, or the event would not match this mapping.
    internals.GetMIDIController().GetInputSettings().GetAt(1)->SetNumber(7);
    MIDI::CMIDIEvent cc;
    MIDI::SetMessageType(cc, MIDI::kControlChange);
    MIDI::SetChannel(cc, 1);
    MIDI::SetData1(cc, 7);
    int value = 0;
    for (auto _ : state) {
        // Runs 1, 2, up to 127, then 0: the mask keeps the value within MIDI's seven data bits,
        // and no two neighbouring blocks send the same one.
        MIDI::SetData2(cc, value = (value + 1) & 0x7F);
        internals.BeginBlock();
        CMIDICCMessageRecord last;
        internals.HandleMIDIEvent(cc, last);
        const auto* record = internals.TakePendingChanges(blockSize, nullptr);
        if (record)
            internals.FinishBlockChanges();
        internals.PostBlock(blockSize);
        internals.EndBlock(blockSize);
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
}

} // namespace

BENCHMARK(BM_FramingStill)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_FramingOneParamMoving)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_FramingWithControlChange)->Arg(64)->Arg(256)->Arg(1024);
