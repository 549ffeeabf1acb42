#include "appengine/model/model_triggers.h"

#include <cmath>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>

#include "appengine/model/model_object_factories.h"
#include "appengine/model/worker_skin_model.h"
#include "appengine/skin/skin_model_exposure.h"
#include "core/message_log.h"
#include "core/output_budget.h"
#include "core/string_tokenizer.h"
#include "core/value_holders.h"
#include "core/work_clock.h"
#include "datamodel/actions.h"
#include "datamodel/object_groups.h"
#include "system/shell.h"
#include "system/thread_invokers.h"

namespace Orlo::AppEngine {

// Triggers.

CActionTrigger::CActionTrigger(System::IThreadInvoker* invoker, Core::ICapture* capture)
    : m_clock(Core::CWorkTurn::CurrentHold()),
      m_invoker(invoker ? std::make_unique<System::CScopeThreadInvoker>(invoker) : nullptr), m_capture(capture)
{
    // A dropped run's gesture ends as its run would have ended it.
    if (m_invoker)
        m_invoker->SetDropped([this](int count) {
            for (int i = 0; i < count; ++i)
                EndOwnCapture();
        });
}

CActionTrigger::~CActionTrigger()
{
    Disconnect();
    // Runs still queued never reach the destroyed trigger.
    m_invoker.reset();
}

void CActionTrigger::SetEvent(Core::IEventProvider* event)
{
    if (m_event)
        m_event->Disconnect(this);
    m_event = event;
    if (m_event)
        m_event->Connect(this);
}

void CActionTrigger::Execute()
{
    if (m_paused) {
        m_pending = true;
        return;
    }
    if (m_condition) {
        const double value = m_condition->GetValue();
        if (value == 0.0 || std::isnan(value))
            return;
    }
    // An action fired inside the user's gesture joins it: the nested begin keeps the GUI's
    // counted capture open until the action is done. Outside a gesture no capture is made.
    if (m_capture && m_capture->IsCaptured()) {
        ++m_captureCount;
        m_capture->BeginCapture();
    }
    if (m_async && m_invoker) {
        if (m_invoker->GetPendingCount() >= kMaxQueuedRuns) {
            if (!std::exchange(m_dropTold, true))
                CoreUtilities::WarnOutput(nullptr, "an asynchronous trigger has " + std::to_string(kMaxQueuedRuns) +
                                                       " runs waiting; events that come before they run are dropped");
            EndOwnCapture();
            return;
        }
        // The invoker owns the command from here on, also when it refuses it.
        if (m_invoker->InvokeAsync(MakeTriggerCommand(this, &CActionTrigger::Run), true))
            return;
        EndOwnCapture();
        return;
    }
    Run();
}

void CActionTrigger::Run()
{
    if (m_paused) {
        // The run waits for the trigger to come back, but the user's gesture it joined ends now:
        // the host would otherwise hold it open as long as the trigger stays paused.
        m_pending = true;
        EndOwnCapture();
        return;
    }
    if (m_action)
        m_action->Execute();
    EndOwnCapture();
}

void CActionTrigger::EndOwnCapture()
{
    if (m_capture && m_captureCount > 0) {
        --m_captureCount;
        m_capture->EndCapture();
    }
}

void CActionTrigger::SetPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (!paused && m_pending) {
        m_pending = false;
        // The skin's work, though its resume runs whole: on the skin's clock, cut at its limit.
        Core::CSkinListenerTurns turns;
        using ERun = Core::CSkinListenerTurns::ERun;
        const ERun how = turns.Admit(m_clock);
        if (how == ERun::kLeftOut)
            return;
        if (how == ERun::kOwnTurn) {
            const Core::CSkinListenerTurns::CRun checked;
            Execute();
        } else {
            Execute();
        }
    }
}

void CActionTrigger::Disconnect()
{
    SetEvent(nullptr);
    m_action = nullptr;
    while (m_capture && m_captureCount > 0)
        EndOwnCapture();
}

// Timers.

CAppEngineTimer::CAppEngineTimer(System::ITimerProvider* provider) : m_provider(provider) {}

CAppEngineTimer::~CAppEngineTimer()
{
    SetEnabled(false);
}

int CAppEngineTimer::GetEffectivePeriod() const
{
    return m_period < kMinimumPeriodMs ? kMinimumPeriodMs : m_period;
}

void CAppEngineTimer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (m_provider && !m_retired) {
        if (enabled)
            m_provider->AddTimer(GetEffectivePeriod(), this);
        else
            m_provider->RemoveTimer(this, false);
    }
    m_enableChangedEvent.Notify();
}

void CAppEngineTimer::SetRefreshTime(int ms)
{
    if (ms == m_period)
        return;
    m_period = ms;
    if (m_enabled && m_provider && !m_retired) {
        m_provider->RemoveTimer(this, false);
        m_provider->AddTimer(GetEffectivePeriod(), this);
    }
}

void CAppEngineTimer::SetRetired(bool retired)
{
    if (retired == m_retired)
        return;
    m_retired = retired;
    if (m_enabled && m_provider) {
        if (retired)
            m_provider->RemoveTimer(this, false);
        else
            m_provider->AddTimer(GetEffectivePeriod(), this);
    }
}

// Event connectors.

CEventConnector::CEventConnector(Core::IEventProvider* event, Core::ICommand* listener)
    : m_event(event), m_listener(listener)
{
    if (m_event && m_listener)
        m_event->Connect(m_listener);
}

void CEventConnector::Disconnect()
{
    if (m_event && m_listener)
        m_event->Disconnect(m_listener);
    m_event = nullptr;
}

// Group listeners.

CGroupModelListener::CGroupModelListener(IAppObjectsDictionary* source,
                                         DataModel::IObjectsGroup* group, const char* namePattern,
                                         const char* aliasPattern)
    : m_addedListener(this, &CGroupModelListener::OnEntryAdded),
      m_removedListener(this, &CGroupModelListener::OnEntryRemoved), m_source(source), m_group(group),
      m_namePattern(namePattern ? namePattern : ""),
      m_aliasPattern(aliasPattern && *aliasPattern ? aliasPattern : (namePattern ? namePattern : "")),
      m_prefix(m_namePattern.GetString(), std::strcspn(m_namePattern.GetString(), "*?"))
{
}

CGroupModelListener::~CGroupModelListener()
{
    Disconnect();
}

bool CGroupModelListener::Connect()
{
    if (!m_source)
        return false;
    // Only the names that start as the pattern does can match: those are walked and followed,
    // so a group of one item's objects costs nothing when other items come and go.
    // Adding to the group may not add to the dictionary, so the walk stays valid.
    m_source->ForEachWithPrefix(m_prefix.c_str(), [this](const char* id, Runtime::IDynamicObject* object) {
        Runtime::IConstDynamicObjectsDictionary::Entry entry{id, object};
        OnEntryAdded(entry);
    });
    if (!m_connected) {
        m_source->FollowIds(m_prefix.c_str(), IAppObjectsDictionary::EFollow::kPrefix, &m_addedListener,
                            &m_removedListener);
        m_connected = true;
    }
    return true;
}

bool CGroupModelListener::Alias(const Runtime::IConstDynamicObjectsDictionary::Entry& entry,
                                Core::CCharString& alias) const
{
    if (!m_group || !entry.object || !entry.id || !MatchIdPattern(m_namePattern.GetString(), entry.id))
        return false;
    alias = CoreUtilities::SubstituteWildcards(entry.id, m_namePattern, m_aliasPattern, '*');
    return true;
}

void CGroupModelListener::OnEntryAdded(Runtime::IConstDynamicObjectsDictionary::Entry& entry)
{
    Core::CCharString alias;
    if (!Alias(entry, alias))
        return;
    // A pattern that matches the group's own name would make it a member of itself.
    if (Runtime::GetInterface<DataModel::IObjectsGroup>(*entry.object) == m_group)
        return;
    m_group->Add(alias.GetString(), entry.object);
}

void CGroupModelListener::OnEntryRemoved(Runtime::IConstDynamicObjectsDictionary::Entry& entry)
{
    Core::CCharString alias;
    if (Alias(entry, alias) && Runtime::HoldsObject(m_group->GetObjects(), alias.GetString(), entry.object))
        m_group->Remove(alias.GetString());
}

void CGroupModelListener::Disconnect()
{
    if (m_source && m_connected)
        m_source->UnfollowIds(m_prefix.c_str(), IAppObjectsDictionary::EFollow::kPrefix, &m_addedListener,
                              &m_removedListener);
    m_connected = false;
    m_source = nullptr;
    m_group = nullptr;
}

// URLs.

COpenUrlFunctionWrapperCommand::COpenUrlFunctionWrapperCommand(Core::IMessageLog* log, Opener opener)
    : m_log(log), m_opener(opener ? opener : &System::ShellOpen)
{
}

bool COpenUrlFunctionWrapperCommand::IsOpenableUrl(const char* url)
{
    if (!url)
        return false;
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (strncasecmp(url, scheme, std::strlen(scheme)) == 0)
            return url[std::strlen(scheme)] != '\0';
    return false;
}

bool COpenUrlFunctionWrapperCommand::Connect(DataModel::Objects::IConstCaptureString& url)
{
    m_url = &url;
    return true;
}

void COpenUrlFunctionWrapperCommand::Execute()
{
    if (!m_url)
        return;
    Core::IMessageLog* log = GetLog();
    const char* text = m_url->GetValue();
    if (!IsOpenableUrl(text)) {
        // A skin must not start programs or open local files through a URL string.
        if (log) {
            Core::CCharString message("OpenUrl: '");
            message.Append(text ? text : "");
            message.Append("' is not a web or mail address; not opened");
            log->Log(1, message.GetString(), 0);
        }
        return;
    }
    // A skin's timer or load must not send data out through the desktop's opener; one click
    // opens one.
    if (!System::TakeUserGesture()) {
        // One warning per command: a timer would repeat it at its rate.
        if (log && !std::exchange(m_gestureWarned, true)) {
            Core::CCharString message("OpenUrl: '");
            message.Append(text);
            message.Append("' is opened only on a click or key press; not opened");
            log->Log(1, message.GetString(), 0);
        }
        return;
    }
    // Without the desktop's opener (no xdg-open) nothing shows: the log says what would have.
    if (!m_opener(text, nullptr) && log) {
        Core::CCharString message("OpenUrl: '");
        message.Append(text);
        message.Append("' could not be opened: no program that opens it (xdg-open) was found");
        log->Log(1, message.GetString(), 0);
    }
}

bool CWorkerModelPostBuildCommand::Execute()
{
    if (m_worker)
        m_worker->Start();
    return true;
}

} // namespace Orlo::AppEngine
