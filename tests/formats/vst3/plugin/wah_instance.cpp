/*
 * Builds a plug-in instance in process and drives it through the interfaces a host would use. The
 * constructor creates and initializes the component and takes its processor and controller from
 * it; Prepare then sets up and starts processing, and Process hands over one block at a time. The
 * destructor undoes these steps in reverse. The free functions choose the counter behind the
 * shared loop's timers, which is process-wide state, and make a test signal.
 */
#include "tests/formats/vst3/plugin/wah_instance.h"

#include <atomic>
#include <cmath>

#include "formats/vst3/string128.h"
#include "products/wah/vst3/wah_instance.h"
#include "system/performance_counter.h"

namespace OrloExt::VST3Plugin::Testing {

using namespace Orlo;
using namespace Orlo::VST3;

namespace {

// Never moves: the shared thread's timers never come due.
class CStillCounter final : public System::IPerformanceCounter
{
public:
    int64_t GetTicks() const override { return 1000000; }
    int64_t GetFrequency() const override { return 1000000; }
};

const CStillCounter s_stillCounter;

// The function-local static makes this run once per process, so a counter chosen later by
// UseSharedLoopCounter is not overwritten when another instance is constructed.
void FreezeSharedTimers()
{
    static const bool frozen = [] {
        Audio::Plugin::CAudioPluginInternalsBase::SetSharedLoopCounter(&s_stillCounter);
        return true;
    }();
    (void)frozen;
}

} // namespace

CWahInstance::CWahInstance(FUnknown* context)
{
    FreezeSharedTimers();
    m_component = TPtr<IComponent>::Adopt(static_cast<IComponent*>(CreatePlugInstance(nullptr)));
    // A plain pointer beside the owning one: m_component keeps the object alive.
    m_plug = static_cast<CVST3Plug*>(m_component.Get());
    m_component->initialize(context);
    m_processor = TPtr<IAudioProcessor>::Query(m_component.Get());
    m_controller = TPtr<IEditController>::Query(m_component.Get());
    m_handler = MakeObject<CRecordingComponentHandler>();
    m_controller->setComponentHandler(m_handler.Get());
}

CWahInstance::~CWahInstance()
{
    // Stops in the reverse order of Prepare; an instance that was never prepared goes straight to
    // terminate.
    if (m_prepared) {
        m_processor->setProcessing(false);
        m_component->setActive(false);
    }
    m_controller->terminate();
    m_component->terminate();
}

ParamID CWahInstance::FindParameter(const char* title)
{
    const int32 count = m_controller->getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        m_controller->getParameterInfo(i, info);
        if (ToUTF8(info.title) == title)
            return info.id;
    }
    // ParamID is unsigned, so -1 becomes its largest value; callers compare with ParamID(-1).
    return ParamID(-1);
}

void CWahInstance::Prepare(double sampleRate, int32 maxBlock)
{
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement outStereo = SpeakerArr::kStereo;
    // Bus arrangements and set-up must be settled while the component is inactive, so both come
    // before setActive.
    m_processor->setBusArrangements(&stereo, 1, &outStereo, 1);
    VST3::ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
    m_processor->setupProcessing(setup);
    m_component->setActive(true);
    m_processor->setProcessing(true);
    m_prepared = true;
    for (int c = 0; c < kChannels; ++c) {
        // Room for two blocks: with maxBlock 512 each channel holds 1024 samples, the most Process
        // may be asked for. The pointers are taken after assign because it may move the storage.
        m_input[c].assign(std::size_t(maxBlock) * 2, 0.0f);
        output[c].assign(std::size_t(maxBlock) * 2, 0.0f);
        m_inputPointers[c] = m_input[c].data();
        m_outputPointers[c] = output[c].data();
    }
}

tresult CWahInstance::Process(int samples, const std::vector<float>* input, IParameterChanges* changes,
                              IEventList* events, ProcessContext* context)
{
    bool silent = true;
    for (int c = 0; c < kChannels; ++c) {
        for (int i = 0; i < samples && std::size_t(i) < m_input[c].size(); ++i) {
            // Both channels get the same signal. An input of 300 samples in a block of 512 leaves
            // samples 300 to 511 at zero.
            m_input[c][std::size_t(i)] = input && std::size_t(i) < input->size() ? (*input)[std::size_t(i)] : 0.0f;
            silent = silent && m_input[c][std::size_t(i)] == 0.0f;
        }
    }
    AudioBusBuffers inputBus{};
    inputBus.numChannels = kChannels;
    // One bit per channel: 3 marks both the left and the right as silent.
    inputBus.silenceFlags = silent ? 3 : 0;
    inputBus.channelBuffers32 = m_inputPointers;
    // Starts from a fresh bus so that silence flags from the last block cannot be taken for this
    // one's.
    outputBus = AudioBusBuffers{};
    outputBus.numChannels = kChannels;
    outputBus.channelBuffers32 = m_outputPointers;
    outputEvents.Clear();
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;
    data.inputEvents = events;
    data.outputEvents = &outputEvents;
    data.processContext = context;
    return m_processor->process(data);
}

void UseSharedLoopCounter(const System::IPerformanceCounter* counter)
{
    // Uses up the one-time freeze first; otherwise the next CWahInstance would put the still
    // counter back over the one set here.
    FreezeSharedTimers();
    Audio::Plugin::CAudioPluginInternalsBase::SetSharedLoopCounter(counter ? counter : &s_stillCounter);
}

// Starts at phase zero: 1000 Hz at 48000 gives 48 samples a period, with the peak at sample 12.
std::vector<float> MakeSine(int samples, double hz, double sampleRate, float amplitude)
{
    std::vector<float> signal(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i)
        signal[std::size_t(i)] = amplitude * float(std::sin(2.0 * M_PI * hz * i / sampleRate));
    return signal;
}

} // namespace OrloExt::VST3Plugin::Testing
