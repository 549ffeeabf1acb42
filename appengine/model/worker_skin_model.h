#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "appengine/model/skin_model.h"
#include "core/command.h"
#include "core/scope_tree.h"
#include "system/message_loop.h"

namespace Orlo::AppEngine {

// A skin model that runs on a message-loop thread of its own. It is filled on the creating
// thread while disabled, enabled on its thread by Start, disabled there by Disconnect, and
// destroyed after its thread ended. Other models reach its objects only through proxies.
// Its timers are the loop's timer serializer, which stays off until the model is enabled on the
// loop's thread: timers added while another thread still builds the objects never tick there.
// Made while a scope is being built, it is a member of that scope (stopped with it, and stopped
// for good before anything of the skin is freed); made outside any, it retires through its model.
// It has a scope of its own below that one, which the workers its document declares join.
class CWorkerSkinModel final : public virtual Core::IDisconnect, public IRetirable, public Core::CScopeMember
{
public:
    // The counter (borrowed, must outlive the model) times the loop's timers; null: the system's.
    explicit CWorkerSkinModel(const System::IPerformanceCounter* counter = nullptr);
    CWorkerSkinModel(const CWorkerSkinModel&) = delete;
    CWorkerSkinModel& operator=(const CWorkerSkinModel&) = delete;
    // Stops the loop (waiting for its thread), then lets the model go. Like Disconnect and the
    // scope's end, it waits for a run in progress at most the plug-in's own bound, then stops the
    // worker's scripts for good and waits for the run to end (see RunBetweenRuns).
    ~CWorkerSkinModel() override;

    // Starts the loop's thread; -1 keeps the system's default priority.
    bool StartLoop(float priority = -1.0f) { return m_loop.Start(priority); }
    // Enables the model on the loop's thread and returns at once; in a stopped scope, when the
    // scope runs again.
    void Start();
    ISkinModel& GetModel() { return m_model; }
    CSkinModel& GetSkinModel() { return m_model; }
    System::CMessageLoop& GetLoop() { return m_loop; }

    // Imports ("imported_models"): another model's exposed objects, each through a proxy bound
    // to that model's thread (ExposeModel, filtered by the worker's wanted identifiers), made and
    // added to this model on the loop's thread, their news held while the model is disabled. The
    // proxies borrow the other model's objects and thread: an import is taken back before the
    // other model goes (its link's Unlink, or this worker's Disconnect). An import of a retired
    // model (a collection item's worker, kept until the skin goes) taken back keeps its proxies
    // alive until the worker's Disconnect (the worker's scripts may hold them), and the next
    // import of the same model into its slot takes them again; taken back from a worker in a
    // long run, such an import waits no longer than a retire (it frees nothing) and is taken
    // back when the run ends. Any other model leaves only with the skin: taking its import back
    // disables the worker first. Import and Unimport are asked on the thread that builds the
    // worker (IsImported answers as that thread last asked). A new import's slot:
    int AddImport() { return m_imports++; }
    bool Import(int slot, ISkinModel& other);
    void Unimport(int slot);
    bool IsImported(int slot) const;
    // Takes the imported objects out of the worker's exposed ones: a model that exposes the worker
    // would make proxies of those proxies, which outlive an import taken back.
    void KeepImportsUnexposed();
    // The scope of the workers the worker's document declares (not of those its collections'
    // items build, which belong to the items): on the thread of the scope the worker was made
    // in, stopped when the worker stops and ended before its imports go.
    Core::CScope& GetOwnScope() { return m_scope; }
    // The scope the worker's document is built in (its actions, its collections' items and their
    // workers): a root on the worker's own thread, stopped there when the worker is retired and
    // started when it comes back, ended there before its imports go.
    Core::CScope& GetDocumentScope() { return m_documentScope; }
    // Whether the worker still exists, for the links that may outlive it.
    std::shared_ptr<const bool> GetAliveToken() const { return m_alive; }
    // The waits of workers' ends (their scope's end, Disconnect, destruction) that ran past their
    // bound and stopped the worker's scripts, in this process (tests).
    static uint64_t GetEndWaitsRunOut();

    // IDisconnect: disables the model on the loop's thread and waits for it (past the bound of a
    // worker's end its scripts are stopped first, see RunBetweenRuns), then takes every import
    // back. A loop that is not running (never started, or already stopped) cannot run it, so the
    // model is disabled here.
    void Disconnect() override;

    // IRetirable: a retired collection item's worker is disabled on its thread (its place and its
    // imports kept), and enabled there again when the item comes back.
    void SetRetired(bool retired) override;

protected:
    // Its scope's stop and start retire and revive it. The end disables it on its thread for good
    // and waits: no script or timer of it runs while the skin takes apart what it imports.
    void OnScopeSuspend() override { SetRetired(true); }
    void OnScopeResume() override { SetRetired(false); }
    void OnScopeEnd() override;

private:
    struct SGivenBack
    {
        int slot;
        const ISkinModel* other;
        std::unique_ptr<CSkinModel> proxies;
    };
    // Deletes the proxies of the imports taken back, on the model's thread.
    void DeleteGivenBack();

    // Retires or revives the model on its thread (its own timers, links and items, and what its
    // document built, through the document's scope).
    void SetModelRetired(bool retired);
    // On the loop's thread: stops or starts the document's scope, once per change.
    void FollowDocumentScope(bool retired);
    // Ends the document's scope on the loop's thread.
    void EndDocumentScope(bool atWalkEnd);
    void Enable();
    void Disable();
    // When a wait for the worker's thread ends: at once, or at the end of the walk of the scopes
    // this thread is in (at once outside one).
    enum class EWait { kNow, kAtWalkEnd };
    // Disables the model on the loop's thread between two of its runs, and waits.
    void DisableBetweenRuns(EWait when = EWait::kNow);
    // Runs work on the worker's thread between two runs of its scripts (at once on that thread,
    // or when the loop does not run); waits for it, serving the calls made to this thread. Once
    // the worker's end began, a wait past the plug-in's own bound (System::OwnWorkWaitNs, or an
    // earlier deadline of this thread's) stops the worker's scripts for good and goes on waiting:
    // the run ends at its next check or as the native call it waits in comes back. What it
    // reaches (the worker's model, the proxies of its imports, what listens to its objects) goes
    // only after it.
    bool RunBetweenRuns(std::function<void()> work, EWait when = EWait::kNow);
    // The same for a retire or a revive: waits no longer than the skin may (System::
    // BoundedWaitNs), then leaves work posted, to run when the worker ends its run. Work that
    // reaches only the worker.
    void RunBetweenRunsWithin(std::function<void()> work);

    System::CMessageLoop m_loop;
    // Before the model: the model's objects leave it as they go.
    Core::CScope m_documentScope;
    bool m_documentStopped = false; // on the loop's thread
    bool m_documentEnding = false;  // on the thread that ends it
    CSkinModel m_model;
    Core::TCommand<CWorkerSkinModel> m_enableCommand;
    int m_imports = 0;
    std::vector<std::unique_ptr<CSkinModel>> m_imported; // the proxies of each import; null: none
    std::vector<const ISkinModel*> m_importedFrom;       // the model each import is of
    std::vector<bool> m_importedHere; // each import as the importing thread last asked for it
    std::vector<SGivenBack> m_givenBack;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Below the scope the worker joined when it was made; gone before the model, whose workers
    // then belong to no scope.
    Core::CScope m_scope{GetScope()};
    bool m_scopeSuspended = false; // by SetRetired
    bool m_started = false;
    bool m_ended = false;  // by its scope's end: never enabled again
    bool m_ending = false; // its end began (scope's end, Disconnect, destruction): waits are bounded
    // Its scripts were stopped by a wait past its bound (the waiting thread's, read at the walk's end).
    std::shared_ptr<bool> m_scriptsStopped = std::make_shared<bool>(false);
    bool m_enabled = false; // by Enable, until Disable: on the loop's thread while it runs
};

} // namespace Orlo::AppEngine
