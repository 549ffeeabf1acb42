// The built "Pellow Wah" bundle driven through a host's whole sequence, as Linux hosts (Ardour
// among them) drive it: two instances at once, set-up at several rates and block sizes,
// processing on two alternating audio threads with transport stops while the main thread saves
// and loads states, reads and sets values, picks factory presets and opens the editor; then the
// teardown in both orders, the module's exit and unload, and all of it again in the same process.
// Runs under the sanitizers; the editor part needs an X server (xvfb-run) and is left out
// without one.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/host_objects.h"
#include "formats/vst3/memory_stream.h"
#include "formats/vst3/process_buffers.h"
#include "formats/vst3/string128.h"
#include "formats/vst3/view_interfaces.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using namespace Orlo;
using namespace Orlo::VST3;
using Orlo::Audio::VST3Host::CHostPlugFrame;
using Orlo::Audio::VST3Host::CHostRunLoop;
using Orlo::Audio::VST3Host::ClassDescription;
using Orlo::Audio::VST3Host::CPluginModule;

const std::string kBundle = ORLO_WAH_VST3_BUNDLE;

constexpr int kChannels = 2;
constexpr int kRounds = 3;
// Blocks each instance processes at least, and how often the transport stops.
constexpr int kMinBlocks = 96;
constexpr int kStopEvery = 24;
// A "Factory Preset" change rides in every this many blocks.
constexpr int kPresetEvery = 20;

// One connection for the whole program, opened before the first module (the window layer's own
// connections come and go with it).
Display* HostDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

struct CSetup
{
    double rate;
    int32 maxBlock;
};

// The set-ups a session goes through before it plays at the last one.
constexpr CSetup kSetups[] = {{44100.0, 64}, {96000.0, 1024}, {48000.0, 256}};

// One plug-in instance as the host holds it, with the buffers its audio threads use. Blocks pass
// between the two audio threads through nextBlock (release, then acquire), never at once.
struct CHostInstance
{
    TPtr<IComponent> component;
    TPtr<IAudioProcessor> processor;
    TPtr<IEditController> controller;
    TPtr<CRecordingComponentHandler> handler = MakeObject<CRecordingComponentHandler>();
    ParamID position = 0;
    ParamID depth = 0;
    ParamID factoryPreset = 0;
    int presetCount = 0;

    std::vector<float> input[kChannels];
    std::vector<float> output[kChannels];
    float* inputs[kChannels] = {};
    float* outputs[kChannels] = {};
    CParameterChanges changes{4, 4};
    CEventList outputEvents{64};
    CProcessContextBuilder transport{48000.0};
    int32 blockSize = 256;

    std::atomic<int> nextBlock{0};
    std::atomic<int> failures{0};
};

// What the main thread tells the audio threads.
struct CPlayState
{
    std::atomic<bool> mainDone{false};
    // The window layer's dispatch runs until its queue is empty, and blocks rendered faster than
    // real time (as here, under the sanitizers) keep the editor's repaints coming faster than it
    // paints them: the audio threads hold back while the host's loop turns with the editor open.
    std::atomic<bool> editorTurn{false};
};

ParamID FindTitled(IEditController& controller, const char* title)
{
    const int32 count = controller.getParameterCount();
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (controller.getParameterInfo(i, info) == kResultOk && ToUTF8(info.title) == title)
            return info.id;
    }
    ADD_FAILURE() << "no parameter titled " << title;
    return 0;
}

// A 32-bit block of one stereo bus in and one out.
ProcessData StereoBlock(AudioBusBuffers& in, float** inputs, AudioBusBuffers& out, float** outputs, int32 samples,
                        IParameterChanges* changes)
{
    in = {};
    in.numChannels = kChannels;
    in.channelBuffers32 = inputs;
    out = {};
    out.numChannels = kChannels;
    out.channelBuffers32 = outputs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = samples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = changes;
    return data;
}

// What a host does once per instance before it plays: create, initialize, the controller and
// its handler, every parameter's description, the state into the controller, buses and the
// set-ups.
void Open(CPluginModule& module, IHostApplication* context, CHostInstance& instance)
{
    const ClassDescription& effect = module.GetClasses().at(0);
    void* object = nullptr;
    ASSERT_EQ(module.GetFactory()->createInstance(effect.cid.bytes, IComponent::iid.bytes, &object),
              kResultOk);
    instance.component = TPtr<IComponent>::Adopt(static_cast<IComponent*>(object));
    ASSERT_EQ(instance.component->initialize(context), kResultOk);
    instance.processor = TPtr<IAudioProcessor>::Query(instance.component.Get());
    instance.controller = TPtr<IEditController>::Query(instance.component.Get());
    ASSERT_TRUE(instance.processor && instance.controller);
    IEditController& controller = *instance.controller.Get();
    ASSERT_EQ(controller.setComponentHandler(instance.handler.Get()), kResultOk);

    const int32 count = controller.getParameterCount();
    ASSERT_GT(count, 0);
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller.getParameterInfo(i, info), kResultOk);
        const double value = controller.getParamNormalized(info.id);
        ASSERT_TRUE(value >= 0.0 && value <= 1.0) << i;
        String128 text{};
        (void)controller.getParamStringByValue(info.id, value, text);
    }
    instance.position = FindTitled(controller, "Position");
    instance.depth = FindTitled(controller, "Depth");
    instance.factoryPreset = FindTitled(controller, "Factory Preset");
    ParameterInfo presetInfo{};
    ASSERT_EQ(controller.getParameterInfo(int32(instance.factoryPreset), presetInfo), kResultOk);
    instance.presetCount = presetInfo.stepCount + 1;

    auto state = MakeObject<CMemoryStream>();
    ASSERT_EQ(instance.component->getState(state.Get()), kResultOk);
    state->Rewind();
    (void)controller.setComponentState(state.Get());

    for (MediaType type : {kAudio, kEvent})
        for (BusDirection dir : {kInput, kOutput})
            for (int32 bus = 0; bus < instance.component->getBusCount(type, dir); ++bus)
                EXPECT_EQ(instance.component->activateBus(type, dir, bus, true), kResultOk);
    SpeakerArrangement in = SpeakerArr::kStereo;
    SpeakerArrangement out = SpeakerArr::kStereo;
    EXPECT_EQ(instance.processor->setBusArrangements(&in, 1, &out, 1), kResultOk);

    for (const CSetup& setup : kSetups) {
        VST3::ProcessSetup processSetup{kRealtime, kSample32, setup.maxBlock, setup.rate};
        ASSERT_EQ(instance.processor->setupProcessing(processSetup), kResultOk);
        ASSERT_EQ(instance.component->setActive(true), kResultOk);
        ASSERT_EQ(instance.processor->setProcessing(true), kResultOk);
        instance.blockSize = setup.maxBlock;
        if (&setup != &std::end(kSetups)[-1]) {
            instance.processor->setProcessing(false);
            instance.component->setActive(false);
        }
    }
    for (int c = 0; c < kChannels; ++c) {
        instance.input[c].assign(std::size_t(instance.blockSize), 0.0f);
        instance.output[c].assign(std::size_t(instance.blockSize), 0.0f);
        instance.inputs[c] = instance.input[c].data();
        instance.outputs[c] = instance.output[c].data();
    }
}

// One block on an audio thread: a moving pedal, now and then a factory preset, a sine in, and
// the transport stop a host makes from its audio thread (as Ardour does).
void ProcessBlock(CHostInstance& instance, int block)
{
    const int32 samples = instance.blockSize;
    instance.changes.Clear();
    int32 index = 0;
    if (IParamValueQueue* queue = instance.changes.addParameterData(instance.position, index)) {
        queue->addPoint(0, 0.5 + 0.5 * std::sin(block * 0.3), index);
        queue->addPoint(samples / 2, 0.5 + 0.5 * std::sin(block * 0.3 + 0.15), index);
    }
    if (block % kPresetEvery == kPresetEvery / 2 && instance.presetCount > 1) {
        if (IParamValueQueue* queue = instance.changes.addParameterData(instance.factoryPreset, index))
            queue->addPoint(
                0, double(block / kPresetEvery % instance.presetCount) / (instance.presetCount - 1), index);
    }
    for (int c = 0; c < kChannels; ++c)
        for (int32 i = 0; i < samples; ++i)
            instance.input[c][std::size_t(i)] = 0.25f * float(std::sin(0.05 * double(block * samples + i)));

    AudioBusBuffers in;
    AudioBusBuffers out;
    ProcessData data = StereoBlock(in, instance.inputs, out, instance.outputs, samples, &instance.changes);
    instance.outputEvents.Clear();
    data.outputEvents = &instance.outputEvents;
    instance.transport.SetPlaying(true);
    data.processContext = &instance.transport.Get();
    if (instance.processor->process(data) != kResultOk)
        instance.failures.fetch_add(1);
    instance.transport.Advance(samples);
    for (int c = 0; c < kChannels; ++c)
        if (!std::all_of(instance.output[c].begin(), instance.output[c].end(),
                         [](float x) { return std::isfinite(x) && std::fabs(x) < 100.0f; }))
            instance.failures.fetch_add(1);

    if ((block + 1) % kStopEvery == 0) {
        const bool stopped = instance.processor->setProcessing(false) == kResultOk &&
                             instance.component->setActive(false) == kResultOk &&
                             instance.component->setActive(true) == kResultOk &&
                             instance.processor->setProcessing(true) == kResultOk;
        if (!stopped)
            instance.failures.fetch_add(1);
    }
}

// Audio thread number thread of two: block k of instance i is its block when (k + i) % 2 ==
// thread, so each instance alternates between the threads and both threads are busy at once.
void AudioThread(CHostInstance* instances, int thread, const CPlayState& play)
{
    for (;;) {
        if (play.editorTurn.load()) {
            std::this_thread::yield();
            continue;
        }
        bool idle = true;
        bool finished = true;
        for (int i = 0; i < 2; ++i) {
            CHostInstance& instance = instances[i];
            const int block = instance.nextBlock.load(std::memory_order_acquire);
            if (block < kMinBlocks || !play.mainDone.load())
                finished = false;
            else
                continue;
            if ((block + i) % 2 != thread)
                continue;
            ProcessBlock(instance, block);
            instance.nextBlock.store(block + 1, std::memory_order_release);
            idle = false;
        }
        if (finished)
            return;
        if (idle)
            std::this_thread::yield();
    }
}

// The editor of an instance in a host window of its own: frame, size, attach, a few turns of the
// host's loop, then closed as hosts close it.
void OpenAndCloseEditor(CHostInstance& instance, CHostRunLoop& runLoop, CPlayState& play)
{
    Display* display = HostDisplay();
    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 600, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    {
        auto view = TPtr<IPlugView>::Adopt(instance.controller->createView("editor"));
        ASSERT_TRUE(view);
        auto frame = MakeObject<CHostPlugFrame>(&runLoop);
        EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(view->setFrame(frame.Get()), kResultOk);
        ViewRect size{};
        EXPECT_EQ(view->getSize(&size), kResultOk);
        EXPECT_GT(size.right - size.left, 0);
        EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(host)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        play.editorTurn.store(true);
        for (int i = 0; i < 5; ++i)
            runLoop.RunOnce(5);
        play.editorTurn.store(false);
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    }
    XDestroyWindow(display, host);
    XSync(display, False);
    EXPECT_EQ(runLoop.GetEventHandlerCount(), 0u);
    EXPECT_EQ(runLoop.GetTimerCount(), 0u);
}

// The main thread while both instances play: states from one instance into the other, values
// read and set, a factory preset picked, the editor opened and closed.
void MainThreadWhilePlaying(CHostInstance* instances, bool withEditor, CPlayState& play)
{
    auto runLoop = MakeObject<CHostRunLoop>();
    for (int turn = 0; turn < 12; ++turn) {
        CHostInstance& from = instances[turn % 2];
        CHostInstance& to = instances[1 - turn % 2];
        auto state = MakeObject<CMemoryStream>();
        EXPECT_EQ(from.component->getState(state.Get()), kResultOk);
        state->Rewind();
        EXPECT_EQ(to.component->setState(state.Get()), kResultOk);
        state->Rewind();
        (void)to.controller->setComponentState(state.Get());

        const double depth = from.controller->getParamNormalized(from.depth);
        EXPECT_TRUE(depth >= 0.0 && depth <= 1.0);
        EXPECT_EQ(from.controller->setParamNormalized(from.depth, 1.0 - depth), kResultOk);
        EXPECT_EQ(to.controller->setParamNormalized(to.position, turn / 12.0), kResultOk);
        if (turn % 4 == 1 && from.presetCount > 1) {
            EXPECT_EQ(from.controller->setParamNormalized(from.factoryPreset, 1.0), kResultOk);
        }
        if (withEditor && turn == 3)
            OpenAndCloseEditor(from, *runLoop.Get(), play);
        runLoop->RunOnce(2);
    }
}

// Every call a plug-in makes on a host's component handler comes on the host's main thread.
void ExpectHandlerCallsOnThread(const CRecordingComponentHandler& handler, std::thread::id main)
{
    for (const CRecordingComponentHandler::Call& call : handler.GetCalls())
        EXPECT_EQ(call.thread, main) << "handler call of kind " << int(call.kind) << " for " << call.id;
}

void RunRound(bool withEditor)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    ASSERT_FALSE(module.GetClasses().empty());
    // A host context that offers no run loop.
    auto context = MakeObject<CHostApplication>("host sequence");
    CHostInstance instances[2];
    for (CHostInstance& instance : instances) {
        Open(module, static_cast<IHostApplication*>(context.Get()), instance);
        if (testing::Test::HasFatalFailure())
            return;
    }

    CPlayState play;
    std::thread audio0(AudioThread, instances, 0, std::cref(play));
    std::thread audio1(AudioThread, instances, 1, std::cref(play));
    MainThreadWhilePlaying(instances, withEditor, play);
    play.mainDone.store(true);
    audio0.join();
    audio1.join();
    for (CHostInstance& instance : instances) {
        EXPECT_EQ(instance.failures.load(), 0);
        ExpectHandlerCallsOnThread(*instance.handler.Get(), std::this_thread::get_id());
    }

    for (CHostInstance& instance : instances) {
        EXPECT_EQ(instance.processor->setProcessing(false), kResultOk);
        EXPECT_EQ(instance.component->setActive(false), kResultOk);
        EXPECT_EQ(instance.controller->setComponentHandler(nullptr), kResultOk);
    }
    // The controller first, as most hosts close...
    CHostInstance& first = instances[0];
    EXPECT_EQ(first.controller->terminate(), kResultOk);
    first.controller.Reset();
    EXPECT_EQ(first.component->terminate(), kResultOk);
    first.processor.Reset();
    first.component.Reset();
    // ... and the component first, as others do.
    CHostInstance& second = instances[1];
    EXPECT_EQ(second.component->terminate(), kResultOk);
    second.processor.Reset();
    second.component.Reset();
    EXPECT_EQ(second.controller->terminate(), kResultOk);
    second.controller.Reset();
    // The factory's release, ModuleExit and the unload.
    module.Unload();
}

TEST(HostSequence, TwoInstancesPlayThroughEveryStageAndTheModuleLoadsAgainInTheSameProcess)
{
    const bool withEditor = HostDisplay() != nullptr;
    if (!withEditor)
        std::printf("no X server: the editor is left out (run under xvfb-run)\n");
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        RunRound(withEditor);
        if (HasFatalFailure())
            return;
    }
}

// Ardour 7's VST 3 host as it keeps a plug-in's values: a float per parameter, read from the
// plug-in when the instance is made; a value it sets goes to the plug-in as a point at offset 0 of
// the next block (a later point at the same offset replaces it) and into its float. A session keeps
// each input's value as a plain float, and the state (getState). Loading one, it sets those values
// first, then setState and setComponentState; when that succeeds (else when setComponentState of
// a fresh getState does) it reads every value back, and so it does at kParamValuesChanged: a value
// that differs from its float goes to the plug-in as a point and, rounded to its float, through
// setParamNormalized. It also sets the program parameter it kept before the state
// (setParamNormalized). It holds a lock across a state load that its restartComponent takes again:
// a restart from inside the load would freeze it. A value it sets itself reaches the controller
// only later, with every other such value still waiting: picking a program from its preset list
// (the program parameter set and sent as a point) it sends them all at once, its own floats as
// they are; the state it saves the session with (getState) may come right after (a save) or only
// after later edits (headless Ardour offers no loop). An edit goes into its float, to the plug-in
// as a point, and back to the controller as that float.
class CArdourHost final : public TUnknownImpl<IComponentHandler>
{
public:
    TPtr<IComponent> component;
    TPtr<IAudioProcessor> processor;
    TPtr<IEditController> controller;
    CParameterChanges changes{64, 4};
    std::vector<float> shadow;
    // Values set by the host that the controller has not been given yet.
    std::vector<bool> unsent;
    bool loading = false;
    int restartsWhileLoading = 0;
    int edits = 0;
    int valuesRestarts = 0;

    void Create(CPluginModule& module, IHostApplication* context)
    {
        void* object = nullptr;
        ASSERT_EQ(module.GetFactory()->createInstance(module.GetClasses().at(0).cid.bytes, IComponent::iid.bytes,
                                                      &object),
                  kResultOk);
        component = TPtr<IComponent>::Adopt(static_cast<IComponent*>(object));
        ASSERT_EQ(component->initialize(context), kResultOk);
        processor = TPtr<IAudioProcessor>::Query(component.Get());
        controller = TPtr<IEditController>::Query(component.Get());
        ASSERT_TRUE(processor && controller);
        ASSERT_EQ(controller->setComponentHandler(this), kResultOk);
        // The inputs: the parameters before the outputs ("OUT:") and "Factory Preset".
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
            const std::string title = ToUTF8(info.title);
            if (title.rfind("OUT:", 0) == 0 || title == "Factory Preset")
                break;
            shadow.push_back(float(controller->getParamNormalized(info.id)));
        }
        unsent.assign(shadow.size(), false);
        ASSERT_GT(shadow.size(), 3u);
        auto state = MakeObject<CMemoryStream>();
        ASSERT_EQ(component->getState(state.Get()), kResultOk);
        state->Rewind();
        (void)controller->setComponentState(state.Get());
        for (BusDirection dir : {kInput, kOutput})
            EXPECT_EQ(component->activateBus(kAudio, dir, 0, true), kResultOk);
        SpeakerArrangement in = SpeakerArr::kStereo;
        SpeakerArrangement out = SpeakerArr::kStereo;
        EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultOk);
        VST3::ProcessSetup setup{kRealtime, kSample32, kReloadBlock, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        ASSERT_EQ(processor->setProcessing(true), kResultOk);
    }

    void Close()
    {
        EXPECT_EQ(processor->setProcessing(false), kResultOk);
        EXPECT_EQ(component->setActive(false), kResultOk);
        EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
        EXPECT_EQ(controller->terminate(), kResultOk);
        EXPECT_EQ(component->terminate(), kResultOk);
        controller.Reset();
        processor.Reset();
        component.Reset();
    }

    void SetPlain(ParamID id, float plain)
    {
        const float normalized = float(controller->plainParamToNormalized(id, plain));
        Send(id, normalized);
        shadow[id] = normalized;
        unsent[id] = true;
    }

    // A value set through Ardour's control (its automation control, the processor's switch of a
    // designated bypass): to the controller at once and to the plug-in as a point.
    void SetFromControl(ParamID id, ParamValue normalized)
    {
        shadow[id] = float(normalized);
        unsent[id] = false;
        ASSERT_EQ(controller->setParamNormalized(id, shadow[id]), kResultOk);
        Send(id, shadow[id]);
    }

    // Whether the state a save would keep now says the preset was changed since it was loaded.
    bool SavesPresetModified()
    {
        auto state = MakeObject<CMemoryStream>();
        EXPECT_EQ(component->getState(state.Get()), kResultOk);
        const std::string text(state->GetBytes().begin(), state->GetBytes().end());
        EXPECT_NE(text.find("changedSincePresetLoaded"), std::string::npos);
        return text.find("changedSincePresetLoaded=\"1\"") != std::string::npos;
    }

    // kept: the state taken right after, as Ardour takes it; none when null.
    void PickProgram(ParamID programId, ParamValue value, CMemoryStream* kept)
    {
        ASSERT_EQ(controller->setParamNormalized(programId, value), kResultOk);
        Send(programId, value);
        for (ParamID id = 0; id < ParamID(shadow.size()); ++id)
            if (unsent[id]) {
                controller->setParamNormalized(id, shadow[id]);
                unsent[id] = false;
            }
        if (kept) {
            ASSERT_EQ(component->getState(kept), kResultOk);
        }
    }

    // What the session keeps.
    std::vector<float> PlainValues()
    {
        std::vector<float> plain;
        for (ParamID id = 0; id < ParamID(shadow.size()); ++id)
            plain.push_back(float(controller->normalizedParamToPlain(id, shadow[id])));
        return plain;
    }

    // program: the program parameter's value the session kept, set before the state as Ardour
    // does (or, to try the other order, after it), with its id; none when programId is null.
    void LoadSession(const std::vector<float>& plain, CMemoryStream& state, const ParamID* programId = nullptr,
                     ParamValue program = 0.0, bool programAfterState = false)
    {
        loading = true;
        for (ParamID id = 0; id < ParamID(plain.size()); ++id)
            SetPlain(id, plain[id]);
        if (programId && !programAfterState) {
            ASSERT_EQ(controller->setParamNormalized(*programId, program), kResultOk);
        }
        state.Rewind();
        ASSERT_EQ(component->setState(&state), kResultOk);
        if (programId && programAfterState) {
            ASSERT_EQ(controller->setParamNormalized(*programId, program), kResultOk);
        }
        state.Rewind();
        bool synced = controller->setComponentState(&state) == kResultOk;
        if (!synced) {
            auto own = MakeObject<CMemoryStream>();
            if (component->getState(own.Get()) == kResultOk) {
                own->Rewind();
                synced = controller->setComponentState(own.Get()) == kResultOk;
            }
        }
        // The plug-in's timer may hand a waiting restart to the main thread's queue at any moment
        // of the load: here before the read-back.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (synced)
            ReadBack();
        loading = false;
    }

    // Blocks of a signal that depends only on the frame's position from the first.
    void Render(int blocks, std::vector<float>* rendered)
    {
        std::vector<float> input[kChannels];
        std::vector<float> output[kChannels];
        float* inputs[kChannels] = {};
        float* outputs[kChannels] = {};
        for (int c = 0; c < kChannels; ++c) {
            input[c].resize(kReloadBlock);
            output[c].resize(kReloadBlock);
            inputs[c] = input[c].data();
            outputs[c] = output[c].data();
        }
        for (int block = 0; block < blocks; ++block) {
            for (int c = 0; c < kChannels; ++c)
                for (int i = 0; i < kReloadBlock; ++i) {
                    const double t = double(block * kReloadBlock + i);
                    input[c][std::size_t(i)] =
                        float(0.3 * std::sin(t * (0.01 + 0.003 * c)) + 0.1 * std::sin(t * t * 1.0e-7));
                }
            AudioBusBuffers in;
            AudioBusBuffers out;
            ProcessData data = StereoBlock(in, inputs, out, outputs, kReloadBlock, &changes);
            ASSERT_EQ(processor->process(data), kResultOk);
            changes.Clear();
            if (rendered)
                for (int i = 0; i < kReloadBlock; ++i)
                    for (int c = 0; c < kChannels; ++c)
                        rendered->push_back(output[c][std::size_t(i)]);
        }
    }

    // What an export does first: the plug-ins stopped and started again.
    void Flush()
    {
        EXPECT_EQ(processor->setProcessing(false), kResultOk);
        EXPECT_EQ(component->setActive(false), kResultOk);
        EXPECT_EQ(component->setActive(true), kResultOk);
        EXPECT_EQ(processor->setProcessing(true), kResultOk);
    }

    // IComponentHandler
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        ++edits;
        if (id < shadow.size()) {
            shadow[id] = float(value);
            Send(id, shadow[id]);
            controller->setParamNormalized(id, shadow[id]);
        }
        return kResultOk;
    }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32 flags) override
    {
        if (loading) {
            ++restartsWhileLoading;
            return kResultOk;
        }
        if (flags & kParamValuesChanged) {
            ++valuesRestarts;
            ReadBack();
        }
        return kResultOk;
    }

    static constexpr int32 kReloadBlock = 256;

private:
    ~CArdourHost() override = default;

    void Send(ParamID id, ParamValue value)
    {
        int32 index = 0;
        if (IParamValueQueue* queue = changes.addParameterData(id, index))
            queue->addPoint(0, value, index);
    }

    void ReadBack()
    {
        for (ParamID id = 0; id < ParamID(shadow.size()); ++id) {
            const ParamValue value = controller->getParamNormalized(id);
            if (shadow[id] == value)
                continue;
            Send(id, value);
            shadow[id] = float(value);
            controller->setParamNormalized(id, shadow[id]);
            unsent[id] = false;
        }
    }
};

// An instance as the reload sessions start: "Position" 80, "Lo Peak" and "Hi Peak" 12, played a
// while.
void StartSession(CArdourHost& session, CPluginModule& module, IHostApplication* host, int blocks)
{
    session.Create(module, host);
    if (testing::Test::HasFatalFailure())
        return;
    const std::pair<const char*, float> settings[] = {{"Position", 80.0f}, {"Lo Peak", 12.0f}, {"Hi Peak", 12.0f}};
    for (const auto& [title, plain] : settings)
        session.SetPlain(FindTitled(*session.controller.Get(), title), plain);
    session.Render(blocks, nullptr);
}

// The built bundle loaded, and the host context an Ardour session gives its instances.
class ArdourSession : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(module.Load(kBundle, error)) << error;
    }
    void TearDown() override { module.Unload(); }

    IHostApplication* Host() { return static_cast<IHostApplication*>(context.Get()); }

    // An export of a loaded session, compared with the saved one's to the bit; then closed.
    static void ExpectExportAsSaved(CArdourHost& loaded, const std::vector<float>& expected)
    {
        loaded.Flush();
        std::vector<float> rendered;
        loaded.Render(kExport, &rendered);
        loaded.Close();
        ASSERT_EQ(rendered.size(), expected.size());
        std::size_t differing = 0;
        std::size_t first = rendered.size();
        for (std::size_t i = 0; i < rendered.size(); ++i)
            if (std::memcmp(&rendered[i], &expected[i], sizeof(float)) != 0) {
                ++differing;
                first = std::min(first, i);
            }
        EXPECT_EQ(differing, 0u) << "first at sample " << first << " of " << rendered.size();
    }

    // The normalised "Factory Preset" value that names the factory preset called name.
    static ParamValue ProgramNamed(IEditController& controller, const char* name)
    {
        String128 text{};
        CopyToString128(name, text);
        ParamValue value = -1.0;
        EXPECT_EQ(controller.getParamValueByString(FindTitled(controller, "Factory Preset"), text, value), kResultOk);
        return value;
    }

    static double PlainOf(IEditController& controller, ParamID id, ParamValue normalized)
    {
        return controller.normalizedParamToPlain(id, normalized);
    }

    // A second of blocks: the pedal's position is slope-limited.
    static constexpr int kSettle = 200;
    static constexpr int kExport = 400;
    CPluginModule module;
    TPtr<CHostApplication> context = MakeObject<CHostApplication>("session");
};

// A session saved and loaded again renders as it did when saved, to the bit: the values Ardour
// keeps as floats (defaults on logarithmic scales among them) must not replace the state's. A
// restart that waits when the state loads (a factory preset picked before) stays out of the load.
TEST_F(ArdourSession, ASessionReloadedAsArdourReloadsItRendersAsSaved)
{
    IHostApplication* host = Host();
    auto saved = MakeObject<CArdourHost>();
    StartSession(*saved.Get(), module, host, kSettle);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    saved->Flush();
    std::vector<float> expected;
    saved->Render(kExport, &expected);
    const std::vector<float> plain = saved->PlainValues();
    auto state = MakeObject<CMemoryStream>();
    ASSERT_EQ(saved->component->getState(state.Get()), kResultOk);
    saved->Close();

    for (int reload = 0; reload < 3; ++reload) {
        SCOPED_TRACE(testing::Message() << "reload " << reload);
        auto loaded = MakeObject<CArdourHost>();
        loaded->Create(module, host);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        if (reload > 0) {
            loaded->controller->setParamNormalized(FindTitled(*loaded->controller.Get(), "Factory Preset"), 1.0);
            loaded->Render(4, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        loaded->LoadSession(plain, *state.Get());
        EXPECT_EQ(loaded->restartsWhileLoading, 0);
        loaded->Render(kSettle / 2, nullptr);
        // The main thread's later turns: what the plug-in asked for after the load reaches the host.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)loaded->controller->getParamNormalized(0);
        loaded->Render(kSettle / 2, nullptr);
        ExpectExportAsSaved(*loaded.Get(), expected);
    }
}

// With no loop (Ardour offers one only through the editor's frame), a value set through Ardour's
// control after a factory preset picked from its list and before its next call that is not a value
// call (here the getState of a save) stays over the preset, as a block's point or through the
// controller: the state saved holds the preset with that value, and a session loaded from it reads
// so. The preset picked again after that value loads over it.
TEST_F(ArdourSession, AValueSetInArdourAfterAPickedPresetStaysOverThePreset)
{
    struct CCase
    {
        const char* how;
        bool asPoint;
        bool asCall;
        bool pickedAgain;
        double loPeak;
    };
    const CCase cases[] = {{"a block's point", true, false, false, 30.0},
                           {"setParamNormalized", false, true, false, 30.0},
                           {"both", true, true, false, 30.0},
                           {"both, then the preset picked again", true, true, true, 18.0}};
    for (const CCase& how : cases) {
        SCOPED_TRACE(how.how);
        auto saved = MakeObject<CArdourHost>();
        StartSession(*saved.Get(), module, Host(), 1);
        ASSERT_FALSE(HasFatalFailure());
        IEditController& controller = *saved->controller.Get();
        const ParamID program = FindTitled(controller, "Factory Preset");
        const ParamID loPeak = FindTitled(controller, "Lo Peak");
        const ParamID position = FindTitled(controller, "Position");
        const ParamValue halfPedal = ProgramNamed(controller, "Half Pedal");
        saved->PickProgram(program, halfPedal, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        saved->Render(1, nullptr);
        if (how.asPoint) {
            saved->SetPlain(loPeak, 30.0f);
            saved->Render(1, nullptr);
        }
        if (how.asCall)
            controller.setParamNormalized(loPeak, float(controller.plainParamToNormalized(loPeak, 30.0)));
        if (how.pickedAgain) {
            saved->PickProgram(program, halfPedal, nullptr);
            ASSERT_FALSE(HasFatalFailure());
            saved->Render(1, nullptr);
        }
        auto state = MakeObject<CMemoryStream>();
        ASSERT_EQ(saved->component->getState(state.Get()), kResultOk);
        EXPECT_EQ(saved->edits, 0);
        EXPECT_NEAR(PlainOf(controller, loPeak, controller.getParamNormalized(loPeak)), how.loPeak, 1e-3);
        EXPECT_NEAR(PlainOf(controller, position, controller.getParamNormalized(position)), 50.0, 1e-3);
        const std::vector<float> plain = saved->PlainValues();
        saved->Close();

        auto loaded = MakeObject<CArdourHost>();
        loaded->Create(module, Host());
        ASSERT_FALSE(HasFatalFailure());
        loaded->LoadSession(plain, *state.Get(), &program, halfPedal);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_NEAR(PlainOf(*loaded->controller.Get(), loPeak, loaded->shadow[loPeak]), how.loPeak, 1e-3);
        EXPECT_NEAR(PlainOf(*loaded->controller.Get(), position, loaded->shadow[position]), 50.0, 1e-3);
        loaded->Close();
    }
}

// With no loop (Ardour offers one only through the editor's frame), a factory preset picked from
// Ardour's list is heard at once: the plug-in holds the preset's values when Ardour's calls of the
// pick return, also after a session load (its program value, then the state, which it ends with)
// and when the preset is the one it reads, edited (by the user, or in the state). The values Ardour had set itself and sends right after (the ones
// from before the pick) stay out, a value the user sets after the pick applies, nothing goes back
// as an edit, and Ardour reads the values at its next call that is not a value call.
TEST_F(ArdourSession, AFactoryPresetPickedFromArdoursListWithNoLoopIsHeardAtOnce)
{
    struct CCase
    {
        const char* how;
        bool fromSession; // the instance opens a session saved with Half Pedal and Lo Peak 27
        bool pickedBefore;
        bool editedBefore; // Lo Peak set to 30 through Ardour's control, played, not yet sent back
        bool userAfter;    // Lo Peak set to 24 through Ardour's control after the pick
        double loPeak;
    };
    const CCase cases[] = {{"picked", false, false, false, false, 18.0},
                           {"edited, then picked", false, false, true, false, 18.0},
                           {"picked, edited, picked again", false, true, true, false, 18.0},
                           {"picked, then the user's value", false, false, false, true, 24.0},
                           {"a session's preset edited, then picked again", true, false, true, false, 18.0},
                           {"a session's edited preset picked again", true, false, false, false, 18.0}};
    for (const CCase& step : cases) {
        SCOPED_TRACE(step.how);
        auto session = MakeObject<CArdourHost>();
        StartSession(*session.Get(), module, Host(), 1);
        ASSERT_FALSE(HasFatalFailure());
        const ParamID program = FindTitled(*session->controller.Get(), "Factory Preset");
        const ParamID loPeak = FindTitled(*session->controller.Get(), "Lo Peak");
        const ParamID position = FindTitled(*session->controller.Get(), "Position");
        const ParamValue halfPedal = ProgramNamed(*session->controller.Get(), "Half Pedal");
        if (step.fromSession) {
            session->PickProgram(program, halfPedal, nullptr);
            session->SetPlain(loPeak, 27.0f);
            session->Render(1, nullptr);
            auto state = MakeObject<CMemoryStream>();
            ASSERT_EQ(session->component->getState(state.Get()), kResultOk);
            const std::vector<float> plain = session->PlainValues();
            session->Close();
            session = MakeObject<CArdourHost>();
            session->Create(module, Host());
            ASSERT_FALSE(HasFatalFailure());
            session->LoadSession(plain, *state.Get(), &program, halfPedal);
            ASSERT_FALSE(HasFatalFailure());
        }
        IEditController& controller = *session->controller.Get();
        auto readLoPeak = [&] { return PlainOf(controller, loPeak, controller.getParamNormalized(loPeak)); };
        if (step.fromSession) {
            // Its next calls bring Ardour nothing of the preset's over the state's.
            session->Flush();
            EXPECT_NEAR(readLoPeak(), 27.0, 1e-3);
            EXPECT_NEAR(PlainOf(controller, loPeak, session->shadow[loPeak]), 27.0, 1e-3);
            EXPECT_EQ(session->edits, 0);
            // Playing on until the user's pick.
            session->Render(1, nullptr);
        }
        if (step.pickedBefore) {
            session->PickProgram(program, halfPedal, nullptr);
            session->Render(1, nullptr);
        }
        if (step.editedBefore) {
            session->SetPlain(loPeak, 30.0f);
            session->Render(1, nullptr);
            ASSERT_NEAR(readLoPeak(), 30.0, 1e-3);
        }
        session->PickProgram(program, halfPedal, nullptr);
        EXPECT_NEAR(readLoPeak(), 18.0, 1e-3);
        EXPECT_NEAR(PlainOf(controller, position, controller.getParamNormalized(position)), 50.0, 1e-3);
        // The pick's point in the next block loads nothing again.
        session->Render(1, nullptr);
        if (step.userAfter) {
            session->SetPlain(loPeak, 24.0f);
            controller.setParamNormalized(loPeak, session->shadow[loPeak]);
        }
        EXPECT_NEAR(readLoPeak(), step.loPeak, 1e-3);
        const int restarts = session->valuesRestarts;
        session->Flush();
        EXPECT_GT(session->valuesRestarts, restarts);
        EXPECT_EQ(session->edits, 0);
        EXPECT_NEAR(readLoPeak(), step.loPeak, 1e-3);
        for (ParamID id = 0; id < ParamID(session->shadow.size()); ++id)
            EXPECT_EQ(session->shadow[id], float(controller.getParamNormalized(id))) << "parameter " << id;
        session->Close();
    }
}

// Ardour's loop, offered here through the host context (Ardour offers it through the editor's
// frame): what the plug-in leaves for the main thread runs when the loop turns.
class ArdourSessionWithLoop : public ArdourSession
{
protected:
    void SetUp() override
    {
        context->Offer(Linux::IRunLoop::iid, static_cast<Linux::IRunLoop*>(runLoop.Get()));
        ArdourSession::SetUp();
    }

    // Turns the loop until done holds (what the plug-in's 20 ms tick hands over included).
    bool TurnUntil(const std::function<bool()>& done)
    {
        for (int turn = 0; turn < 500 && !done(); ++turn)
            runLoop->RunOnce(20);
        return done();
    }

    TPtr<CHostRunLoop> runLoop = MakeObject<CHostRunLoop>();
};

// A factory preset picked from Ardour's preset list stays: its values reach Ardour's own copy (what
// the session keeps), the values Ardour still had to send do not replace them, and the session
// saved with them reloads as it rendered.
TEST_F(ArdourSessionWithLoop, AFactoryPresetPickedInArdourIsWhatItsSessionKeepsAndReloads)
{
    IHostApplication* host = Host();
    auto saved = MakeObject<CArdourHost>();
    StartSession(*saved.Get(), module, host, kSettle);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    IEditController& controller = *saved->controller.Get();
    const ParamID position = FindTitled(controller, "Position");
    const ParamID program = FindTitled(controller, "Factory Preset");
    String128 name{};
    CopyToString128("Half Pedal", name);
    ParamValue halfPedal = 0.0;
    ASSERT_EQ(controller.getParamValueByString(program, name, halfPedal), kResultOk);
    auto state = MakeObject<CMemoryStream>();
    saved->PickProgram(program, halfPedal, state.Get());
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    // The loop's later turns, between blocks: the preset's values reach Ardour's copy.
    saved->Render(kSettle / 2, nullptr);
    EXPECT_TRUE(TurnUntil([&] { return saved->valuesRestarts > 0; }));
    saved->Render(kSettle / 2, nullptr);
    saved->Flush();
    std::vector<float> expected;
    saved->Render(kExport, &expected);
    const std::vector<float> plain = saved->PlainValues();
    EXPECT_NEAR(plain[position], 50.0f, 1e-3f);
    EXPECT_NEAR(controller.normalizedParamToPlain(position, controller.getParamNormalized(position)), 50.0, 1e-3);
    saved->Close();

    auto loaded = MakeObject<CArdourHost>();
    loaded->Create(module, host);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    loaded->LoadSession(plain, *state.Get());
    EXPECT_EQ(loaded->restartsWhileLoading, 0);
    loaded->Render(kSettle, nullptr);
    ExpectExportAsSaved(*loaded.Get(), expected);
}

// A session reopens as it was saved after a factory preset picked from Ardour's list was edited:
// the program value Ardour kept, set before the state as Ardour sets it or after it, loads nothing
// over the state, nothing goes back to Ardour as an edit, and Ardour reads the state's values.
TEST_F(ArdourSessionWithLoop, AnEditedFactoryPresetsSessionReopensAsSavedWhereverTheProgramValueComes)
{
    auto saved = MakeObject<CArdourHost>();
    saved->Create(module, Host());
    ASSERT_FALSE(HasFatalFailure());
    const ParamID program = FindTitled(*saved->controller.Get(), "Factory Preset");
    const ParamID loPeak = FindTitled(*saved->controller.Get(), "Lo Peak");
    const ParamValue halfPedal = ProgramNamed(*saved->controller.Get(), "Half Pedal");
    auto kept = MakeObject<CMemoryStream>();
    saved->PickProgram(program, halfPedal, kept.Get());
    ASSERT_TRUE(TurnUntil([&] { return saved->valuesRestarts > 0; }));
    saved->SetPlain(loPeak, 30.0f);
    saved->Render(1, nullptr);
    auto state = MakeObject<CMemoryStream>();
    ASSERT_EQ(saved->component->getState(state.Get()), kResultOk);
    const std::vector<float> plain = saved->PlainValues();
    ASSERT_NEAR(plain[loPeak], 30.0f, 1e-3f);
    saved->Close();

    for (const bool programAfterState : {false, true}) {
        SCOPED_TRACE(programAfterState ? "program value after the state" : "program value before the state");
        auto loaded = MakeObject<CArdourHost>();
        loaded->Create(module, Host());
        ASSERT_FALSE(HasFatalFailure());
        IEditController& controller = *loaded->controller.Get();
        loaded->LoadSession(plain, *state.Get(), &program, halfPedal, programAfterState);
        ASSERT_FALSE(HasFatalFailure());
        // The loop's later turns and blocks load nothing either.
        for (int turn = 0; turn < 3; ++turn) {
            runLoop->RunOnce(0);
            loaded->Render(1, nullptr);
        }
        EXPECT_EQ(loaded->restartsWhileLoading, 0);
        EXPECT_EQ(loaded->edits, 0);
        EXPECT_NEAR(PlainOf(controller, loPeak, controller.getParamNormalized(loPeak)), 30.0, 1e-3);
        EXPECT_NEAR(PlainOf(controller, loPeak, loaded->shadow[loPeak]), 30.0, 1e-3);
        for (ParamID id = 0; id < ParamID(plain.size()); ++id)
            EXPECT_NEAR(PlainOf(controller, id, loaded->shadow[id]), plain[id], 1e-3 + std::abs(plain[id]) * 1e-5)
                << "parameter " << id;
        loaded->Close();
    }
}

// A factory preset picked from Ardour's list after an edit loads, the current one as well as
// another: Ardour, which sends its own values back right after, ends with the preset's, which reach
// it through a values restart and never as edits.
TEST_F(ArdourSessionWithLoop, AFactoryPresetPickedFromArdoursListAfterAnEditLoadsTheCurrentOneToo)
{
    auto session = MakeObject<CArdourHost>();
    session->Create(module, Host());
    ASSERT_FALSE(HasFatalFailure());
    IEditController& controller = *session->controller.Get();
    const ParamID program = FindTitled(controller, "Factory Preset");
    const ParamID loPeak = FindTitled(controller, "Lo Peak");
    // Lo Peak of each preset, in dB.
    const std::pair<const char*, double> picks[] = {{"Half Pedal", 18.0}, {"Half Pedal", 18.0}, {"Auto Wah", 15.0}};
    for (const auto& [name, expected] : picks) {
        SCOPED_TRACE(name);
        session->SetPlain(loPeak, 30.0f);
        session->Render(1, nullptr);
        ASSERT_NEAR(PlainOf(controller, loPeak, controller.getParamNormalized(loPeak)), 30.0, 1e-3);
        const int restarts = session->valuesRestarts;
        session->edits = 0;
        auto kept = MakeObject<CMemoryStream>();
        session->PickProgram(program, ProgramNamed(controller, name), kept.Get());
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_TRUE(TurnUntil([&] { return session->valuesRestarts > restarts; }));
        // The program's point reaches the plug-in in the next blocks: the same preset, not again.
        session->Render(2, nullptr);
        runLoop->RunOnce(0);
        EXPECT_EQ(session->edits, 0);
        EXPECT_NEAR(PlainOf(controller, loPeak, controller.getParamNormalized(loPeak)), expected, 1e-3);
        EXPECT_NEAR(PlainOf(controller, loPeak, session->shadow[loPeak]), expected, 1e-3);
        for (ParamID id = 0; id < ParamID(session->shadow.size()); ++id)
            EXPECT_EQ(session->shadow[id], float(controller.getParamNormalized(id))) << "parameter " << id;
    }
    session->Close();
}

// Ardour's run loop as its editor's frame hands it out: it takes handlers and timers but answers
// no interface query of its own.
class CQuerylessRunLoop final : public TUnknownImpl<Linux::IRunLoop>
{
public:
    explicit CQuerylessRunLoop(CHostRunLoop* loop) : m_loop(TPtr<CHostRunLoop>::Share(loop)) {}
    tresult queryInterface(const TUID, void** obj) override
    {
        if (obj)
            *obj = nullptr;
        return kNoInterface;
    }
    tresult registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        return m_loop->registerEventHandler(handler, fd);
    }
    tresult unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        return m_loop->unregisterEventHandler(handler);
    }
    tresult registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        return m_loop->registerTimer(handler, milliseconds);
    }
    tresult unregisterTimer(Linux::ITimerHandler* handler) override { return m_loop->unregisterTimer(handler); }

private:
    ~CQuerylessRunLoop() override = default;
    TPtr<CHostRunLoop> m_loop;
};

// Ardour's editor frame: it hands its loop out as it is.
class CArdourFrame final : public TUnknownImpl<IPlugFrame>
{
public:
    explicit CArdourFrame(Linux::IRunLoop* runLoop) : m_runLoop(runLoop) {}
    tresult resizeView(IPlugView*, ViewRect*) override { return kResultOk; }

private:
    ~CArdourFrame() override = default;
    bool QueryMore(const char8* iid, void** obj) override
    {
        if (!Linux::IRunLoop::iid.Equals(iid))
            return false;
        m_runLoop->addRef();
        *obj = m_runLoop;
        return true;
    }

    Linux::IRunLoop* m_runLoop;
};

// The editor of an instance as Ardour shows it: in a window of its own, with Ardour's frame, which
// hands out Ardour's loop (loop) as it is; removed and its window closed when this goes.
class CArdourEditor
{
public:
    CArdourEditor(Display* display, IEditController& controller) : m_display(display)
    {
        m_parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 600, 0, 0, 0);
        XMapWindow(display, m_parent);
        XSync(display, False);
        m_view = TPtr<IPlugView>::Adopt(controller.createView("editor"));
        if (!m_view) {
            ADD_FAILURE() << "no editor";
            return;
        }
        EXPECT_EQ(m_view->setFrame(m_frame.Get()), kResultOk);
        ViewRect size{};
        EXPECT_EQ(m_view->getSize(&size), kResultOk);
        EXPECT_EQ(
            m_view->attached(reinterpret_cast<void*>(uintptr_t(m_parent)), kPlatformTypeX11EmbedWindowID),
            kResultOk);
    }
    ~CArdourEditor()
    {
        if (m_view) {
            EXPECT_EQ(m_view->removed(), kResultOk);
            EXPECT_EQ(m_view->setFrame(nullptr), kResultOk);
            m_view.Reset();
        }
        XDestroyWindow(m_display, m_parent);
        XSync(m_display, False);
    }
    CArdourEditor(const CArdourEditor&) = delete;
    CArdourEditor& operator=(const CArdourEditor&) = delete;

    TPtr<CHostRunLoop> loop = MakeObject<CHostRunLoop>();

private:
    Display* m_display;
    Window m_parent = 0;
    TPtr<CQuerylessRunLoop> m_ardourLoop = MakeObject<CQuerylessRunLoop>(loop.Get());
    TPtr<CArdourFrame> m_frame = MakeObject<CArdourFrame>(m_ardourLoop.Get());
    TPtr<IPlugView> m_view;
};

// A factory preset picked from Ardour's list while the editor shows loads when Ardour's loop
// turns, the loop Ardour offers only through the editor's frame; no later call of Ardour's is
// needed for it.
TEST_F(ArdourSession, AFactoryPresetPickedWithTheEditorShownLoadsFromTheLoopOfTheEditorsFrame)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server";
    auto session = MakeObject<CArdourHost>();
    session->Create(module, Host());
    ASSERT_FALSE(HasFatalFailure());
    IEditController& controller = *session->controller.Get();
    const ParamID program = FindTitled(controller, "Factory Preset");
    const ParamID loPeak = FindTitled(controller, "Lo Peak");
    {
        CArdourEditor editor(display, controller);
        EXPECT_NE(PlainOf(controller, loPeak, controller.getParamNormalized(loPeak)), 18.0);
        EXPECT_EQ(controller.setParamNormalized(program, ProgramNamed(controller, "Half Pedal")), kResultOk);
        for (int turn = 0; turn < 200 && session->valuesRestarts == 0; ++turn) {
            editor.loop->RunOnce(20);
            session->Render(1, nullptr);
        }
        EXPECT_GT(session->valuesRestarts, 0);
        EXPECT_EQ(session->edits, 0);
        EXPECT_NEAR(PlainOf(controller, loPeak, controller.getParamNormalized(loPeak)), 18.0, 1e-3);
        EXPECT_NEAR(PlainOf(controller, loPeak, session->shadow[loPeak]), 18.0, 1e-3);
    }
    session->Close();
}

// The processor's switch in Ardour's mixer strip (its LED) off and on, after a factory preset picked
// with the editor shown: Ardour sets the plug-in's designated bypass from its loop, and without one
// deactivates and activates the plug-in. Neither edits the preset: the mark stays off, and so does
// the flag the session saves. A value Ardour's lane sets still shows it.
TEST_F(ArdourSession, TheProcessorsSwitchOffAndOnLeavesAPickedPresetUnmodified)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server";
    auto session = MakeObject<CArdourHost>();
    session->Create(module, Host());
    ASSERT_FALSE(HasFatalFailure());
    IEditController& controller = *session->controller.Get();
    const ParamID program = FindTitled(controller, "Factory Preset");
    const ParamID bypass = FindTitled(controller, "Bypass");
    const ParamID loPeak = FindTitled(controller, "Lo Peak");
    {
        CArdourEditor editor(display, controller);
        // A while of Ardour's loop with blocks playing.
        const auto play = [&](int turns) {
            for (int turn = 0; turn < turns; ++turn) {
                editor.loop->RunOnce(20);
                session->Render(1, nullptr);
            }
        };
        play(10);
        EXPECT_EQ(controller.setParamNormalized(program, ProgramNamed(controller, "Half Pedal")), kResultOk);
        for (int turn = 0; turn < 200 && session->valuesRestarts == 0; ++turn)
            play(1);
        EXPECT_GT(session->valuesRestarts, 0);
        play(20);
        EXPECT_FALSE(session->SavesPresetModified());

        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            session->SetFromControl(bypass, 1.0);
            play(40);
            EXPECT_FALSE(session->SavesPresetModified());
            session->SetFromControl(bypass, 0.0);
            play(40);
            EXPECT_FALSE(session->SavesPresetModified());
            session->Flush();
            play(40);
            EXPECT_FALSE(session->SavesPresetModified());
        }
        EXPECT_EQ(session->edits, 0);

        session->SetFromControl(loPeak, 0.25);
        play(40);
        EXPECT_TRUE(session->SavesPresetModified());
    }
    session->Close();
}

} // namespace
