#pragma once

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/unordered_map.hpp>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "core/ownership.h"
#include "core/thread_invoker.h"
#include "core/value_holders.h"

namespace Orlo::System {

// Serves any number of timers from one timer of an underlying provider: periods are raised to
// whole steps of 10 ms and the serializer ticks at their greatest common divisor. Not locked:
// subscriptions change on the provider's thread (or while disabled). The provider is borrowed;
// owners disable the serializer or stop the provider before destroying it.
class CTimerSerializer : public virtual Core::ICommand,
                         public virtual ITimerProvider,
                         public virtual Core::IEnable,
                         public virtual Core::IConstEnable
{
public:
    static constexpr int kStepMs = 10;

    CTimerSerializer(ITimerProvider* provider, bool enabled);
    CTimerSerializer(const CTimerSerializer&) = delete;
    CTimerSerializer& operator=(const CTimerSerializer&) = delete;
    ~CTimerSerializer() override;

    // Re-registers with the new provider in the current enabled state.
    void SetTimerProvider(ITimerProvider* provider);
    // Starts every subscription's period afresh.
    void ClearMarks();
    // The period the serializer is registered at; -1 without subscriptions.
    int GetTick() const { return m_tick; }
    // A period as served: 1 to 10 ms give 10, 11 to 20 give 20, below 1 gives 10.
    static int RoundPeriod(int periodMs);

    // ICommand: one tick of the provider.
    void Execute() override;

    // ITimerProvider
    // A command already subscribed gets a second subscription.
    void AddTimer(int periodMs, Core::ICommand* command) override;
    // Removes the first subscription of the command; safe from inside a tick.
    void RemoveTimer(Core::ICommand* command, bool destroy) override;

    // IConstEnable
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChanged; }

    // IEnable: registered with the provider while enabled and not empty.
    void SetEnabled(bool enabled) override;

private:
    struct Subscription
    {
        Core::ICommand* command;
        int accumulated;
        int period;
    };
    using Subscriptions = std::list<Subscription>;

    void SetTick(int tick);

    Subscriptions m_subscriptions;
    Subscriptions::iterator m_cursor; // next subscription of the tick in progress, else end
    int m_tick = -1;
    ITimerProvider* m_provider;
    bool m_enabled;
    Core::CEventProvider m_enableChanged;
};

// Batches asynchronous calls for an underlying invoker. In post mode (no timer provider or a
// refresh time of 0) the first call into an empty queue posts one drain to the invoker; in timer
// mode the queue drains on every tick of the timer provider. Calls queue from construction but
// run only after Start. Any thread; invoker and timer provider are borrowed and must outlive it,
// and owners call Stop before destroying it.
class CThreadInvokerSerializer : public virtual IThreadInvoker,
                                 public virtual Core::ICommand,
                                 public virtual Core::IRefreshTime
{
public:
    CThreadInvokerSerializer(IThreadInvoker* invoker, ITimerProvider* timerProvider, int refreshTime);
    CThreadInvokerSerializer(const CThreadInvokerSerializer&) = delete;
    CThreadInvokerSerializer& operator=(const CThreadInvokerSerializer&) = delete;
    ~CThreadInvokerSerializer() override;

    void Start();
    // Keeps the queue. A drain in progress on another thread ends after its current call; it is
    // not waited for, since that call may wait for a lock the caller of Stop holds.
    void Stop();
    // Runs the queue at once on the calling thread, also while stopped, refusing new calls
    // meanwhile. While another thread drains, that drain runs the queue instead, also when
    // stopped meanwhile (not waited for, as with Stop).
    void Flush();
    // Drops the queue unrun (owned commands are deleted).
    void Clear();

    // IThreadInvoker
    bool InvokeSync(Core::ICommand* command, bool takeOwnership) override; // bypasses the queue
    // False while a Flush runs; a refused owned command is deleted.
    bool InvokeAsync(Core::ICommand* command, bool takeOwnership) override;
    bool IsInvokerThread() override;

    // ICommand: runs the queue.
    void Execute() override;

    // IRefreshTime
    void SetRefreshTime(int ms) override;
    int GetRefreshTime() override { return m_refreshTime; }

    struct CLife;

private:
    bool IsTimerMode() const;
    void PostDrain();
    // Runs queued calls one at a time, never under a lock (a call may take locks whose holders
    // stop or flush this serializer). False when another thread's drain was running: it runs
    // them (all of them when evenWhenStopped), and nothing ran here.
    bool Drain(bool evenWhenStopped);

    std::deque<Core::TOwnership<Core::ICommand>> m_queue;
    ITimerProvider* m_timerProvider;
    IThreadInvoker* m_invoker;
    CCriticalSection m_queueLock;
    CCriticalSection m_stateLock;
    std::atomic<int> m_refreshTime;
    bool m_enabled = false;
    // The drain in progress (under the state lock): its thread, its nesting depth (a call may
    // flush), and whether a flush from another thread asked it to run the queue even when stopped.
    std::thread::id m_drainer;
    int m_drainDepth = 0;
    bool m_flushAsked = false;
    std::atomic<bool> m_accepting{true};
    // Posted drains reach the serializer through this, so that one still queued in the invoker
    // when the serializer dies does nothing.
    std::shared_ptr<CLife> m_life;
};

// Counts timer ticks on the provider's thread and runs the commands on the invoker's thread.
// A command's next run is posted only after its previous run has happened, or after 16 skipped
// ticks. Timers are added and removed on the invoker's thread; provider and invoker are borrowed
// and must outlive it.
class CTimerWithThreadSynchronization : public virtual ITimerProvider
{
public:
    static constexpr int kMaxSkippedTicks = 16;

    CTimerWithThreadSynchronization(ITimerProvider* provider, IThreadInvoker* invoker);
    CTimerWithThreadSynchronization(const CTimerWithThreadSynchronization&) = delete;
    CTimerWithThreadSynchronization& operator=(const CTimerWithThreadSynchronization&) = delete;
    ~CTimerWithThreadSynchronization() override;

    // ITimerProvider
    void AddTimer(int periodMs, Core::ICommand* command) override;
    void RemoveTimer(Core::ICommand* command, bool destroy) override;

    // On the invoker's thread: runs the command unless it was removed meanwhile.
    void OnSynchronizedTick(Core::ICommand* command);

    class CThreadSyncCommandAdapter;
    struct CLife;

private:
    ITimerProvider* m_provider;
    IThreadInvoker* m_invoker;
    boost::unordered_map<Core::ICommand*, std::unique_ptr<CThreadSyncCommandAdapter>> m_adapters;
    std::shared_ptr<CLife> m_life;
};

} // namespace Orlo::System
