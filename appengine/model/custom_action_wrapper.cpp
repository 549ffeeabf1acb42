/*
 * Runs a custom action on behalf of the model and keeps its connection in step with the objects it
 * looked up. At link time the action connects through a view that records each identifier found,
 * and one relink per identifier then reports that object leaving or returning. Those reports move
 * a count and flags in the guarded follower, which FollowState turns into disconnecting or
 * connecting the part, at once or after the calls on the stack return. Execute and the end event
 * share two counters; the action counts as executing while either is above zero.
 */
#include "appengine/model/custom_action_wrapper.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "appengine/model/model_relinks.h"
#include "appengine/model/skin_model_factory.h"

namespace Orlo::AppEngine {

// Without an end event m_pendingEnds stays 0, so such an action stops executing as soon as its
// Execute returns.
CCustomActionWrapper::CCustomActionWrapper(ICustomAction* action)
    : m_action(action), m_endListener(this, &CCustomActionWrapper::OnEnd), m_endEvent(action->GetEndEvent())
{
    if (m_endEvent)
        m_endEvent->Connect(&m_endListener);
}

// Lets go before it connects, so an object that left and came back during one call causes both:
// wanted is true, but m_stale forces DisconnectPart, and ConnectPart then looks everything up
// again.
void CGuardedFollower::FollowState()
{
    const bool wanted = m_connected && m_objectsGone == 0;
    if (m_held && (!wanted || m_stale)) {
        m_held = false;
        DisconnectPart();
    }
    m_stale = false;
    if (!m_held && wanted && m_model) {
        // Set before ConnectPart so that a nested FollowState sees the part as held; the local
        // pointer keeps the view alive until the connection is made.
        m_held = true;
        const std::shared_ptr<IAppModelConnect> model = std::move(m_model);
        ConnectPart(*model);
    }
    if (m_held || !wanted)
        m_model.reset();
}

bool CGuardedFollower::DisconnectFollower()
{
    if (!m_connected)
        return false;
    m_connected = false;
    m_guard.RunOrPutOff([this] { FollowState(); });
    return true;
}

void CGuardedFollower::ObjectGone()
{
    // Noted here because a put-off FollowState may find the count back at 0, with nothing else to
    // show that the part's pointers are out of date.
    m_stale = m_stale || m_held;
    if (m_objectsGone++ == 0)
        m_guard.RunOrPutOff([this] { FollowState(); });
}

void CGuardedFollower::ObjectBack(const std::shared_ptr<IAppModelConnect>& model)
{
    // The count falls even after a disconnect, since m_connected is tested last. With two objects
    // gone, the first return takes 2 to 1 and stops; the second reaches 0 and reconnects.
    if (m_objectsGone == 0 || --m_objectsGone > 0 || !m_connected)
        return;
    m_model = model;
    m_guard.RunOrPutOff([this] { FollowState(); });
}

CCustomActionWrapper::~CCustomActionWrapper()
{
    // Relinks may outlive the wrapper and read this token before they call it. The listener leaves
    // the event next, so an end raised by the action's Disconnect below cannot reach a wrapper
    // being destroyed.
    MarkGone();
    if (m_endEvent)
        m_endEvent->Disconnect(&m_endListener);
    // A run still on the stack holds the action; cut it from the model before the model goes.
    if (m_executing > 0 && HoldsObjects())
        m_action->Disconnect();
}

void CCustomActionWrapper::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_enableChangedEvent.Notify();
}

void CCustomActionWrapper::NotifyIfChanged(bool wasExecuting)
{
    if (wasExecuting != IsExecuting())
        m_executingChangedEvent.Notify();
}

void CCustomActionWrapper::Execute()
{
    if (!m_enabled || !IsLinked() || !IsScopeRunning())
        return;
    // Keeps the action alive through its own Execute when the wrapper, and m_action with it, is
    // deleted during the run.
    const std::shared_ptr<ICustomAction> running = m_action;
    const Core::CCallGuard::CCall call(GetCallGuard());
    bool was = IsExecuting();
    ++m_executing;
    // Counted before the run, as the end may come inside it. A later end goes: counters 1 and 1,
    // then 0 and 1 on return, still executing, then 0 and 0 in OnEnd, which notifies.
    if (m_endEvent)
        ++m_pendingEnds;
    NotifyIfChanged(was);
    if (!call.IsAlive())
        return; // a listener of the executing state deleted it
    {
        // What the run starts to go on by itself (a script's thread) is its scope's.
        const Core::CRunningScope scope(GetScope());
        running->Execute();
    }
    if (!call.IsAlive())
        return; // deleted during the run; the action goes with running
    // Read afresh, because ends or a disconnect during the run may have changed m_pendingEnds.
    was = IsExecuting();
    --m_executing;
    NotifyIfChanged(was);
}

void CCustomActionWrapper::OnEnd()
{
    // Drops an end that comes after a disconnect cleared the count. At -1, the next run would
    // raise it only to 0 and seem finished before its end came.
    if (m_pendingEnds == 0)
        return;
    const bool was = IsExecuting();
    --m_pendingEnds;
    NotifyIfChanged(was);
}

void CCustomActionWrapper::Disconnect()
{
    if (!DisconnectFollower())
        return;
    // If the part was let go at once, DisconnectPart has already cleared the count and notified,
    // so nothing changes here. If that was put off, pending ends are forgotten now.
    const bool was = IsExecuting();
    m_pendingEnds = 0;
    NotifyIfChanged(was);
}

void CCustomActionWrapper::DisconnectPart()
{
    m_action->Disconnect();
    // Read after the action's Disconnect: an end raised inside that call was already notified by
    // OnEnd, and an earlier reading would notify twice.
    const bool was = IsExecuting();
    m_pendingEnds = 0;
    NotifyIfChanged(was);
}

namespace {

// The view a connection looks objects up through: records the identifiers it found, so that the
// connection can follow them. The wrapped view is borrowed.
class CRecordingAppModel final : public IAppModelConnect
{
public:
    explicit CRecordingAppModel(IAppModelConnect& model) : m_model(model) {}
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        Runtime::IDynamicObject* object = m_model.GetObject(id);
        // Looking up "a", "b", "a" records two identifiers. One that is not found is not recorded,
        // so its later arrival triggers no reconnection.
        if (object && id && m_seen.insert(id).second)
            found.emplace_back(id);
        return object;
    }
    Runtime::IDynamicObject* PeekObject(const char* id) override { return m_model.PeekObject(id); }
    uint64_t GetObjectsStamp() override { return m_model.GetObjectsStamp(); }
    System::IThreadInvoker* GetThreadInvoker() override { return m_model.GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_model.GetTimerProvider(); }
    bool ThreadOwnsWindows() override { return m_model.ThreadOwnsWindows(); }
    const System::CFileGate* GetFileGate() override { return m_model.GetFileGate(); }
    std::shared_ptr<Core::CMemoryShare> GetMemoryShare() override { return m_model.GetMemoryShare(); }
    std::shared_ptr<CSkinElementBudget> GetElementBudget() override { return m_model.GetElementBudget(); }

    std::vector<std::string> found; // in the order first found

private:
    IAppModelConnect& m_model;
    std::unordered_set<std::string> m_seen;
};

// What a follower connects through again once the build is over: the model's objects and the
// services the link step gave it (the model's, which outlive its relinks). Only the relinks of a
// followed connection make one (key).
class CReconnectAppModel final : public IAppModelConnect, private Runtime::CObjectLink
{
public:
    // Copies the services out of the link view, which is a local of CFollowedConnect::Connect and
    // no longer exists when an object comes back.
    CReconnectAppModel(IAppObjectsDictionary& objects, IAppModelConnect& model,
                       const Runtime::CObjectLinkKey&)
        : m_objects(objects), m_invoker(model.GetThreadInvoker()), m_timers(model.GetTimerProvider()),
          m_gate(model.GetFileGate()), m_share(model.GetMemoryShare()), m_budget(model.GetElementBudget()),
          m_ownsWindows(model.ThreadOwnsWindows())
    {
    }
    Runtime::IDynamicObject* GetObject(const char* id) override { return m_objects.GetObject(id, LinkKey()); }
    uint64_t GetObjectsStamp() override { return m_objects.GetChangeStamp(); }
    System::IThreadInvoker* GetThreadInvoker() override { return m_invoker; }
    System::ITimerProvider* GetTimerProvider() override { return m_timers; }
    bool ThreadOwnsWindows() override { return m_ownsWindows; }
    const System::CFileGate* GetFileGate() override { return m_gate; }
    std::shared_ptr<Core::CMemoryShare> GetMemoryShare() override { return m_share; }
    std::shared_ptr<CSkinElementBudget> GetElementBudget() override { return m_budget; }

private:
    IAppObjectsDictionary& m_objects;
    System::IThreadInvoker* m_invoker;
    System::ITimerProvider* m_timers;
    const System::CFileGate* m_gate;
    std::shared_ptr<Core::CMemoryShare> m_share;
    std::shared_ptr<CSkinElementBudget> m_budget;
    bool m_ownsWindows;
};

// One identifier a followed connection looked up: its leaving and coming back reach the follower
// while the follower exists.
class CFollowRelink final : public IRelink
{
public:
    CFollowRelink(IConnectFollower& follower, std::shared_ptr<CReconnectAppModel> model)
        : m_follower(follower), m_alive(follower.GetAliveToken()), m_model(std::move(model))
    {
    }
    bool Link(IObjectResolver& resolver, const char* id, bool report) override
    {
        if (!FindObjectById<Runtime::IDynamicObject>(resolver, id, report, LinkKey()))
            return false;
        // Reports a return only after an Unlink, so each identifier adds to and takes from the
        // follower's count in pairs. The token is tested before m_follower is touched.
        if (m_gone && *m_alive)
            m_follower.ObjectBack(m_model);
        m_gone = false;
        return true;
    }
    void Unlink() override
    {
        if (!m_gone && *m_alive)
            m_follower.ObjectGone();
        m_gone = true;
    }

private:
    IConnectFollower& m_follower;
    std::shared_ptr<const bool> m_alive;
    std::shared_ptr<CReconnectAppModel> m_model;
    bool m_gone = false;
};

} // namespace

bool CFollowedConnect::Connect(CSkinModelFactory& factory, IConnectFollower& follower,
                               const std::function<bool(IAppModelConnect&)>& connect)
{
    CLinkAppModel link(factory, LinkKey());
    CRecordingAppModel model(link);
    const bool connected = connect(model);
    // One view is shared by all the relinks of this connection. They are made even when connect
    // returned false, for whatever it had found.
    auto reconnect = std::make_shared<CReconnectAppModel>(factory.GetObjects(), link, LinkKey());
    for (const std::string& id : model.found)
        factory.LinkNow(id.c_str(), std::make_unique<CFollowRelink>(follower, reconnect));
    return connected;
}

bool CCustomActionConnect::Execute()
{
    return CFollowedConnect::Connect(m_factory, m_wrapper, [&](IAppModelConnect& model) {
        ICustomAction& action = m_wrapper.GetAction();
        // The log is the action's context only during this first connection; a reconnection
        // through ConnectPart does not set it.
        void* previous = action.ExchangeContext(m_factory.GetMessageLog());
        const bool connected = action.Connect(model);
        action.ExchangeContext(previous);
        return connected;
    });
}

} // namespace Orlo::AppEngine
