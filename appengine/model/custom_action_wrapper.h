#pragma once

#include <functional>
#include <memory>

#include "appengine/model/custom_actions.h"
#include "appengine/model/model_action.h"
#include "core/call_guard.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/object_dictionary.h"
#include "core/scope_tree.h"

// An action made by type name as the model sees it, and the link command that connects it to
// the objects it names once the model is complete. One thread: the model's.
namespace Orlo::AppEngine {

class CSkinModelFactory;

// What connects through a view of the model and keeps what it found there: told when one of those
// objects leaves the model (a collection item's, which is then deleted) and when every one is back,
// with a view to connect through again (which it may keep until it has connected).
class IConnectFollower
{
public:
    virtual void ObjectGone() = 0;
    virtual void ObjectBack(const std::shared_ptr<IAppModelConnect>& model) = 0;
    // Whether the follower still exists, for the links that may outlive it.
    virtual std::shared_ptr<const bool> GetAliveToken() const = 0;

protected:
    ~IConnectFollower() = default;
};

// Connects through the link step's view of the model (connect runs at once) and follows every
// identifier the connection found: the follower hears of each leaving and coming back until it is
// gone. The result is connect's.
class CFollowedConnect final : private Runtime::CObjectLink
{
public:
    static bool Connect(CSkinModelFactory& factory, IConnectFollower& follower,
                        const std::function<bool(IAppModelConnect&)>& connect);
};

// A follower whose calls are guarded: while one of them is on the stack (a call through
// GetCallGuard), a disconnect or a followed object leaving or coming back is carried out when the
// outermost call returns, so nothing takes the follower's held part apart under its own call.
// Objects that left and came back during a call may be other objects now: the part connects
// afresh. Starts connected; the derived class says how its part connects and lets go.
class CGuardedFollower : public IConnectFollower
{
public:
    CGuardedFollower(const CGuardedFollower&) = delete;
    CGuardedFollower& operator=(const CGuardedFollower&) = delete;

    // IConnectFollower: while an object is gone the part is disconnected; once every one is
    // back, it connects through model again.
    void ObjectGone() override;
    void ObjectBack(const std::shared_ptr<IAppModelConnect>& model) override;
    std::shared_ptr<const bool> GetAliveToken() const override { return m_alive; }

    Core::CCallGuard& GetCallGuard() { return m_guard; }

protected:
    CGuardedFollower() = default;
    ~CGuardedFollower() { *m_alive = false; }

    // Lets go of the part for good; false when that was done before.
    bool DisconnectFollower();
    // Whether the part may be used: connected, with everything it found still in the model.
    bool IsLinked() const { return m_connected && m_objectsGone == 0 && !m_stale; }
    // Whether the part holds what it found (a disconnect may be waiting for a call to return).
    bool HoldsObjects() const { return m_held; }
    // The destructor of a derived class says the follower is gone before it takes its part apart.
    void MarkGone() { *m_alive = false; }

    virtual void ConnectPart(IAppModelConnect& model) = 0;
    virtual void DisconnectPart() = 0;

private:
    // Brings the part's connection in line with the follower's state.
    void FollowState();

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<IAppModelConnect> m_model; // to connect through again, until it has
    int m_objectsGone = 0;
    bool m_connected = true;
    bool m_held = true;   // the part holds what it looked up
    bool m_stale = false; // and some of it left since
    Core::CCallGuard m_guard;
};

// A model action over a custom action it owns. An action whose work ends later (it has an end
// event) stays executing until the end event has come once per run, or its part is let go. While a run is on the stack
// nothing takes the action apart: a disconnect, or an object it follows leaving or coming back, is
// carried out when the outermost run returns (runs asked for meanwhile do nothing). The wrapper
// may be deleted while the action runs (a skin unloaded under an action's modal dialog): the
// action is then disconnected at once, since the model goes, which ends its dialog, and is
// deleted only once its Execute has returned. It belongs to the scope it was built in, as its
// action does: while that scope is stopped (its collection item retired) it runs nothing and
// tells its executing listeners nothing, whoever runs it.
class CCustomActionWrapper final : public virtual DataModel::Objects::IConstActionWrapper,
                                   public CGuardedFollower,
                                   private Core::CScopeMember
{
public:
    // Takes action over; it must not be null.
    explicit CCustomActionWrapper(ICustomAction* action);
    CCustomActionWrapper(const CCustomActionWrapper&) = delete;
    CCustomActionWrapper& operator=(const CCustomActionWrapper&) = delete;
    ~CCustomActionWrapper() override;

    ICustomAction& GetAction() { return *m_action; }
    DataModel::Objects::CActionInfo& GetEditableInfo() { return m_info; }

    // IConstEnable / IEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void SetEnabled(bool enabled) override;

    // ICommand: disabled, disconnected or in a stopped scope, nothing runs.
    void Execute() override;

    // IConstAction
    bool IsExecuting() const override { return m_executing > 0 || m_pendingEnds > 0; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingChangedEvent; }
    const DataModel::Objects::IConstActionInfo* GetInfo() const override { return &m_info; }

    // IDisconnect: disconnects the custom action, forgets the runs still going and runs nothing
    // more.
    void Disconnect() override;

private:
    // CScopeMember: the action stops what it holds open itself (its own base is a member too).
    void OnScopeSuspend() override {}
    void OnScopeResume() override {}

    void OnEnd();
    void NotifyIfChanged(bool wasExecuting);
    // CGuardedFollower
    void ConnectPart(IAppModelConnect& model) override { m_action->Connect(model); }
    // The runs still going end with the part: a followed object that leaves (its item retired)
    // takes their work with it, and no end would come for them.
    void DisconnectPart() override;

    std::shared_ptr<ICustomAction> m_action; // shared with each Execute on the stack
    DataModel::Objects::CActionInfo m_info;
    Core::CEventProvider m_enableChangedEvent;
    Core::CEventProvider m_executingChangedEvent;
    Core::TCommand<CCustomActionWrapper> m_endListener;
    Core::IEventProvider* m_endEvent;
    int m_executing = 0;
    int m_pendingEnds = 0;
    bool m_enabled = true;
};

// The link command of a custom action: connects it through the factory's view of the complete
// model, with the factory's log as its context for the call. Both borrowed. Every object the
// action looked up is then followed in and out of the model (a collection item's).
class CCustomActionConnect final : public Core::TIReturnCommand<bool>
{
public:
    CCustomActionConnect(CSkinModelFactory& factory, CCustomActionWrapper& wrapper)
        : m_factory(factory), m_wrapper(wrapper)
    {
    }
    bool Execute() override;

private:
    CSkinModelFactory& m_factory;
    CCustomActionWrapper& m_wrapper;
};

} // namespace Orlo::AppEngine
