#include "system/timer_serializer.h"

#include <climits>
#include <numeric>

#include "system/unwound_command.h"

namespace Orlo::System {

// ---------------------------------------------------------------------------------------------
// CTimerSerializer

CTimerSerializer::CTimerSerializer(ITimerProvider* provider, bool enabled)
    : m_cursor(m_subscriptions.end()), m_provider(provider), m_enabled(enabled)
{
}

CTimerSerializer::~CTimerSerializer() = default;

int CTimerSerializer::RoundPeriod(int periodMs)
{
    // In 64 bits: periodMs + 9 overflows an int near INT_MAX.
    const int64_t rounded = (periodMs < kStepMs ? 19 : int64_t{periodMs} + 9) / kStepMs * kStepMs;
    constexpr int64_t kLargest = INT_MAX / kStepMs * kStepMs;
    return static_cast<int>(rounded > kLargest ? kLargest : rounded);
}

void CTimerSerializer::AddTimer(int periodMs, Core::ICommand* command)
{
    if (!command)
        return;
    const int period = RoundPeriod(periodMs);
    m_subscriptions.push_back({command, 0, period});
    int tick = m_tick == -1 ? period : std::gcd(m_tick, period);
    if (tick == 0)
        tick = kStepMs;
    SetTick(tick);
}

void CTimerSerializer::RemoveTimer(Core::ICommand* command, bool destroy)
{
    if (!command)
        return;
    for (auto it = m_subscriptions.begin(); it != m_subscriptions.end(); ++it) {
        if (it->command == command) {
            if (m_cursor == it)
                ++m_cursor;
            m_subscriptions.erase(it);
            break;
        }
    }
    if (destroy)
        delete command;

    if (m_subscriptions.empty()) {
        if (m_provider)
            m_provider->RemoveTimer(this, false);
        m_tick = -1;
        return;
    }
    int tick = 0;
    for (const Subscription& subscription : m_subscriptions)
        tick = std::gcd(tick, subscription.period);
    SetTick(tick < kStepMs ? kStepMs : tick);
}

void CTimerSerializer::SetTick(int tick)
{
    if (tick == m_tick)
        return;
    m_tick = tick;
    if (m_enabled) {
        SetEnabled(false);
        SetEnabled(true);
    }
}

void CTimerSerializer::Execute()
{
    // The time that passed is the tick the provider was called at, even when a command changes
    // the tick during this walk.
    const int elapsed = m_tick;
    // The cursor moves on before a command runs, so that a command may remove itself or others.
    m_cursor = m_subscriptions.begin();
    while (m_cursor != m_subscriptions.end()) {
        Subscription& subscription = *m_cursor;
        ++m_cursor;
        subscription.accumulated += elapsed;
        if (subscription.accumulated >= subscription.period) {
            subscription.accumulated = 0;
            subscription.command->Execute();
        }
    }
}

void CTimerSerializer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (m_provider) {
        if (m_enabled && m_tick != -1)
            m_provider->AddTimer(m_tick, this);
        else
            m_provider->RemoveTimer(this, false);
    }
    m_enableChanged.Notify();
}

void CTimerSerializer::SetTimerProvider(ITimerProvider* provider)
{
    const bool enabled = IsEnabled();
    SetEnabled(false);
    m_provider = provider;
    SetEnabled(enabled);
}

void CTimerSerializer::ClearMarks()
{
    for (Subscription& subscription : m_subscriptions)
        subscription.accumulated = 0;
}

// ---------------------------------------------------------------------------------------------
// CThreadInvokerSerializer

struct CThreadInvokerSerializer::CLife
{
    std::recursive_mutex mutex;
    CThreadInvokerSerializer* serializer;
};

namespace {

// The drain posted to the underlying invoker; owned by the invoker.
class CPostedDrain final : public Core::ICommand
{
public:
    explicit CPostedDrain(std::shared_ptr<CThreadInvokerSerializer::CLife> life) : m_life(std::move(life)) {}

    void Execute() override
    {
        std::lock_guard lock(m_life->mutex);
        if (m_life->serializer)
            m_life->serializer->Execute();
    }

private:
    std::shared_ptr<CThreadInvokerSerializer::CLife> m_life;
};

} // namespace

CThreadInvokerSerializer::CThreadInvokerSerializer(IThreadInvoker* invoker, ITimerProvider* timerProvider,
                                                   int refreshTime)
    : m_timerProvider(timerProvider), m_invoker(invoker), m_refreshTime(refreshTime),
      m_life(std::make_shared<CLife>())
{
    m_life->serializer = this;
}

CThreadInvokerSerializer::~CThreadInvokerSerializer()
{
    {
        // Waits for a posted drain in progress; later ones find nothing.
        std::lock_guard lock(m_life->mutex);
        m_life->serializer = nullptr;
    }
    Clear();
}

bool CThreadInvokerSerializer::IsTimerMode() const
{
    return m_refreshTime.load() != 0 && m_timerProvider != nullptr;
}

void CThreadInvokerSerializer::PostDrain()
{
    if (!m_invoker)
        return;
    // An invoker that refuses the drain either deletes it or leaves it to us; only the window
    // invokers refuse, and they delete.
    m_invoker->InvokeAsync(new CPostedDrain(m_life), true);
}

bool CThreadInvokerSerializer::InvokeSync(Core::ICommand* command, bool takeOwnership)
{
    if (!m_invoker) {
        if (takeOwnership)
            delete command;
        return false;
    }
    return m_invoker->InvokeSync(command, takeOwnership);
}

bool CThreadInvokerSerializer::InvokeAsync(Core::ICommand* command, bool takeOwnership)
{
    bool post = false;
    {
        Core::CScopedLock lock(m_queueLock);
        if (!m_accepting.load()) {
            if (takeOwnership)
                delete command;
            return false;
        }
        post = m_queue.empty() && !IsTimerMode();
        m_queue.emplace_back(command, takeOwnership ? 1 : 0);
    }
    if (post)
        PostDrain();
    return true;
}

bool CThreadInvokerSerializer::IsInvokerThread()
{
    return m_invoker && m_invoker->IsInvokerThread();
}

void CThreadInvokerSerializer::Execute()
{
    Drain(false);
}

bool CThreadInvokerSerializer::Drain(bool evenWhenStopped)
{
    const std::thread::id self = std::this_thread::get_id();
    {
        Core::CScopedLock state(m_stateLock);
        if (m_drainDepth > 0 && m_drainer != self) {
            // Calls queue before their drain is asked for, and the running drain looks at the
            // queue under this lock before it ends: it runs them.
            m_flushAsked = m_flushAsked || evenWhenStopped;
            return false;
        }
        m_drainer = self;
        ++m_drainDepth;
    }
    // A call that throws ends this drain too: later drains must not find it running for good.
    struct SUnwind
    {
        CThreadInvokerSerializer& serializer;
        bool ended = false;
        ~SUnwind()
        {
            if (ended)
                return;
            Core::CScopedLock state(serializer.m_stateLock);
            if (--serializer.m_drainDepth == 0) {
                serializer.m_drainer = std::thread::id();
                serializer.m_flushAsked = false;
            }
        }
    } unwind{*this};
    for (;;) {
        Core::TOwnership<Core::ICommand> call;
        {
            Core::CScopedLock state(m_stateLock);
            bool more = m_enabled || evenWhenStopped || m_flushAsked;
            if (more) {
                Core::CScopedLock lock(m_queueLock);
                more = !m_queue.empty();
                if (more) {
                    call = std::move(m_queue.front());
                    m_queue.pop_front();
                }
            }
            if (!more) {
                // Ended under the lock that found the queue empty: a drain refused meanwhile
                // left its calls to this one.
                unwind.ended = true;
                if (--m_drainDepth == 0) {
                    m_drainer = std::thread::id();
                    m_flushAsked = false;
                }
                return true;
            }
        }
        // Outside the state lock: a call may wait for a lock whose holder stops or flushes us.
        if (call && m_invoker && dynamic_cast<IRunWhenUnwound*>(call.Get())) {
            // A deletion, after the calls queued before it: this drain may run inside a modal
            // loop, which the invoker keeps it from. Refused, an owned one is deleted unrun.
            const bool owned = call.IsOwned();
            Core::ICommand* deletion = call.Detach();
            if (!m_invoker->InvokeAsync(deletion, owned) && !owned)
                deletion->Execute();
        } else if (call) {
            call->Execute();
        }
    }
}

void CThreadInvokerSerializer::Start()
{
    Core::CScopedLock state(m_stateLock);
    m_enabled = true;
    if (IsTimerMode()) {
        m_timerProvider->AddTimer(m_refreshTime.load(), this);
        return;
    }
    bool waiting = false;
    {
        Core::CScopedLock lock(m_queueLock);
        waiting = !m_queue.empty();
    }
    if (waiting)
        PostDrain();
}

void CThreadInvokerSerializer::Stop()
{
    bool unregister = false;
    {
        Core::CScopedLock state(m_stateLock);
        m_enabled = false;
        unregister = IsTimerMode();
    }
    if (!unregister)
        return;
    // Outside the state lock: a provider waits for a tick in progress, and that tick needs the
    // lock to drain. The drain it may still start finds the serializer stopped.
    m_timerProvider->RemoveTimer(this, false);
    // A Start on another thread meanwhile wins: it stays registered.
    Core::CScopedLock state(m_stateLock);
    if (m_enabled && IsTimerMode())
        m_timerProvider->AddTimer(m_refreshTime.load(), this);
}

void CThreadInvokerSerializer::Flush()
{
    m_accepting.store(false);
    // Also while stopped: a flush is a request to run the calls now, not to drop them. Another
    // thread's drain that runs them instead must find them still queued.
    if (Drain(true))
        Clear();
    m_accepting.store(true);
}

void CThreadInvokerSerializer::Clear()
{
    std::deque<Core::TOwnership<Core::ICommand>> dropped;
    {
        Core::CScopedLock state(m_stateLock);
        Core::CScopedLock lock(m_queueLock);
        dropped.swap(m_queue);
    }
    // Owned commands are deleted here, outside the locks.
}

void CThreadInvokerSerializer::SetRefreshTime(int ms)
{
    if (ms == m_refreshTime.load())
        return;
    bool restart = false;
    {
        Core::CScopedLock state(m_stateLock);
        restart = m_enabled;
    }
    // Leave the old mode with the old period before entering the new one; not under the state
    // lock, which Stop must not hold (see there).
    if (restart)
        Stop();
    m_refreshTime.store(ms);
    if (restart)
        Start();
}

// ---------------------------------------------------------------------------------------------
// CTimerWithThreadSynchronization

struct CTimerWithThreadSynchronization::CLife
{
    std::recursive_mutex mutex;
    CTimerWithThreadSynchronization* timer;
};

class CTimerWithThreadSynchronization::CThreadSyncCommandAdapter final : public Core::ICommand
{
public:
    CThreadSyncCommandAdapter(Core::ICommand* command, CTimerWithThreadSynchronization* owner)
        : m_command(command), m_owner(owner)
    {
    }

    // On the provider's thread.
    void Execute() override;

    void SetReady()
    {
        Core::CScopedLock lock(m_lock);
        m_ready = true;
    }

private:
    Core::ICommand* m_command;
    CTimerWithThreadSynchronization* m_owner;
    bool m_ready = true;
    CCriticalSection m_lock;
    int m_skipped = 0; // provider's thread only
};

namespace {

// One posted run of a command; owned by the invoker.
class CSynchronizedTick final : public Core::ICommand
{
public:
    CSynchronizedTick(std::shared_ptr<CTimerWithThreadSynchronization::CLife> life, Core::ICommand* command)
        : m_life(std::move(life)), m_command(command)
    {
    }

    void Execute() override
    {
        std::lock_guard lock(m_life->mutex);
        if (m_life->timer)
            m_life->timer->OnSynchronizedTick(m_command);
    }

private:
    std::shared_ptr<CTimerWithThreadSynchronization::CLife> m_life;
    Core::ICommand* m_command;
};

} // namespace

void CTimerWithThreadSynchronization::CThreadSyncCommandAdapter::Execute()
{
    {
        Core::CScopedLock lock(m_lock);
        if (!m_ready && m_skipped < kMaxSkippedTicks) {
            ++m_skipped;
            return;
        }
        m_ready = false;
    }
    m_skipped = 0;
    if (m_owner->m_invoker)
        m_owner->m_invoker->InvokeAsync(new CSynchronizedTick(m_owner->m_life, m_command), true);
}

CTimerWithThreadSynchronization::CTimerWithThreadSynchronization(ITimerProvider* provider,
                                                                 IThreadInvoker* invoker)
    : m_provider(provider), m_invoker(invoker), m_life(std::make_shared<CLife>())
{
    m_life->timer = this;
}

CTimerWithThreadSynchronization::~CTimerWithThreadSynchronization()
{
    {
        std::lock_guard lock(m_life->mutex);
        m_life->timer = nullptr;
    }
    // The adapters leave the provider before they die; it would otherwise call freed ones.
    if (m_provider) {
        for (auto& entry : m_adapters)
            m_provider->RemoveTimer(entry.second.release(), true);
    }
    m_adapters.clear();
}

void CTimerWithThreadSynchronization::AddTimer(int periodMs, Core::ICommand* command)
{
    if (!command)
        return;
    auto& adapter = m_adapters[command];
    if (!adapter)
        adapter = std::make_unique<CThreadSyncCommandAdapter>(command, this);
    if (m_provider)
        m_provider->AddTimer(periodMs, adapter.get());
}

void CTimerWithThreadSynchronization::RemoveTimer(Core::ICommand* command, bool destroy)
{
    auto found = m_adapters.find(command);
    if (found != m_adapters.end()) {
        CThreadSyncCommandAdapter* adapter = found->second.release();
        m_adapters.erase(found);
        // Waits for a tick in progress, then deletes the adapter.
        if (m_provider)
            m_provider->RemoveTimer(adapter, true);
        else
            delete adapter;
    }
    if (destroy && command)
        delete command;
}

void CTimerWithThreadSynchronization::OnSynchronizedTick(Core::ICommand* command)
{
    if (!command)
        return;
    auto found = m_adapters.find(command);
    if (found == m_adapters.end())
        return;
    found->second->SetReady();
    command->Execute();
}

} // namespace Orlo::System
