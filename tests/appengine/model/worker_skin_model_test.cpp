#include "appengine/model/worker_skin_model.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "appengine/model/model_exposure.h"
#include "appengine/model/model_state.h"
#include "core/work_clock.h"
#include "system/synchronous_calls.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_capture.h"
#include "tests/appengine/model/script_engine_doubles.h"
#include "tests/datamodel/proxies/proxy_test_support.h"
#include "tests/support/model_lookups.h"
#include "tests/system/thread_test_support.h"

using namespace Orlo::AppEngine;
using Orlo::DataModel::Objects::CCaptureParam;
using Orlo::DataModel::Objects::ICaptureParam;

namespace {

// Records on which thread the worker paused or resumed it.
class CThreadLink final : public Orlo::DataModel::IDisconnectAndPause
{
public:
    explicit CThreadLink(Orlo::System::CMessageLoop& loop) : m_loop(loop) {}
    void SetPaused(bool paused) override
    {
        if (m_loop.IsInvokerThread())
            (paused ? pausedOnLoop : resumedOnLoop).store(true);
    }
    void Disconnect() override {}

    std::atomic<bool> pausedOnLoop{false};
    std::atomic<bool> resumedOnLoop{false};

private:
    Orlo::System::CMessageLoop& m_loop;
};

} // namespace

TEST(WorkerSkinModel, RunsOnItsThreadAndIsDisabledThereWhenTheParentClears)
{
    CCaptureParam level; // outlives the worker that shows it
    level.GetEditableInfo().SetMax(1.0);
    Orlo::System::CThreadCallQueue skinThread;
    skinThread.BindToCurrentThread();
    CSkinModel parent(nullptr, &skinThread, nullptr, nullptr);

    auto worker = std::make_unique<CWorkerSkinModel>();
    ASSERT_TRUE(worker->StartLoop());
    CThreadLink link(worker->GetLoop());
    worker->GetModel().AddPausable(&link, 0);
    worker->GetModel().AddParam("level", &level, nullptr, 0);
    worker->GetModel().AddExposedObject("level", nullptr);
    worker->GetModel().SetName("meter");
    CWorkerSkinModel* raw = worker.get();
    parent.AddDisconnectable(worker.release(), 1);
    EXPECT_TRUE(ExposeModel(parent, raw->GetModel(), nullptr));
    EXPECT_FALSE(raw->GetModel().IsEnabled());

    raw->Start();
    Orlo::Tests::RunOn(raw->GetLoop(), [] {}); // the enable ran before this call
    EXPECT_TRUE(link.resumedOnLoop.load());

    auto* proxy = Orlo::Runtime::GetInterface<ICaptureParam>(
        *Orlo::TestLookups::GetObject(parent.GetObjects(), "meter.level"));
    ASSERT_NE(proxy, nullptr);
    proxy->SetValue(0.75);
    double seen = 0.0;
    Orlo::Tests::RunOn(raw->GetLoop(), [&] { seen = level.GetValue(); });
    EXPECT_EQ(seen, 0.75);

    // A change queued towards the skin's thread while the parent goes away is dropped with it.
    Orlo::Tests::RunOn(raw->GetLoop(), [&] { level.SetValue(0.5); });
    parent.Clear();
    EXPECT_TRUE(link.pausedOnLoop.load());
    skinThread.Pump();
}

TEST(WorkerSkinModel, DisconnectWithoutARunningLoopDoesNotWait)
{
    CWorkerSkinModel worker;
    worker.GetModel().SetEnabled(true);
    worker.Disconnect(); // the loop never ran: disabled here instead of waiting for ever
    EXPECT_FALSE(worker.GetModel().IsEnabled());
}

TEST(WorkerSkinModel, TimersTickOnlyOnceTheModelIsEnabledOnItsThread)
{
    Orlo::System::Testing::CManualCounter counter;
    CWorkerSkinModel worker(&counter);
    ASSERT_TRUE(worker.StartLoop());
    auto& loop = worker.GetLoop();
    std::atomic<int> ticks{0};
    std::atomic<bool> offLoop{false};
    auto timer = Orlo::Core::MakeCommand([&] {
        ++ticks;
        offLoop = offLoop || !loop.IsInvokerThread();
    });
    // Added on this thread while the loop runs, as the objects of a worker document are built;
    // a period of 0 is served at the serializer's step, not at every pass of the loop.
    worker.GetModel().GetTimerProvider()->AddTimer(0, timer.get());
    // The loop looks for due timers between bursts of calls: many round trips give it many
    // chances (none of them waits on the clock).
    auto passes = [&](int count) {
        for (int i = 0; i < count; ++i)
            Orlo::Tests::RunOn(loop, [] {});
    };
    counter.AdvanceMs(1000);
    passes(50);
    EXPECT_EQ(ticks.load(), 0);

    worker.Start();
    passes(1);
    counter.AdvanceMs(10);
    for (int i = 0; i < 100000 && ticks.load() == 0; ++i)
        passes(1);
    passes(50);
    EXPECT_EQ(ticks.load(), 1); // the clock moved by one step only
    EXPECT_FALSE(offLoop.load());

    worker.Disconnect();
    counter.AdvanceMs(1000);
    passes(50);
    EXPECT_EQ(ticks.load(), 1);
    Orlo::Tests::RunOn(loop, [&] { worker.GetModel().GetTimerProvider()->RemoveTimer(timer.get(), false); });
}

// Past the skin's share of the processor a worker's loop serves only its starts and stops (and
// synchronous calls), in the order they came: a start held back would otherwise run after the
// stop that followed it and bring the stopped worker back.
TEST(WorkerSkinModel, AStartPastTheSkinsShareIsNotOvertakenByTheStopAfterIt)
{
    auto clock = std::make_shared<Orlo::Core::CWorkClock>();
    CWorkerSkinModel worker;
    worker.GetLoop().SetWorkClock(clock);
    ASSERT_TRUE(worker.StartLoop());
    clock->ChargeBackground(Orlo::Core::CWorkClock::kBackgroundSavedNs + 300'000'000);
    worker.Start();
    worker.Disconnect();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the debt is paid
    Orlo::Tests::RunOn(worker.GetLoop(), [] {});
    EXPECT_FALSE(worker.GetModel().IsEnabled());
}

// The worker's script engine, made with its document on this thread, is the loop's while the
// worker is enabled there, and comes back when it is disabled there: by a disconnect, or by the
// worker's destruction when nobody disconnected it.
TEST(WorkerSkinModel, ItsScriptEngineIsTheLoopsWhileEnabled)
{
    using Takes = std::vector<std::pair<bool, std::thread::id>>;
    for (const bool disconnect : {true, false}) {
        SCOPED_TRACE(disconnect ? "disconnected" : "destroyed");
        ScriptEngineDoubles::Journal journal;
        ScriptEngineDoubles::CFakeScriptEngineFactory engines{journal};
        Takes takes; // written on the loop's thread, read here once it synchronised
        auto worker = std::make_unique<CWorkerSkinModel>();
        worker->GetModel().SetScriptEngineFactory(&engines);
        auto* engine = dynamic_cast<ScriptEngineDoubles::CFakeScriptEngine*>(worker->GetModel().GetScriptEngine());
        ASSERT_NE(engine, nullptr);
        engine->takes = &takes;
        ASSERT_TRUE(worker->StartLoop());
        worker->Start();
        std::thread::id loopThread;
        Orlo::Tests::RunOn(worker->GetLoop(), [&] { loopThread = std::this_thread::get_id(); });
        EXPECT_EQ(takes, (Takes{{true, loopThread}}));
        if (disconnect)
            worker->Disconnect();
        worker.reset();
        EXPECT_EQ(takes, (Takes{{true, loopThread}, {false, loopThread}}));
    }
}

namespace {

// Holds a worker's thread inside one long call (a script's native call) until the test lets it
// go; what the test sees never depends on the wall clock.
class CWorkerHold
{
public:
    explicit CWorkerHold(Orlo::System::IThreadInvoker& loop)
    {
        loop.InvokeAsync(Orlo::Core::MakeCommand([this] {
                             m_entered.count_down();
                             m_release.wait();
                             m_ended.store(true);
                         }).release(),
                         true);
        m_entered.wait();
    }
    // Lets the call go and waits until it has left the hold (it reads the hold as it goes).
    ~CWorkerHold()
    {
        Release();
        while (!m_ended.load())
            std::this_thread::yield();
    }
    void Release()
    {
        if (!std::exchange(m_released, true))
            m_release.count_down();
    }
    bool IsHolding() const { return !m_ended.load(); }

private:
    std::latch m_entered{1};
    std::latch m_release{1};
    std::atomic<bool> m_ended{false};
    bool m_released = false;
};

// A started worker whose "level" the parent reads through its proxy.
struct SWorkerFixture
{
    CCaptureParam level; // outlives the worker
    Orlo::System::CThreadCallQueue skinThread;
    std::unique_ptr<CSkinModel> parent;
    CWorkerSkinModel* worker = nullptr;
    ICaptureParam* proxy = nullptr;

    SWorkerFixture()
    {
        level.GetEditableInfo().SetMax(1.0);
        skinThread.BindToCurrentThread();
        parent = std::make_unique<CSkinModel>(nullptr, &skinThread, nullptr, nullptr);
        auto made = std::make_unique<CWorkerSkinModel>();
        EXPECT_TRUE(made->StartLoop());
        made->GetModel().AddParam("level", &level, nullptr, 0);
        made->GetModel().AddExposedObject("level", nullptr);
        made->GetModel().SetName("meter");
        worker = made.get();
        parent->AddDisconnectable(made.release(), 1);
        EXPECT_TRUE(ExposeModel(*parent, worker->GetModel(), nullptr));
        worker->Start();
        proxy = Orlo::Runtime::GetInterface<ICaptureParam>(
            *Orlo::TestLookups::GetObject(parent->GetObjects(), "meter.level"));
    }
    ~SWorkerFixture()
    {
        parent->Clear();
        skinThread.Pump();
    }
    void SetOnWorker(double value)
    {
        Orlo::Tests::RunOn(worker->GetLoop(), [&] { level.SetValue(value); });
    }
};

} // namespace

// A read of a worker's exposed value waits no longer than its reader may: in a skin's turn what
// is left of it, in the plug-in's own work (a state save) a bounded time; then the last copy
// answers, while the worker is still in its long call. A worker answering gives the fresh value.
TEST(WorkerSkinModel, AReadOfAWorkerInALongCallAnswersFromTheLastCopy)
{
    for (const bool inTurn : {true, false}) {
        SCOPED_TRACE(inTurn ? "a skin's turn" : "the plug-in's own work");
        SWorkerFixture fixture;
        ASSERT_NE(fixture.proxy, nullptr);
        fixture.SetOnWorker(0.25);
        EXPECT_EQ(fixture.proxy->GetValue(), 0.25); // control: answered in time, fresh
        fixture.SetOnWorker(0.5);
        CWorkerHold hold(fixture.worker->GetLoop());
        {
            Orlo::Core::CWorkClock clock;
            clock.SetLimitFactor(0.2); // a short turn, in every tree: the wait is what is left of it
            std::optional<Orlo::Core::CWorkTurn> turn;
            // The plug-in's own bound (a second, times the checking trees' factor) stands here
            // as spent already: an outer deadline nests.
            std::optional<Orlo::System::CSyncCallDeadline> spent;
            if (inTurn)
                turn.emplace(&clock);
            else
                spent.emplace(0);
            EXPECT_EQ(fixture.proxy->GetValue(), 0.25);
            EXPECT_TRUE(hold.IsHolding());
        }
        hold.Release();
        EXPECT_EQ(fixture.proxy->GetValue(), 0.5); // the withdrawn copy is fetched again
    }
}

// A retire (a collection's count lowered, a skin's stop) waits no longer than the skin may: the
// worker's disable stays posted and runs once the worker ends its long call; the model says
// retired at once, for an importer taking its import back.
TEST(WorkerSkinModel, ARetireOfAWorkerInALongCallGoesOnAndRunsWhenItEnds)
{
    SWorkerFixture fixture;
    Orlo::Tests::RunOn(fixture.worker->GetLoop(), [] {});
    EXPECT_TRUE(fixture.worker->GetModel().IsEnabled());
    CWorkerHold hold(fixture.worker->GetLoop());
    {
        Orlo::Core::CWorkClock clock;
        clock.Stop("a test"); // the stop's own walk: nothing is left of the turn
        const Orlo::Core::CWorkTurn turn(&clock);
        fixture.worker->SetRetired(true);
    }
    EXPECT_TRUE(hold.IsHolding());
    EXPECT_TRUE(fixture.worker->GetModel().IsRetired());
    hold.Release();
    bool enabled = true;
    Orlo::Tests::RunOn(fixture.worker->GetLoop(), [&] { enabled = fixture.worker->GetModel().IsEnabled(); });
    EXPECT_FALSE(enabled);
    // It comes back as it went.
    fixture.worker->SetRetired(false);
    Orlo::Tests::RunOn(fixture.worker->GetLoop(), [&] { enabled = fixture.worker->GetModel().IsEnabled(); });
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(fixture.worker->GetModel().IsRetired());
}

// The host's state save (the plug-in's own work, no skin's turn) reads a worker's persistent
// value the same way: past its bound it saves the last copy, the worker still in its long call.
TEST(WorkerSkinModel, AStateSavedWhileAWorkerIsInALongCallHoldsItsLastCopy)
{
    SWorkerFixture fixture;
    ASSERT_TRUE(fixture.parent->AddPersistentObject("meter.level", nullptr, false));
    fixture.SetOnWorker(0.25);
    EXPECT_EQ(fixture.proxy->GetValue(), 0.25);
    fixture.SetOnWorker(0.5);
    CWorkerHold hold(fixture.worker->GetLoop());
    CModelState state;
    {
        const Orlo::System::CSyncCallDeadline spent(0); // the plug-in's bound, as spent already
        fixture.parent->CaptureState(state, nullptr, false);
    }
    EXPECT_TRUE(hold.IsHolding());
    ASSERT_EQ(state.params.size(), 1u);
    EXPECT_EQ(state.params[0].value, 0.25);
}

// A skin's write to a worker in one long call is cut with the skin's turn: nothing written,
// nothing announced, the worker still in its call. In time it lands.
TEST(WorkerSkinModel, ASkinsWriteToAWorkerInALongCallIsCutWithItsTurn)
{
    SWorkerFixture fixture;
    fixture.SetOnWorker(0.25);
    fixture.proxy->SetValue(0.75); // control: the plug-in's own write, answered
    double seen = 0.0;
    Orlo::Tests::RunOn(fixture.worker->GetLoop(), [&] { seen = fixture.level.GetValue(); });
    EXPECT_EQ(seen, 0.75);
    CWorkerHold hold(fixture.worker->GetLoop());
    {
        Orlo::Core::CWorkClock clock;
        clock.SetLimitFactor(0.2); // a short turn, in every tree
        const Orlo::Core::CWorkTurn turn(&clock);
        fixture.proxy->SetValue(0.5);
    }
    EXPECT_TRUE(hold.IsHolding());
    EXPECT_EQ(fixture.proxy->GetValue(), 0.75);
    hold.Release();
    Orlo::Tests::RunOn(fixture.worker->GetLoop(), [&] { seen = fixture.level.GetValue(); });
    EXPECT_EQ(seen, 0.75); // the withdrawn write never ran
}

namespace {

// A started worker whose script holds its thread in one long call (a native call blocked on
// something outside) that comes back once the worker's scripts are stopped.
struct SHeldWorker
{
    ScriptEngineDoubles::Journal journal;
    ScriptEngineDoubles::CFakeScriptEngineFactory engines{journal};
    std::unique_ptr<CWorkerSkinModel> worker;
    ScriptEngineDoubles::CFakeScriptEngine* engine = nullptr;
    std::optional<CWorkerHold> hold;
    int stops = 0; // on the thread that stopped them

    explicit SHeldWorker(Orlo::Core::CScope* scope, bool held = true)
    {
        {
            const Orlo::Core::CBuildingScope building(scope);
            worker = std::make_unique<CWorkerSkinModel>();
        }
        worker->GetModel().SetScriptEngineFactory(&engines);
        engine = dynamic_cast<ScriptEngineDoubles::CFakeScriptEngine*>(worker->GetModel().GetScriptEngine());
        EXPECT_NE(engine, nullptr);
        EXPECT_TRUE(worker->StartLoop());
        worker->Start();
        Orlo::Tests::RunOn(worker->GetLoop(), [] {});
        if (held)
            hold.emplace(worker->GetLoop());
        engine->onStop = [this] {
            ++stops;
            if (hold)
                hold->Release();
        };
    }
};

} // namespace

// A worker's end (its scope's end as the skin unloads, its disconnection, its destruction at the
// plug-in's release) waits for a run in progress at most a bounded time, set here as spent:
// then its scripts are stopped for good, the held run comes back into them and ends, and the
// worker goes whole (its model disabled on its thread first, everything freed). A worker that
// answers in time is never stopped.
TEST(WorkerSkinModel, AWorkersEndPastItsBoundStopsItsScriptsAndWaitsOnlyForThat)
{
    enum class EEnd
    {
        kScope,
        kDisconnect,
        kDestroy
    };
    for (const EEnd end : {EEnd::kScope, EEnd::kDisconnect, EEnd::kDestroy}) {
        SCOPED_TRACE(end == EEnd::kScope        ? "its scope's end"
                     : end == EEnd::kDisconnect ? "its disconnection"
                                                : "its destruction");
        Orlo::Core::CScope scope;
        SHeldWorker held(&scope);
        const uint64_t before = CWorkerSkinModel::GetEndWaitsRunOut();
        {
            const Orlo::System::CSyncCallDeadline spent(0);
            if (end == EEnd::kScope)
                scope.End();
            else if (end == EEnd::kDisconnect)
                held.worker->Disconnect();
            else
                held.worker.reset();
        }
        EXPECT_EQ(CWorkerSkinModel::GetEndWaitsRunOut(), before + 1);
        EXPECT_EQ(held.stops, 1);
        EXPECT_FALSE(held.hold->IsHolding());
        if (held.worker) {
            EXPECT_FALSE(held.worker->GetModel().IsEnabled());
            held.worker.reset();
        }
        EXPECT_EQ(CWorkerSkinModel::GetEndWaitsRunOut(), before + 1);
    }
    // Control: an idle worker ends within the bound, its scripts never stopped.
    Orlo::Core::CScope scope;
    SHeldWorker idle(&scope, false);
    const uint64_t before = CWorkerSkinModel::GetEndWaitsRunOut();
    scope.End();
    idle.worker.reset();
    EXPECT_EQ(CWorkerSkinModel::GetEndWaitsRunOut(), before);
    EXPECT_EQ(idle.stops, 0);
}

// Taking a retired model's import back (an item a lower count retired) from a worker in one
// long run waits no longer than the retire: it frees nothing, and the worker takes it back when
// the run ends; the item's return imports it again after that.
TEST(WorkerSkinModel, ARetiredModelsImportTakenBackFromAWorkerInALongCallGoesOn)
{
    SWorkerFixture fixture;
    CCaptureParam gain;
    CSkinModel item(nullptr, &fixture.skinThread, nullptr, nullptr);
    item.SetName("item");
    item.AddParam("gain", &gain, nullptr, 0);
    item.AddExposedObject("gain", nullptr);
    fixture.worker->GetModel().GetWantedIds().AddExposedIdWithPrefixes("item.gain");
    const int slot = fixture.worker->AddImport();
    ASSERT_TRUE(fixture.worker->Import(slot, item));
    const auto names = [&] {
        bool named = false;
        Orlo::Tests::RunOn(fixture.worker->GetLoop(), [&] {
            named = Orlo::Runtime::HasObject(fixture.worker->GetModel().GetObjects(), "item.gain");
        });
        return named;
    };
    EXPECT_TRUE(names());
    item.MarkRetired();
    {
        CWorkerHold hold(fixture.worker->GetLoop());
        {
            Orlo::Core::CWorkClock clock;
            clock.Stop("a test"); // the retire's walk: nothing is left of the turn
            const Orlo::Core::CWorkTurn turn(&clock);
            fixture.worker->Unimport(slot);
        }
        EXPECT_TRUE(hold.IsHolding());
        EXPECT_FALSE(fixture.worker->IsImported(slot));
    }
    EXPECT_FALSE(names());
    ASSERT_TRUE(fixture.worker->Import(slot, item));
    EXPECT_TRUE(names());
    // The worker lets go of the item's objects before the item goes.
    fixture.parent->Clear();
    fixture.skinThread.Pump();
}
