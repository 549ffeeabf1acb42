/*
 * Gives a client thread access to an event provider or an action that lives on another thread.
 * Listeners added and removed on the source's thread pass its changes to the client's thread,
 * where the proxies' own events fire. When an action's enabled state or description changes, a
 * flag is set and UpdateValue runs on the client, which calls back to the source's thread to renew
 * the copy. Flags, counts and states cross between the threads as atomics, while m_lock guards
 * only the choice of what to fetch.
 */
#include "datamodel/thread_proxies.h"

#include "system/synchronous_calls.h"
#include "system/thread_invokers.h"

namespace Orlo::DataModel {

Core::CEventProvider* GetChangedEventProvider(const IConstObjectInfo& info)
{
    return dynamic_cast<Core::CEventProvider*>(&info.GetChangedEvent());
}

CProxyClientCalls::CProxyClientCalls(System::IThreadInvoker* clientInvoker)
    : m_invoker(clientInvoker),
      m_calls(clientInvoker ? std::make_unique<System::CCancellableThreadInvoker>(clientInvoker) : nullptr)
{
}

// Defined here because the header only declares CCancellableThreadInvoker, and unique_ptr needs
// the full type to delete it.
CProxyClientCalls::~CProxyClientCalls() = default;

bool CProxyClientCalls::IsClientThread() const
{
    return !m_invoker || m_invoker->IsInvokerThread();
}

bool CProxyClientCalls::Post(Core::ICommand* command)
{
    return m_calls && m_calls->InvokeAsync(command, false);
}

bool CProxyClientCalls::Run(Core::ICommand* command)
{
    return m_calls && m_calls->InvokeSync(command, false);
}

void CProxyClientCalls::Cancel()
{
    // Only the cancellable wrapper goes; m_invoker stays, so HasInvoker and IsClientThread answer
    // as before while Post and Run return false.
    m_calls.reset();
}

CEventProviderMTProxy::CEventProviderMTProxy(Core::IEventProvider* source,
                                             System::IThreadInvoker* clientInvoker,
                                             System::IThreadInvoker* sourceInvoker)
    : m_sourceInvoker(sourceInvoker), m_client(clientInvoker), m_source(source),
      m_sourceListener(this, &CEventProviderMTProxy::OnSourceNotify),
      m_notifyCommand(static_cast<Core::INotify*>(this), &Core::INotify::Notify)
{
    // The waiting call puts the listener in on the source's thread before construction ends. With
    // a null source, no source invoker is needed.
    if (m_source)
        m_sourceInvoker->InvokeSync(
            Core::MakeCommand([this] { m_source->AddListener(&m_sourceListener); }).release(), true);
}

CEventProviderMTProxy::~CEventProviderMTProxy()
{
    if (m_source)
        m_sourceInvoker->InvokeSync(
            Core::MakeCommand([this] { m_source->Disconnect(&m_sourceListener); }).release(), true);
    // No source notification can post any more; what is still queued must not run.
    m_client.Cancel();
}

void CEventProviderMTProxy::OnSourceNotify()
{
    // With no client invoker this counts as the client's thread, so listeners are called right
    // here on the notifying thread; otherwise the source goes on without waiting for them.
    if (m_client.IsClientThread())
        Notify();
    else
        m_client.Post(&m_notifyCommand);
}

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

CConstActionMTProxy::CConstActionMTProxy(IConstAction* source, System::IThreadInvoker* clientInvoker,
                                         System::IThreadInvoker* sourceInvoker)
    : m_beginExecutingCommand(this, &CConstActionMTProxy::OnBeginExecuting),
      m_endExecutingCommand(this, &CConstActionMTProxy::OnEndExecuting),
      m_updateCommand(this, &IProxyValueUpdate::UpdateValue),
      m_copyInfoCommand(this, &CConstActionMTProxy::CopyInfo),
      m_readEnabledCommand(this, &CConstActionMTProxy::ReadEnabled),
      m_executeCommand(this, &CConstActionMTProxy::ExecuteSource), m_client(clientInvoker),
      m_sourceInvoker(sourceInvoker), m_source(source)
{
    if (m_source)
        m_sourceInvoker->InvokeSync(Core::MakeCommand([this] { Connect(); }).release(), true);
    if (m_executingCount.load() > 0)
        m_executingChangedEvent.Notify();
}

CConstActionMTProxy::~CConstActionMTProxy()
{
    // The source lets go first, so its listeners add no more calls; then the queued ones, which
    // point to commands in this object, are cancelled.
    if (m_source)
        m_sourceInvoker->InvokeSync(Core::MakeCommand([this] { Disconnect(); }).release(), true);
    m_client.Cancel();
}

void CConstActionMTProxy::Connect()
{
    m_executingListener = std::make_unique<Core::TCommand<CConstActionMTProxy>>(
        this, &CConstActionMTProxy::OnSourceExecutingChanged);
    m_enableListener = std::make_unique<Core::TCommand<CConstActionMTProxy>>(
        this, &CConstActionMTProxy::OnSourceEnableChanged);
    m_infoListener = std::make_unique<Core::TCommand<CConstActionMTProxy>>(
        this, &CConstActionMTProxy::OnSourceInfoChanged);
    if (auto* event = m_source->GetExecutingChangedEvent())
        event->AddListener(m_executingListener.get());
    if (auto* event = m_source->GetEnableChangedEvent())
        event->AddListener(m_enableListener.get());
    if (const auto* info = m_source->GetInfo())
        info->GetChangedEvent().AddListener(m_infoListener.get());
    CopyInfo();
    // A source already running counts as one run, and the end it reports later takes that run off
    // the count again.
    if (m_source->IsExecuting())
        m_executingCount.fetch_add(1);
}

void CConstActionMTProxy::Disconnect()
{
    if (auto* event = m_source->GetExecutingChangedEvent())
        event->Disconnect(m_executingListener.get());
    if (auto* event = m_source->GetEnableChangedEvent())
        event->Disconnect(m_enableListener.get());
    if (const auto* info = m_source->GetInfo())
        info->GetChangedEvent().Disconnect(m_infoListener.get());
    m_executingListener.reset();
    m_enableListener.reset();
    m_infoListener.reset();
}

void CConstActionMTProxy::CopyInfo()
{
    // The copy owns a clone of the metadata: the source's may change or go on its own thread
    // while the client reads the copy.
    if (const auto* info = m_source->GetInfo())
        CopyKeepingMetadata(m_info, info->GetMetadata(), m_metadataSource,
                            [&] { m_info.CopyFromSilently(info); });
    // Cleared on the thread that sets it in OnSourceInfoChanged, so no change can fall between the
    // copy and this line.
    m_infoChanged.store(false);
}

void CConstActionMTProxy::ReadEnabled()
{
    m_enabledChanged.store(false);
    m_enabled.store(m_source->IsEnabled());
}

void CConstActionMTProxy::ExecuteSource()
{
    m_executingSource.store(true);
    m_source->Execute();
    m_executingSource.store(false);
}

void CConstActionMTProxy::Execute()
{
    if (!m_enabled.load())
        return;
    // fetch_add returns the old count, so only a step from 0 to 1 fires. If the source was already
    // running, Execute moves the count from 1 to 2 and back, and neither step fires an event.
    if (m_executingCount.fetch_add(1) == 0)
        m_executingChangedEvent.Notify();
    {
        // A skin's run of an action whose thread is busy past its turn is cut with the turn.
        const System::CSyncCallDeadline bounded(System::SkinTurnWaitNs());
        m_sourceInvoker->InvokeSync(&m_executeCommand, false);
    }
    if (m_executingCount.fetch_sub(1) == 1)
        m_executingChangedEvent.Notify();
}

void CConstActionMTProxy::OnSourceExecutingChanged()
{
    // The proxy's own Execute counts its run of the source already.
    if (!m_client.HasInvoker() || m_executingSource.load())
        return;
    // The state is read now, on the source's thread, and sent as a begin or an end, so a run that
    // is over before the client gets to it still shows both steps.
    m_client.Post(m_source->IsExecuting() ? &m_beginExecutingCommand : &m_endExecutingCommand);
}

void CConstActionMTProxy::OnSourceEnableChanged()
{
    // Set before the call, as UpdateValue looks at it. If there is no client invoker or updates
    // are off, the flag keeps the change for a later UpdateValue.
    m_enabledChanged.store(true);
    m_client.Run(&m_updateCommand);
}

void CConstActionMTProxy::OnSourceInfoChanged()
{
    m_infoChanged.store(true);
    m_client.Run(&m_updateCommand);
}

void CConstActionMTProxy::OnBeginExecuting()
{
    if (m_executingCount.fetch_add(1) == 0)
        m_executingChangedEvent.Notify();
}

void CConstActionMTProxy::OnEndExecuting()
{
    if (m_executingCount.fetch_sub(1) == 1)
        m_executingChangedEvent.Notify();
}

void CConstActionMTProxy::UpdateValue()
{
    // The lock covers the decision only, not the waits for the source's thread nor the
    // listeners: a client thread serving its own call queue while it waits would otherwise
    // take the queue's lock and this one in both orders.
    bool enabledChanged = false;
    bool infoChanged = false;
    {
        Core::CScopedLock guard(m_lock);
        // The flags stay set while updates are off, so the first call after they are on again
        // delivers the change.
        if (!m_updatesActive.load())
            return;
        enabledChanged = m_enabledChanged.load();
        infoChanged = m_infoChanged.load();
    }
    if (enabledChanged) {
        const bool before = m_enabled.load();
        // Past what the reader may wait, the last copy answers and the flag stays for the next.
        const System::CSyncCallDeadline bounded(System::BoundedWaitNs());
        m_sourceInvoker->InvokeSync(&m_readEnabledCommand, false);
        // A source switched off and on again before this read gives true both times and stays
        // quiet.
        if (m_enabled.load() != before)
            m_enableChangedEvent.Notify();
    }
    if (infoChanged) {
        RefreshInfo();
        if (auto* event = GetChangedEventProvider(m_info))
            event->Notify();
    }
}

void CConstActionMTProxy::RefreshInfo()
{
    {
        // Checked again because the lock was released since UpdateValue decided, and an enable
        // listener may have turned updates off or refreshed the copy already.
        Core::CScopedLock guard(m_lock);
        if (!m_infoChanged.load() || !m_updatesActive.load())
            return;
    }
    const System::CSyncCallDeadline bounded(System::BoundedWaitNs());
    m_sourceInvoker->InvokeSync(&m_copyInfoCommand, false);
}

void CConstActionMTProxy::SetUpdateEnabled(bool enabled)
{
    // The lock keeps the switch out of a decision in progress; a read already begun still
    // finishes. Turning updates on delivers nothing by itself.
    Core::CScopedLock guard(m_lock);
    m_updatesActive.store(enabled);
}

} // namespace Orlo::DataModel::Objects
