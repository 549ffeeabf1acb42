#pragma once

#include <atomic>
#include <memory>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/thread_invoker.h"
#include "datamodel/actions.h"

namespace Orlo::System {
class CCancellableThreadInvoker;
} // namespace Orlo::System

namespace Orlo::DataModel {

// What every multi-thread proxy and timer proxy offers to refresh its copies of another
// thread's object.
class IProxyValueUpdate
{
public:
    // Delivers, on the calling thread, the notifications owed since the last call. Nothing while
    // updates are off.
    virtual void UpdateValue() = 0;
    // Off: nothing is fetched from the source and reads return the copies as they are. Writes,
    // gestures and the disconnection at destruction ignore it.
    virtual void SetUpdateEnabled(bool enabled) = 0;
    virtual ~IProxyValueUpdate() = default;
};

// The provider behind a description's changed event, to silence it around a copy and to notify
// it; null for a description whose event is no CEventProvider.
Core::CEventProvider* GetChangedEventProvider(const IConstObjectInfo& info);

// Runs copyAll, which copies a source description into copy (cloning its metadata), but keeps
// the metadata clone that copy holds while the source keeps the metadata object it was cloned
// from (clonedFrom, updated here): objects made from the clone, such as a skin's
// "<id>.meta.<name>" items, live as long as the copy, through every change of the rest of the
// source's description. The copy's changed event stays as quiet as copyAll leaves it.
template <class CopyAll>
void CopyKeepingMetadata(CObjectInfo& copy, const Runtime::IClonableNamedObjectsFactory* sourceMetadata,
                         const Runtime::IClonableNamedObjectsFactory*& clonedFrom, CopyAll copyAll)
{
    const Runtime::IClonableNamedObjectsFactory* kept = copy.GetMetadata();
    if (!kept || sourceMetadata != clonedFrom) {
        copyAll();
        clonedFrom = sourceMetadata;
        return;
    }
    Core::CEventProvider* event = GetChangedEventProvider(copy);
    const bool enabled = event && event->IsEnabled();
    if (event)
        event->SetEnabled(false);
    copy.AttachMetadata(kept, false); // lent for the copy
    copyAll();
    copy.AttachMetadata(kept, true); // the fresh clone goes, ours is owned again
    if (event)
        event->SetEnabled(enabled);
}

// The client's side of a proxy's posted calls: notifications travel to the client's thread
// through it, and destroying it cancels the calls still on their way, so that none reaches a
// proxy that is gone. Null client invoker: no calls are posted.
class CProxyClientCalls
{
public:
    explicit CProxyClientCalls(System::IThreadInvoker* clientInvoker);
    CProxyClientCalls(const CProxyClientCalls&) = delete;
    CProxyClientCalls& operator=(const CProxyClientCalls&) = delete;
    ~CProxyClientCalls();

    bool HasInvoker() const { return m_invoker != nullptr; }
    System::IThreadInvoker* GetInvoker() const { return m_invoker; }
    // No client invoker, or the calling thread is the client's.
    bool IsClientThread() const;
    // Queues the member command (not owned) for the client's thread; false without an invoker.
    bool Post(Core::ICommand* command);
    // Runs the command on the client's thread and waits; false without an invoker.
    bool Run(Core::ICommand* command);
    // Cancels the calls still queued (waiting for one in progress); later posts are refused.
    void Cancel();

private:
    System::IThreadInvoker* m_invoker;
    std::unique_ptr<System::CCancellableThreadInvoker> m_calls;
};

// Re-fires another thread's event provider on the client's thread. The source and both
// invokers are borrowed and must outlive the proxy; listeners connect to the proxy, from any
// thread. Destroying the proxy disconnects it on the source's thread and cancels the
// notifications still queued for the client.
class CEventProviderMTProxy : public System::CMTEventProvider
{
public:
    CEventProviderMTProxy(Core::IEventProvider* source, System::IThreadInvoker* clientInvoker,
                          System::IThreadInvoker* sourceInvoker);
    CEventProviderMTProxy(const CEventProviderMTProxy&) = delete;
    CEventProviderMTProxy& operator=(const CEventProviderMTProxy&) = delete;
    ~CEventProviderMTProxy() override;

private:
    void OnSourceNotify();

    System::IThreadInvoker* m_sourceInvoker;
    CProxyClientCalls m_client;
    Core::IEventProvider* m_source;
    Core::TCommand<CEventProviderMTProxy> m_sourceListener;
    Core::TCommand<Core::INotify> m_notifyCommand;
};

} // namespace Orlo::DataModel

namespace Orlo::DataModel::Objects {

class IConstActionProxy : public virtual IConstAction, public virtual IProxyValueUpdate
{
};

// A read-only action of another thread. Its enabled and executing states and its description
// are copies kept in step with the source; Execute runs the source's Execute on the source's
// thread and waits. The description copy owns a clone of the source's metadata. Source and
// invokers are borrowed and must outlive the proxy; used on the client's thread.
class CConstActionMTProxy : public virtual IConstActionProxy
{
public:
    CConstActionMTProxy(IConstAction* source, System::IThreadInvoker* clientInvoker,
                        System::IThreadInvoker* sourceInvoker);
    CConstActionMTProxy(const CConstActionMTProxy&) = delete;
    CConstActionMTProxy& operator=(const CConstActionMTProxy&) = delete;
    ~CConstActionMTProxy() override;

    // IConstEnable
    bool IsEnabled() const override { return m_enabled.load(); }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }

    // ICommand: nothing while the enabled copy is false.
    void Execute() override;

    // IConstAction
    bool IsExecuting() const override { return m_executingCount.load() > 0; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingChangedEvent; }
    const IConstActionInfo* GetInfo() const override { return &m_info; }

    // IProxyValueUpdate
    void UpdateValue() override;
    void SetUpdateEnabled(bool enabled) override;

private:
    // Source's thread.
    void Connect();
    void Disconnect();
    void CopyInfo();
    void ReadEnabled();
    void ExecuteSource();
    void OnSourceExecutingChanged();
    void OnSourceEnableChanged();
    void OnSourceInfoChanged();
    // Client's thread.
    void OnBeginExecuting();
    void OnEndExecuting();
    void RefreshInfo();

    CActionInfo m_info;
    // The source's metadata object that the copy's metadata was cloned from (source's thread).
    const Runtime::IClonableNamedObjectsFactory* m_metadataSource = nullptr;
    Core::TCommand<CConstActionMTProxy> m_beginExecutingCommand;
    Core::TCommand<CConstActionMTProxy> m_endExecutingCommand;
    Core::TCommand<IProxyValueUpdate> m_updateCommand;
    Core::TCommand<CConstActionMTProxy> m_copyInfoCommand;
    Core::TCommand<CConstActionMTProxy> m_readEnabledCommand;
    Core::TCommand<CConstActionMTProxy> m_executeCommand;
    std::unique_ptr<Core::ICommand> m_executingListener;
    std::unique_ptr<Core::ICommand> m_enableListener;
    std::unique_ptr<Core::ICommand> m_infoListener;
    CProxyClientCalls m_client;
    System::IThreadInvoker* m_sourceInvoker;
    IConstAction* m_source;
    Core::CEventProvider m_enableChangedEvent;
    Core::CEventProvider m_executingChangedEvent;
    std::atomic<bool> m_enabled{true};
    std::atomic<int> m_executingCount{0};
    std::atomic<bool> m_executingSource{false};
    std::atomic<bool> m_updatesActive{true};
    std::atomic<bool> m_infoChanged{false};
    std::atomic<bool> m_enabledChanged{false};
    System::CCriticalSection m_lock;
};

} // namespace Orlo::DataModel::Objects
