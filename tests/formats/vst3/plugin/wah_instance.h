#pragma once

#include <vector>

#include "formats/vst3/host_objects.h"
#include "formats/vst3/plugin/component.h"
#include "formats/vst3/process_buffers.h"
#include "system/performance_counter.h"

namespace OrloExt::VST3Plugin::Testing {

// A wah instance made in process as the module's factory makes it, driven as a host drives it.
// The shared message-loop thread's timers stand still in this program: tests run the component's
// 20 ms tick by hand (OnThreadUpdate) and the main thread's calls with PumpMainThread.
class CWahInstance
{
public:
    static constexpr int kChannels = 2;

    // context: what initialize receives (a host application, perhaps offering a run loop).
    explicit CWahInstance(Orlo::VST3::FUnknown* context = nullptr);
    ~CWahInstance();

    CVST3Plug& Plug() { return *m_plug; }
    Orlo::VST3::IComponent& Component() { return *m_component.Get(); }
    Orlo::VST3::IAudioProcessor& Processor() { return *m_processor.Get(); }
    Orlo::VST3::IEditController& Controller() { return *m_controller.Get(); }
    Orlo::VST3::CRecordingComponentHandler& Handler() { return *m_handler.Get(); }
    // The parameter titled title; -1 when none.
    Orlo::VST3::ParamID FindParameter(const char* title);

    // Stereo buses, set-up, activation and processing on.
    void Prepare(double sampleRate = 48000.0, Orlo::VST3::int32 maxBlock = 512);
    // One block of the stereo input (zeros when empty) into output; the changes, events and
    // context given are handed over as they are.
    Orlo::VST3::tresult Process(int samples, const std::vector<float>* input = nullptr,
                                Orlo::VST3::IParameterChanges* changes = nullptr,
                                Orlo::VST3::IEventList* events = nullptr,
                                Orlo::VST3::ProcessContext* context = nullptr);
    std::vector<float> output[kChannels];
    Orlo::VST3::AudioBusBuffers outputBus{};
    Orlo::VST3::CEventList outputEvents{64};

private:
    CVST3Plug* m_plug = nullptr;
    Orlo::VST3::TPtr<Orlo::VST3::IComponent> m_component;
    Orlo::VST3::TPtr<Orlo::VST3::IAudioProcessor> m_processor;
    Orlo::VST3::TPtr<Orlo::VST3::IEditController> m_controller;
    Orlo::VST3::TPtr<Orlo::VST3::CRecordingComponentHandler> m_handler;
    bool m_prepared = false;
    std::vector<float> m_input[kChannels];
    float* m_inputPointers[kChannels] = {};
    float* m_outputPointers[kChannels] = {};
};

// The counter of the shared message-loop thread made next (null: one that never moves, the
// default of this program). Takes effect once no instance holds the thread.
void UseSharedLoopCounter(const Orlo::System::IPerformanceCounter* counter);

// A stereo test signal: a sine of frequency hz in both channels.
std::vector<float> MakeSine(int samples, double hz, double sampleRate = 48000.0, float amplitude = 0.5f);

} // namespace OrloExt::VST3Plugin::Testing
