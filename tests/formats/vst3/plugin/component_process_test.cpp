// The processing call never waits for another thread, and what it announces reaches the listeners
// after the block, on another thread.

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/plugin/deferred_events.h"
#include "datamodel/proxies/mt_capture_objects.h"
#include "formats/vst3/controller_interfaces.h"
#include "formats/vst3/process_buffers.h"
#include "products/wah/plugin/wah_editor.h"
#include "system/worker_pool.h"
#include "tests/formats/vst3/plugin/wah_instance.h"

namespace {

using namespace Orlo;
using namespace Orlo::VST3;
using OrloExt::VST3Plugin::CVST3Plug;
using OrloExt::VST3Plugin::Testing::CWahInstance;
using OrloExt::VST3Plugin::Testing::MakeSine;

constexpr int kFrames = 256;
constexpr int kSequenceBlocks = 120; // long enough for a MIDI gesture to end (half a second after its last CC)
constexpr int kController = 7;
// Generous: a block takes microseconds; only a block that waits for the held lock comes near it.
constexpr auto kHangTimeout = std::chrono::seconds(60);

void AddChange(CParameterChanges& changes, ParamID id, int32 offset, double value)
{
    int32 index = 0;
    IParamValueQueue* queue = nullptr;
    for (int32 i = 0; i < changes.getParameterCount(); ++i)
        if (changes.getParameterData(i)->getParameterId() == id)
            queue = changes.getParameterData(i);
    if (!queue)
        queue = changes.addParameterData(id, index);
    queue->addPoint(offset, value, index);
}

// A wah whose "Depth" follows MIDI controller 7 on every channel.
void MapController(CWahInstance& wah)
{
    const ParamID depth = wah.FindParameter("Depth");
    auto& setting = *wah.Plug().GetInternals().GetMIDIController().GetInputSettings().GetAt(int(depth));
    setting.SetType(Audio::Plugin::kMIDISettingTypeCC);
    setting.SetChannel(0);
    setting.SetNumber(kController);
    setting.SetMIDIEnabled(true);
}

ParamID ControllerId(CWahInstance& wah)
{
    TPtr<IMidiMapping> mapping = TPtr<IMidiMapping>::Query(&wah.Controller());
    ParamID id = 0;
    EXPECT_EQ(mapping->getMidiControllerAssignment(0, 0, kController, id), kResultOk);
    return id;
}

// The blocks of both tests: the pedal moves in every block (host automation, ramped through the
// block), every eighth block moves the filter's other settings, and two MIDI controller messages
// open a gesture on "Depth" that ends half a second after the last. Returns both channels' output.
std::vector<float> RunSequence(CWahInstance& wah)
{
    const ParamID position = wah.FindParameter("Position");
    const ParamID controller = ControllerId(wah);
    std::vector<ParamID> others;
    for (const char* name : {"In Gain", "Out Gain", "Lo Freq", "Hi Freq", "Lo Peak", "Hi Peak", "Lo Gain",
                             "Hi Gain", "Lo BW", "Hi BW"})
        others.push_back(wah.FindParameter(name));
    const std::vector<float> input = MakeSine(kFrames, 440.0);
    std::vector<float> output;
    output.reserve(std::size_t(kSequenceBlocks) * kFrames * 2);
    CParameterChanges changes(32, 4);
    for (int b = 0; b < kSequenceBlocks; ++b) {
        changes.Clear();
        AddChange(changes, position, 0, 0.5 + 0.4 * std::sin(b * 0.3));
        if (b % 8 == 0)
            for (std::size_t k = 0; k < others.size(); ++k)
                AddChange(changes, others[k], kFrames / 2, double((b / 8 + int(k)) % 7) / 7.0);
        if (b == 3)
            AddChange(changes, controller, 10, 32.0 / 127.0);
        if (b == 6)
            AddChange(changes, controller, 100, 96.0 / 127.0);
        EXPECT_EQ(wah.Process(kFrames, &input, &changes), kResultOk);
        for (int c = 0; c < CWahInstance::kChannels; ++c)
            output.insert(output.end(), wah.output[c].begin(), wah.output[c].begin() + kFrames);
    }
    return output;
}

// Meets the test thread when the holder has the lock, and holds it until released.
class CHolder
{
public:
    void HeldAndWait()
    {
        m_held.set_value();
        m_release.get_future().wait();
    }
    void WaitHeld() { m_held.get_future().wait(); }
    void Release() { m_release.set_value(); }

private:
    std::promise<void> m_held;
    std::promise<void> m_release;
};

// A listener that, run on the holder's thread, keeps the provider's lock (held while listeners
// run) until released.
class CBlockingListener final : public Core::ICommand
{
public:
    CBlockingListener(CHolder& holder, std::thread::id thread) : m_holder(holder), m_thread(thread) {}
    void Execute() override
    {
        if (std::this_thread::get_id() == m_thread && !m_done) {
            m_done = true;
            m_holder.HeldAndWait();
        }
    }

private:
    CHolder& m_holder;
    std::thread::id m_thread;
    bool m_done = false;
};

// Holds the provider's lock from the calling thread: notifies it with a listener that waits.
void HoldProvider(Core::IEventProvider* provider, CHolder& holder)
{
    ASSERT_NE(provider, nullptr);
    auto* notify = dynamic_cast<Core::INotify*>(provider);
    ASSERT_NE(notify, nullptr);
    CBlockingListener listener(holder, std::this_thread::get_id());
    provider->AddListener(&listener);
    notify->Notify();
    provider->Disconnect(&listener);
}

void HoldLock(Core::ILock& lock, CHolder& holder)
{
    lock.Lock();
    holder.HeldAndWait();
    lock.Unlock();
}

struct CHeldLock
{
    const char* name;
    std::function<void(CWahInstance&, CHolder&)> hold;
};

// Every lock a block may touch, and who else takes it. The block only tries the first four; the
// event providers' locks (each held while its listeners run, taken by every thread that adds or
// removes a listener) are no longer taken on the audio thread at all; the queue's dispatch lock
// belongs to the threads that run what the blocks announced. The processing lock has a test of
// its own (a block that finds it held skips the filter). The parameter tables and the MIDI
// settings have no lock: their values are atomic.
std::vector<CHeldLock> AuditedLocks()
{
    auto internals = [](CWahInstance& wah) -> Audio::Plugin::CAudioPluginInternals& {
        return wah.Plug().GetInternals();
    };
    auto input = [](CWahInstance& wah, const char* name) {
        return wah.Plug().GetController().GetInputAdapters().GetAdapter(int(wah.FindParameter(name)));
    };
    return {
        {"changes lock (input objects; preparation, idle blocks)",
         [=](CWahInstance& w, CHolder& h) { HoldLock(internals(w).GetChangesLock(), h); }},
        {"output objects lock (the editor's copy of the curves)",
         [=](CWahInstance& w, CHolder& h) { HoldLock(internals(w).GetOutputObjectsLock(), h); }},
        {"filter lock (DSP state property)",
         [=](CWahInstance& w, CHolder& h) { HoldLock(internals(w).GetFilterLock(), h); }},
        {"presets lock (preset loads)",
         [=](CWahInstance& w, CHolder& h) { HoldLock(internals(w).GetPresetsLock(), h); }},
        {"pedal parameter's value-changed event",
         [=](CWahInstance& w, CHolder& h) { HoldProvider(input(w, "Position")->GetValueChangedEvent(), h); }},
        {"MIDI-mapped parameter's value-changed event",
         [=](CWahInstance& w, CHolder& h) { HoldProvider(input(w, "Depth")->GetValueChangedEvent(), h); }},
        {"MIDI-mapped parameter's begin-capture event",
         [=](CWahInstance& w, CHolder& h) { HoldProvider(input(w, "Depth")->GetBeginCaptureEvent(), h); }},
        {"MIDI-mapped parameter's end-capture event",
         [=](CWahInstance& w, CHolder& h) { HoldProvider(input(w, "Depth")->GetEndCaptureEvent(), h); }},
        {"model-changed event of the internals",
         [=](CWahInstance& w, CHolder& h) { HoldProvider(internals(w).GetChangedEvent(), h); }},
        {"last MIDI message's changed event",
         [=](CWahInstance& w, CHolder& h) {
             HoldProvider(internals(w).GetMIDIController().GetEditableLastMessage().GetChangedEvent(), h);
         }},
        {"last MIDI message's received event",
         [=](CWahInstance& w, CHolder& h) {
             HoldProvider(internals(w).GetMIDIController().GetEditableLastMessage().GetReceivedEvent(), h);
         }},
        {"latency value's event",
         [=](CWahInstance& w, CHolder& h) {
             HoldProvider(internals(w).GetLatency().GetValueChangedEvent(), h);
         }},
        {"response curve's value-changed event",
         [=](CWahInstance& w, CHolder& h) {
             HoldProvider(internals(w).GetOutputCurves().GetAt(1)->GetValueChangedEvent(), h);
         }},
        {"output objects' changed event",
         [=](CWahInstance& w, CHolder& h) { HoldProvider(internals(w).GetOutputObjectsChangedEvent(), h); }},
        {"private output's value-changed event",
         [=](CWahInstance& w, CHolder& h) {
             HoldProvider(internals(w).GetPrivateOutput(0)->GetValueChangedEvent(), h);
         }},
        {"dispatch of the announcements (a listener still running)",
         [=](CWahInstance& w, CHolder& h) {
             // An announcement waits as a block leaves it; its listener keeps the dispatch (and
             // the parameter's provider) busy.
             Core::IEventProvider* provider = input(w, "Position")->GetValueChangedEvent();
             Audio::Plugin::CDeferredEvents& queue = internals(w).GetDeferredEvents();
             queue.Enter();
             Audio::Plugin::NotifyAfterBlock(*dynamic_cast<Core::INotify*>(provider));
             queue.Leave();
             CBlockingListener listener(h, std::this_thread::get_id());
             provider->AddListener(&listener);
             internals(w).DispatchDeferredEvents();
             provider->Disconnect(&listener);
         }},
    };
}

TEST(WahComponentProcess, BlocksGoOnUnchangedWhileAnotherThreadHoldsAnyLockTheyMeet)
{
    CWahInstance reference;
    reference.Prepare(48000.0, kFrames);
    MapController(reference);
    std::vector<float> expected;
    std::thread([&] { expected = RunSequence(reference); }).join();
    reference.Plug().GetInternals().DispatchDeferredEvents();

    for (const CHeldLock& held : AuditedLocks()) {
        SCOPED_TRACE(held.name);
        CWahInstance wah;
        wah.Prepare(48000.0, kFrames);
        MapController(wah);
        CHolder holder;
        std::thread holding([&] { held.hold(wah, holder); });
        holder.WaitHeld();
        std::vector<float> output;
        auto done = std::async(std::launch::async, [&] { output = RunSequence(wah); });
        const bool finished = done.wait_for(kHangTimeout) == std::future_status::ready;
        EXPECT_TRUE(finished) << "a block waited for the held lock";
        holder.Release();
        holding.join();
        done.wait();
        EXPECT_TRUE(output == expected);
        wah.Plug().GetInternals().DispatchDeferredEvents();
    }
}

TEST(WahComponentProcess, ABlockThatFindsTheInstanceBusyGivesSilenceAndKeepsItsParameterValues)
{
    CWahInstance wah;
    wah.Prepare(48000.0, kFrames);
    Audio::Plugin::CAudioPluginInternals& internals = wah.Plug().GetInternals();
    const ParamID position = wah.FindParameter("Position");
    const std::vector<float> input = MakeSine(kFrames, 440.0);
    ASSERT_EQ(wah.Process(kFrames, &input), kResultOk);

    // Another thread holds the processing lock (as a preparation or the watchdog's idle block).
    CHolder holder;
    std::thread holding([&] {
        internals.BeginBlock();
        holder.HeldAndWait();
        internals.EndBlock(0);
    });
    holder.WaitHeld();
    CParameterChanges changes(1, 1);
    AddChange(changes, position, 0, 0.75);
    auto done = std::async(std::launch::async, [&] { return wah.Process(kFrames, &input, &changes); });
    const bool finished = done.wait_for(kHangTimeout) == std::future_status::ready;
    EXPECT_TRUE(finished) << "the block waited for the processing lock";
    holder.Release();
    holding.join();
    EXPECT_EQ(done.get(), kResultOk);
    EXPECT_EQ(internals.GetSkippedBlockCount(), 1);
    for (int c = 0; c < CWahInstance::kChannels; ++c)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_EQ(wah.output[c][std::size_t(i)], 0.0f);
    EXPECT_EQ(wah.outputBus.silenceFlags, 3u);

    // The next block plays again, from the value the skipped block brought.
    ASSERT_EQ(wah.Process(kFrames, &input), kResultOk);
    EXPECT_NEAR(wah.Plug().GetController().GetInputAdapters().GetAdapter(int(position))->GetValue(), 75.0, 1e-9);
    float peak = 0.0f;
    for (int i = 0; i < kFrames; ++i)
        peak = std::max(peak, std::fabs(wah.output[0][std::size_t(i)]));
    EXPECT_GT(peak, 0.01f);
    internals.DispatchDeferredEvents();
}

TEST(WahComponentProcess, EachBlockPassesTheProcessWorkerPoolsSyncPoint)
{
    CWahInstance wah;
    wah.Prepare(48000.0, kFrames);
    const std::vector<float> input = MakeSine(kFrames, 440.0);
    ASSERT_EQ(wah.Process(kFrames, &input), kResultOk);

    // A task removed while it runs: the removal keeps the pool's registry lock until the run ends.
    System::CProcessWorkerPoolShare pool;
    CHolder holder;
    System::IPoolWorkerTask* task =
        pool->CreateTask(Core::MakeCommand([&] { holder.HeldAndWait(); }).release(), true);
    task->Trigger(); // a worker runs it, holding the task's lock, which the removal waits for
    holder.WaitHeld();
    std::thread removing([task] { delete task; });
    while (pool->GetTaskCount() != 0)
        std::this_thread::yield();

    auto done = std::async(std::launch::async, [&] { return wah.Process(kFrames, &input); });
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the block did not pass the pool's sync point";
    holder.Release();
    removing.join();
    EXPECT_EQ(done.get(), kResultOk);
    wah.Plug().GetInternals().DispatchDeferredEvents();
}

TEST(WahComponentProcess, TheEditorDrawsCopiesOfTheCurvesTheBlocksRewrite)
{
    // Blocks in the automatic mode rewrite the current-position curve at every output update while
    // the editor takes the curves they hand over (the race checker's test).
    CWahInstance wah;
    wah.Prepare(48000.0, kFrames);
    Audio::Plugin::CAudioPluginInternals& internals = wah.Plug().GetInternals();
    Audio::Plugin::CWahResponseCurves curves;
    curves.Connect(&internals.GetGUIConnections(), nullptr);
    CParameterChanges changes(1, 1);
    AddChange(changes, wah.FindParameter("Auto Mode"), 0, 1.0);
    const std::vector<float> input = MakeSine(kFrames, 440.0);
    ASSERT_EQ(wah.Process(kFrames, &input, &changes), kResultOk);
    internals.DispatchDeferredEvents();
    curves.Update();

    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int b = 0; b < 400; ++b)
            wah.Process(kFrames, &input);
        done.store(true);
    });
    double sum = 0.0;
    while (!done.load()) {
        // Each connection takes the output curves as they stand.
        curves.Connect(&internals.GetGUIConnections(), nullptr);
        sum += curves.GetAt(1)->GetValue().Evaluate(1000.0);
    }
    audio.join();
    EXPECT_TRUE(std::isfinite(sum));
    internals.DispatchDeferredEvents();
    curves.Connect(nullptr, nullptr);
}

// Records each run of a listener with its thread.
struct CRun
{
    std::string event;
    std::thread::id thread;
};

class CRecorder
{
public:
    void Add(const char* event)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_runs.push_back({event, std::this_thread::get_id()});
    }
    std::vector<CRun> Runs()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_runs;
    }

private:
    std::mutex m_mutex;
    std::vector<CRun> m_runs;
};

class CRecordingListener final : public Core::ICommand
{
public:
    CRecordingListener(CRecorder& recorder, const char* event) : m_recorder(recorder), m_event(event) {}
    void Execute() override { m_recorder.Add(m_event); }

private:
    CRecorder& m_recorder;
    const char* m_event;
};

struct CListenedEvent
{
    const char* name;
    std::function<Core::IEventProvider*(CWahInstance&)> provider;
    int expectedRuns; // -1: at least one
};

TEST(WahComponentProcess, ListenersOfWhatBlocksWriteRunAfterTheBlocksOncePerWriteInOrderOnTheTickThread)
{
    CWahInstance wah;
    wah.Prepare(48000.0, kFrames);
    MapController(wah);
    Audio::Plugin::CAudioPluginInternals& internals = wah.Plug().GetInternals();
    auto input = [&](const char* name) {
        return wah.Plug().GetController().GetInputAdapters().GetAdapter(int(wah.FindParameter(name)));
    };
    const std::vector<CListenedEvent> events = {
        // One host value per block.
        {"pedal value", [&](CWahInstance&) { return input("Position")->GetValueChangedEvent(); }, kSequenceBlocks},
        // Two controller messages: one gesture, two values, the end after half a second.
        {"depth begin", [&](CWahInstance&) { return input("Depth")->GetBeginCaptureEvent(); }, 1},
        {"depth value", [&](CWahInstance&) { return input("Depth")->GetValueChangedEvent(); }, 2},
        {"depth end", [&](CWahInstance&) { return input("Depth")->GetEndCaptureEvent(); }, 1},
        {"last MIDI message changed",
         [&](CWahInstance&) { return internals.GetMIDIController().GetEditableLastMessage().GetChangedEvent(); }, 2},
        {"last MIDI message received",
         [&](CWahInstance&) { return internals.GetMIDIController().GetEditableLastMessage().GetReceivedEvent(); }, 2},
        // The model hears of every parameter write.
        {"model changed", [&](CWahInstance&) { return internals.GetChangedEvent(); }, -1},
        {"response curve", [&](CWahInstance&) { return internals.GetOutputCurves().GetAt(1)->GetValueChangedEvent(); }, -1},
        {"output objects", [&](CWahInstance&) { return internals.GetOutputObjectsChangedEvent(); }, -1},
        {"private output", [&](CWahInstance&) { return internals.GetPrivateOutput(0)->GetValueChangedEvent(); }, -1},
    };
    CRecorder recorder;
    std::vector<std::unique_ptr<CRecordingListener>> listeners;
    for (const CListenedEvent& event : events) {
        listeners.push_back(std::make_unique<CRecordingListener>(recorder, event.name));
        event.provider(wah)->AddListener(listeners.back().get());
    }

    std::thread::id audioThread;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        RunSequence(wah);
    });
    audio.join();
    EXPECT_TRUE(recorder.Runs().empty()) << "a listener ran in a block";

    // The component's 20 ms tick on the shared thread hands them over.
    std::thread::id tickThread;
    std::thread tick([&] {
        tickThread = std::this_thread::get_id();
        wah.Plug().OnThreadUpdate();
    });
    tick.join();
    const std::vector<CRun> runs = recorder.Runs();
    for (const CListenedEvent& event : events) {
        SCOPED_TRACE(event.name);
        int count = 0;
        for (const CRun& run : runs) {
            if (run.event != event.name)
                continue;
            ++count;
            EXPECT_EQ(run.thread, tickThread);
        }
        if (event.expectedRuns >= 0)
            EXPECT_EQ(count, event.expectedRuns);
        else
            EXPECT_GT(count, 0);
    }
    // The gesture's events in the order the block raised them.
    std::vector<std::string> depth;
    for (const CRun& run : runs)
        if (run.event.rfind("depth", 0) == 0)
            depth.push_back(run.event);
    EXPECT_EQ(depth, (std::vector<std::string>{"depth begin", "depth value", "depth value", "depth end"}));
    EXPECT_FALSE(internals.HasDeferredEvents());

    for (std::size_t i = 0; i < events.size(); ++i)
        events[i].provider(wah)->Disconnect(listeners[i].get());
}

} // namespace
