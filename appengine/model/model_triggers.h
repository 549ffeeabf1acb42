#pragma once

#include <memory>
#include <string>

#include "appengine/model/skin_model.h"
#include "appengine/skin/app_objects_dictionary.h"
#include "core/char_string.h"
#include "core/command.h"
#include "core/event_provider.h"
#include "core/object_dictionary.h"
#include "core/thread_invoker.h"
#include "datamodel/link_interfaces.h"
#include "datamodel/param_capture.h"
#include "datamodel/string_capture.h"

namespace Orlo::Core {
class ICapture;
class IMessageLog;
} // namespace Orlo::Core

namespace Orlo::DataModel {
class IObjectsGroup;
namespace Objects {
class IConstAction;
} // namespace Objects
} // namespace Orlo::DataModel

namespace Orlo::System {
class CScopeThreadInvoker;
class IThreadInvoker;
class ITimerProvider;
} // namespace Orlo::System

// The small active objects of a model: triggers that run an action when an event fires, timers,
// event connectors, group listeners that follow the model's dictionary, the URL opener and the
// command that starts a worker model after the build. Each belongs to its model's thread; the
// model holds them and disconnects them before it destroys them.
namespace Orlo::AppEngine {

class CWorkerSkinModel;

// Runs an action when its event fires, once the optional condition is a non-zero number. While
// the GUI capture (a counted one) is held, the run takes a nested capture of its own so the
// gesture stays open until the action is done; while it is free no capture is made. An
// asynchronous trigger runs through the model's invoker; runs still queued when the trigger is
// destroyed, or when the scope it was built in stops (its item retired), are dropped: they never
// run, nor when the scope runs again (an action of a stopped scope does not run). It keeps at
// most kMaxQueuedRuns runs waiting and drops the events that come meanwhile (told once): triggers
// on what their own actions change, several to an event, queued runs without end (hundreds of
// megabytes while the GUI thread drained them).
class CActionTrigger final : public virtual DataModel::IDisconnectAndPause, public virtual Core::ICommand
{
public:
    static constexpr int kMaxQueuedRuns = 16;

    // Both borrowed and may be null; the invoker must outlive the trigger.
    CActionTrigger(System::IThreadInvoker* invoker, Core::ICapture* capture);
    CActionTrigger(const CActionTrigger&) = delete;
    CActionTrigger& operator=(const CActionTrigger&) = delete;
    ~CActionTrigger() override;

    void SetAction(DataModel::Objects::IConstAction* action) { m_action = action; }
    // Leaves the previous event, listens to the new one (null: none).
    void SetEvent(Core::IEventProvider* event);
    // Borrowed; null runs unconditionally.
    void SetCondition(DataModel::Objects::IConstCaptureParam* condition) { m_condition = condition; }
    void SetAsync(bool async) { m_async = async; }
    int GetCaptureCount() const { return m_captureCount; }

    // ICommand: the event fired.
    void Execute() override;
    // IDisconnectAndPause: an event while paused runs once on resume.
    void SetPaused(bool paused) override;
    // IDisconnect: leaves event and action and ends the captures the trigger began.
    void Disconnect() override;

private:
    void Run();
    void EndOwnCapture();

    Core::IEventProvider* m_event = nullptr;
    DataModel::Objects::IConstAction* m_action = nullptr;
    bool m_paused = false;
    bool m_pending = false;
    // The clock of the skin whose turn made the trigger: a run put off while paused runs on it
    // when a resume (inside the scope tree's whole walk) lets it go.
    std::weak_ptr<Core::CWorkClock> m_clock;
    bool m_async = false;
    bool m_dropTold = false;
    std::unique_ptr<System::CScopeThreadInvoker> m_invoker;
    DataModel::Objects::IConstCaptureParam* m_condition = nullptr;
    Core::ICapture* m_capture;
    int m_captureCount = 0;
};

// Notifies its elapsed event every period while enabled. Starts disabled.
class CAppEngineTimer final : public virtual Core::IRefreshTime,
                              public virtual Core::IEnable,
                              public virtual Core::ICommand,
                              public IRetirable
{
public:
    // Periods below this run at it: 0 would be a busy loop on the message loop.
    static constexpr int kMinimumPeriodMs = 10;

    // Borrowed; must outlive the timer.
    explicit CAppEngineTimer(System::ITimerProvider* provider);
    CAppEngineTimer(const CAppEngineTimer&) = delete;
    CAppEngineTimer& operator=(const CAppEngineTimer&) = delete;
    // Unregisters an enabled timer and notifies the change first.
    ~CAppEngineTimer() override;

    Core::IEventProvider* GetElapsedEvent() { return &m_elapsedEvent; }
    // The period the provider runs it at.
    int GetEffectivePeriod() const;

    // IRefreshTime
    void SetRefreshTime(int ms) override;
    int GetRefreshTime() override { return m_period; }
    // IConstEnable / IEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void SetEnabled(bool enabled) override;
    // ICommand: one period elapsed.
    void Execute() override { m_elapsedEvent.Notify(); }
    // IRetirable: retired with its collection item, it leaves the provider and comes back as it
    // was; its enabled state stays what the skin set.
    void SetRetired(bool retired) override;

private:
    Core::CEventProvider m_enableChangedEvent;
    Core::CEventProvider m_elapsedEvent;
    System::ITimerProvider* m_provider;
    int m_period = 0;
    bool m_enabled = false;
    bool m_retired = false;
};

// Keeps a listener connected to an event until disconnected. Both borrowed.
class CEventConnector final : public virtual Core::IDisconnect
{
public:
    CEventConnector(Core::IEventProvider* event, Core::ICommand* listener);
    void Disconnect() override;

private:
    Core::IEventProvider* m_event;
    Core::ICommand* m_listener;
};

// Keeps a group filled with the dictionary's objects whose names match a pattern, now and
// later, each under its alias (the pattern's "*" runs put into the alias pattern). The group
// never joins itself.
class CGroupModelListener final : public virtual Core::IDisconnect
{
public:
    // Borrowed; both must outlive the listener or it must be disconnected first. An empty alias
    // pattern is the name pattern.
    CGroupModelListener(IAppObjectsDictionary* source, DataModel::IObjectsGroup* group,
                        const char* namePattern, const char* aliasPattern);
    CGroupModelListener(const CGroupModelListener&) = delete;
    CGroupModelListener& operator=(const CGroupModelListener&) = delete;
    ~CGroupModelListener() override;

    // Adds the matching objects there are and follows the dictionary; false without a source.
    bool Connect();
    void OnEntryAdded(Runtime::IConstDynamicObjectsDictionary::Entry& entry);
    void OnEntryRemoved(Runtime::IConstDynamicObjectsDictionary::Entry& entry);

    // IDisconnect
    void Disconnect() override;

private:
    bool Alias(const Runtime::IConstDynamicObjectsDictionary::Entry& entry, Core::CCharString& alias) const;

    Core::TArgCommand<CGroupModelListener, Runtime::IConstDynamicObjectsDictionary::Entry&> m_addedListener;
    Core::TArgCommand<CGroupModelListener, Runtime::IConstDynamicObjectsDictionary::Entry&> m_removedListener;
    IAppObjectsDictionary* m_source;
    DataModel::IObjectsGroup* m_group;
    Core::CCharString m_namePattern;
    Core::CCharString m_aliasPattern;
    std::string m_prefix; // what the pattern starts with before its first wildcard
    bool m_connected = false;
};

// Opens the URL a string object holds. Only web and mail addresses are opened; anything else
// (files, programs, other schemes) is refused with a warning.
class COpenUrlFunctionWrapperCommand final : public virtual Core::ICommand,
                                             public virtual Core::IDisconnect,
                                             public virtual Core::TIConnect<DataModel::Objects::IConstCaptureString>
{
public:
    using Opener = bool (*)(const char* document, const char* program);

    // log is borrowed and may be null; opener defaults to the desktop's handler.
    explicit COpenUrlFunctionWrapperCommand(Core::IMessageLog* log = nullptr, Opener opener = nullptr);
    // Logs to the dictionary's log of the moment instead (borrowed, must outlive the command): a
    // collection item's build log is gone once the item is built.
    void SetLogSource(const IConstAppObjectsDictionary* objects) { m_logSource = objects; }

    // True for "http://", "https://" and "mailto:" addresses (scheme in any letter case).
    static bool IsOpenableUrl(const char* url);

    // TIConnect: borrowed, must outlive the command or be disconnected first.
    bool Connect(DataModel::Objects::IConstCaptureString& url) override;
    // Null lets go.
    void SetUrl(DataModel::Objects::IConstCaptureString* url) { m_url = url; }
    // IDisconnect
    void Disconnect() override { m_url = nullptr; }
    // ICommand
    void Execute() override;

private:
    Core::IMessageLog* GetLog() const { return m_logSource ? m_logSource->GetMessageLog() : m_log; }

    DataModel::Objects::IConstCaptureString* m_url = nullptr;
    const IConstAppObjectsDictionary* m_logSource = nullptr;
    Core::IMessageLog* m_log;
    Opener m_opener;
    bool m_gestureWarned = false;
};

// Starts a worker model once the enclosing model is linked.
class CWorkerModelPostBuildCommand final : public Core::TIReturnCommand<bool>
{
public:
    explicit CWorkerModelPostBuildCommand(CWorkerSkinModel* worker) : m_worker(worker) {}
    bool Execute() override;

private:
    CWorkerSkinModel* m_worker;
};

} // namespace Orlo::AppEngine
