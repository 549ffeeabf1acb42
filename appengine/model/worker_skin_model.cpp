#include "appengine/model/worker_skin_model.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "appengine/model/dictionary_walk.h"
#include "appengine/model/model_exposure.h"
#include "core/work_clock.h"
#include "system/synchronous_calls.h"

namespace Orlo::AppEngine {

namespace {

// Runs work as an ordinary message of the loop, owned by it, and tells the waiting caller whether
// it ran (dropped by a stopping loop: it did not).
class CAwaitedCall final : public Core::ICommand
{
public:
    CAwaitedCall(std::function<void()> work, std::shared_ptr<System::CSyncCallWait> wait)
        : m_work(std::move(work)), m_wait(std::move(wait))
    {
    }
    CAwaitedCall(const CAwaitedCall&) = delete;
    CAwaitedCall& operator=(const CAwaitedCall&) = delete;
    ~CAwaitedCall() override
    {
        if (!m_finished)
            m_wait->Finish(false);
    }
    void Execute() override
    {
        m_work();
        m_finished = true;
        m_wait->Finish(true);
    }

private:
    std::function<void()> m_work;
    std::shared_ptr<System::CSyncCallWait> m_wait; // its waiter may have gone on without it
    bool m_finished = false;
};

std::atomic<uint64_t> g_endWaitsRunOut{0};

// A worker's end waits for its thread to leave the run it is in: at most the plug-in's own bound
// (or an earlier deadline of this thread's), which a run its clock ends always keeps; past it
// its scripts are stopped for good (engine, may be null), which ends a run held in a script's
// wait or waiting for a native call to come back, and the wait goes on for that. False: the
// loop dropped the work unrun. Once stopped, the worker's later waits wait for that run's end.
bool AwaitRunAtEnd(System::CSyncCallWait& wait, IAppScriptEngine* engine, bool& stopped)
{
    if (stopped)
        return wait.WaitUntil(INT64_MAX, false);
    const int64_t now = System::CSyncCallDeadline::Now();
    const int64_t bound = System::OwnWorkWaitNs();
    const int64_t deadline =
        std::min(System::CSyncCallDeadline::Current(), bound >= INT64_MAX - now ? INT64_MAX : now + bound);
    if (wait.WaitUntil(deadline, false))
        return true;
    if (!wait.TimedOut())
        return false;
    ++g_endWaitsRunOut;
    stopped = true;
    if (engine)
        engine->StopScriptsFromAnyThread();
    return wait.WaitUntil(INT64_MAX, false);
}

} // namespace

uint64_t CWorkerSkinModel::GetEndWaitsRunOut()
{
    return g_endWaitsRunOut.load();
}

CWorkerSkinModel::CWorkerSkinModel(const System::IPerformanceCounter* counter)
    : m_loop(counter), m_model(&m_loop.GetTimerSerializer(), &m_loop, nullptr, nullptr),
      m_enableCommand(this, &CWorkerSkinModel::Enable)
{
    // The loop has no thread yet: nothing ticks the serializer while it is switched off.
    m_loop.GetTimerSerializer().SetEnabled(false);
    // The loop's thread runs no windows: actions may do their work there inline.
    m_model.SetThreadOwnsWindows(false);
}

CWorkerSkinModel::~CWorkerSkinModel()
{
    *m_alive = false;
    m_ending = true;
    // The workers of its document stop first: they may write through proxies of its imports.
    m_scope.End();
    EndDocumentScope(false);
    // A worker nobody disconnected is disabled on its thread all the same, which releases the
    // thread's script data; before its imports go, which its scripts may still write.
    if (m_started && m_loop.IsAlive())
        DisableBetweenRuns();
    for (size_t slot = 0; slot < m_importedHere.size(); ++slot)
        Unimport(int(slot));
    DeleteGivenBack();
    m_loop.Stop();
    // The model's own destructor disconnects and clears it here, the loop being stopped.
}

void CWorkerSkinModel::Enable()
{
    // Posted as the stops are (past the skin's share of the processor too), so that one never
    // overtakes it. The scripts were compiled on the building thread; from now on they run here.
    if (IAppScriptEngine* engine = m_model.GetExistingScriptEngine())
        engine->TakeThread(true);
    m_enabled = true;
    m_model.SetEnabled(true);
    for (auto& imported : m_imported)
        if (imported)
            imported->EnableProxyUpdates(true);
    m_loop.GetTimerSerializer().SetEnabled(true);
}

void CWorkerSkinModel::Disable()
{
    m_loop.GetTimerSerializer().SetEnabled(false);
    m_model.SetEnabled(false);
    for (auto& imported : m_imported)
        if (imported)
            imported->EnableProxyUpdates(false);
    // The engine goes back to the building thread, which destroys it once the loop stopped,
    // and this thread lets go of its script data before it ends.
    if (IAppScriptEngine* engine = m_model.GetExistingScriptEngine(); engine && m_enabled)
        engine->TakeThread(false);
    m_enabled = false;
}

void CWorkerSkinModel::DisableBetweenRuns(EWait when)
{
    if (!m_loop.IsAlive())
        return;
    // Not a synchronous call: the loop's thread serves those inside a script that waits on a call
    // of its own (a write through an import), and the script would go on after the disable. As
    // a message it runs between two runs; meanwhile this thread serves the calls made to it.
    RunBetweenRuns([this] { Disable(); }, when);
}

bool CWorkerSkinModel::RunBetweenRuns(std::function<void()> work, EWait when)
{
    // Before the start too: the loop already serves the proxies' calls, so what they reach is
    // made on its thread, never beside it.
    if (!m_loop.IsAlive() || m_loop.IsInvokerThread()) {
        work();
        return true;
    }
    // A message runs between two runs of the worker's scripts, where a synchronous call may run
    // inside one that waits on a call of its own. In a walk of the scopes it waits at the walk's
    // end, with the other workers' (each finishing its run), not charged to the skin: a load's
    // or an unload's wait for at most one run of the worker's, which its own clock cuts, and
    // what it reaches must not go before it ran.
    auto wait = std::make_shared<System::CSyncCallWait>();
    const bool posted = m_loop.InvokeAwaited(new CAwaitedCall(work, wait), true);
    // At the worker's end its scripts are stopped past a bound: a run held in a call that does
    // not come back would hold the skin's unload, or the host's release of the plug-in, for good.
    // The wait is never withdrawn: the posted work runs whatever it says.
    IAppScriptEngine* stoppable = m_ending ? m_model.GetExistingScriptEngine() : nullptr;
    std::shared_ptr<bool> stopped = m_ending ? m_scriptsStopped : nullptr;
    auto finish = [wait, posted, work, stoppable, stopped] {
        const Core::CWorkWait uncharged(Core::CWorkWait::kUncharged);
        // The loop stopped meanwhile: nothing of the worker runs any more.
        if (!(posted &&
              (stopped ? AwaitRunAtEnd(*wait, stoppable, *stopped) : wait->WaitUntil(INT64_MAX, false))))
            work();
    };
    if (when == EWait::kAtWalkEnd)
        Core::WaitAtWalkEnd(std::move(finish));
    else
        finish();
    return true;
}

void CWorkerSkinModel::RunBetweenRunsWithin(std::function<void()> work)
{
    if (!m_loop.IsAlive() || m_loop.IsInvokerThread()) {
        work();
        return;
    }
    // The skin's wait, charged to its clock: past what is left of the turn (in the plug-in's own
    // work, a bounded time) the work stays posted and runs when the worker ends its run; it
    // reaches only the worker, which outlives its loop's thread.
    auto wait = std::make_shared<System::CSyncCallWait>();
    const bool posted = m_loop.InvokeAwaited(new CAwaitedCall(work, wait), true);
    const int64_t deadline = System::CSyncCallDeadline::Now() + System::BoundedWaitNs();
    if (posted && (wait->WaitUntil(deadline, false) || wait->TimedOut()))
        return;
    // The loop stopped meanwhile: nothing of the worker runs any more.
    work();
}

void CWorkerSkinModel::Start()
{
    m_started = true;
    if (m_ended)
        return;
    if (!IsScopeRunning()) {
        // Built in a stopped item: it waits retired, as one retired after its start does.
        m_model.SetRetired(true);
        return;
    }
    m_loop.InvokeAwaited(&m_enableCommand, false);
}

void CWorkerSkinModel::FollowDocumentScope(bool retired)
{
    if (retired == std::exchange(m_documentStopped, retired))
        return;
    if (retired)
        m_documentScope.Suspend();
    else
        m_documentScope.Resume();
}

void CWorkerSkinModel::EndDocumentScope(bool atWalkEnd)
{
    // Asked on this thread only: the scope itself is the loop's to read.
    if (!std::exchange(m_documentEnding, true))
        RunBetweenRuns([this] { m_documentScope.End(); }, atWalkEnd ? EWait::kAtWalkEnd : EWait::kNow);
}

void CWorkerSkinModel::OnScopeEnd()
{
    m_ended = true;
    m_ending = true;
    // What its document built (its items' workers) ends on its thread before it is disabled.
    EndDocumentScope(true);
    // Its model is not marked retired: an importer then lets go of its proxies at once, not
    // after this worker is freed.
    if (m_started)
        DisableBetweenRuns(EWait::kAtWalkEnd);
}

bool CWorkerSkinModel::Import(int slot, ISkinModel& other)
{
    if (slot < 0)
        return false;
    // All of it on the worker's thread, which reads the list of imports as it starts and stops.
    bool result = true;
    if (m_importedHere.size() <= size_t(slot))
        m_importedHere.resize(size_t(slot) + 1);
    RunBetweenRuns([&] {
        if (size_t(slot) < m_imported.size() && m_imported[size_t(slot)])
            return;
        if (m_imported.size() <= size_t(slot)) {
            m_imported.resize(size_t(slot) + 1);
            m_importedFrom.resize(size_t(slot) + 1);
        }
        // The proxies belong to a model of the import's own, which this model shares. Those of
        // the same model taken back before come back: a collection item's worker returns as it
        // went.
        std::unique_ptr<CSkinModel> imported;
        for (auto it = m_givenBack.begin(); it != m_givenBack.end(); ++it)
            if (it->slot == slot && it->other == &other) {
                imported = std::move(it->proxies);
                m_givenBack.erase(it);
                break;
            }
        if (!imported) {
            imported = std::make_unique<CSkinModel>(m_model.GetTimerProvider(), m_model.GetThreadInvoker(),
                                                    nullptr, nullptr);
            result = ExposeModel(*imported, other, &m_model.GetWantedIds());
        }
        // Its news reach the worker's listeners only while the worker runs: until the start the
        // creating thread is still adding them.
        imported->EnableProxyUpdates(m_enabled);
        result = ExposeAllModelObjects(m_model, *imported, nullptr, nullptr) && result;
        m_imported[size_t(slot)] = std::move(imported);
        m_importedFrom[size_t(slot)] = &other;
    });
    m_importedHere[size_t(slot)] = true;
    return result;
}

void CWorkerSkinModel::Unimport(int slot)
{
    if (!IsImported(slot))
        return;
    m_importedHere[size_t(slot)] = false;
    // The proxies of a retired model (a collection item's worker) leave the model but stay
    // alive: the worker's scripts may still hold them, and that model is kept until the skin
    // goes. They let go of it at the worker's Disconnect. Any other model is about to be
    // deleted: they let go of it now. Read here, as the import is taken back: the model may come
    // back before the work runs.
    const ISkinModel* other = m_importedFrom[size_t(slot)];
    const bool keep = other && other->IsRetired();
    // Between two runs of the worker's scripts: a script that waits on a read through the import
    // serves synchronous calls meanwhile, and would go on through proxies freed under it.
    auto work = [this, slot, other, keep] {
        std::unique_ptr<CSkinModel> imported = std::move(m_imported[size_t(slot)]);
        // A model leaving for good leaves only with the skin: the worker's scripts and timers
        // stop before the proxies they may hold go, not after (a timer's script could write
        // through them in between).
        if (!keep)
            Disable();
        RemoveModelObjects(m_model, *imported);
        if (keep)
            m_givenBack.push_back({slot, other, std::move(imported)});
    };
    // A retired model's import (its item lowered by a count, the skin going on) frees nothing:
    // the worker in a long run takes it back when that ends, the retire goes on meanwhile, and
    // an import of it again comes after it.
    if (keep && !m_ending)
        RunBetweenRunsWithin(work);
    else
        RunBetweenRuns(work);
}

void CWorkerSkinModel::DeleteGivenBack()
{
    if (m_givenBack.empty())
        return;
    std::vector<SGivenBack> givenBack = std::move(m_givenBack);
    m_givenBack.clear();
    RunBetweenRuns([&] { givenBack.clear(); });
}

void CWorkerSkinModel::SetRetired(bool retired)
{
    // The workers of the worker's own document, members of its scope, stop before it and start
    // after it. A stop told from above has stopped them already; this one is counted once.
    if (retired && !std::exchange(m_scopeSuspended, true))
        m_scope.Suspend();
    SetModelRetired(retired);
    if (!retired && std::exchange(m_scopeSuspended, false))
        m_scope.Resume();
}

void CWorkerSkinModel::SetModelRetired(bool retired)
{
    // The model's timers and links live on the worker's thread, which walks them: they are
    // stopped there, between two runs, never from the thread that retires (another worker's,
    // whose collection lowers its count).
    // Waited for at once, not at the walk's end: the item's names leave later in the same walk,
    // and an importer taking its import back then reads whether this model retired, which it
    // says before the work runs there. What its document built stops before it and starts after it.
    if (retired)
        m_model.MarkRetired();
    if (!m_started || m_ended) {
        RunBetweenRunsWithin([this, retired] {
            if (retired)
                FollowDocumentScope(true);
            m_model.SetRetired(retired);
            if (!retired)
                FollowDocumentScope(false);
        });
        return;
    }
    if (!retired) {
        RunBetweenRunsWithin([this] {
            m_model.SetRetired(false);
            FollowDocumentScope(false);
        });
        m_loop.InvokeAwaited(&m_enableCommand, false);
    } else {
        RunBetweenRunsWithin([this] {
            FollowDocumentScope(true);
            Disable();
            m_model.SetRetired(true);
        });
    }
}

void CWorkerSkinModel::KeepImportsUnexposed()
{
    for (const std::unique_ptr<CSkinModel>& imported : m_imported) {
        if (!imported)
            continue;
        ForEachDictionaryEntry(imported->GetObjects(), [&](const char* id, Runtime::IDynamicObject& object) {
            if (Runtime::HoldsObject(m_model.GetExposedObjects(), id, &object))
                m_model.GetExposedObjects().Remove(id);
        });
    }
}

bool CWorkerSkinModel::IsImported(int slot) const
{
    return slot >= 0 && size_t(slot) < m_importedHere.size() && m_importedHere[size_t(slot)];
}

void CWorkerSkinModel::Disconnect()
{
    m_ending = true;
    // The workers of its document stop for good first: they may write through proxies of the
    // imports taken back below.
    m_scope.End();
    EndDocumentScope(false);
    // Disabled first, between two runs of its scripts: no script of the worker runs once the
    // proxies taken back go.
    if (m_started && m_loop.IsAlive())
        DisableBetweenRuns();
    else
        Disable();
    for (size_t slot = 0; slot < m_importedHere.size(); ++slot)
        Unimport(int(slot));
    DeleteGivenBack();
}

} // namespace Orlo::AppEngine
