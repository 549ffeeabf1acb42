/*
 * Calls back when a watched descriptor becomes readable or a period has passed, as part of a
 * thread's message loop. A registration goes into the calling thread's queue, and its id into a
 * process-wide map so that Unwatch works from another thread. ServeWatches collects what is ready
 * under the queue's mutex, then releases it for each callback, so a callback may add or remove
 * watches itself. The map's lock and a queue's mutex are taken one after the other, never nested.
 * A watch with a negative descriptor is a timer.
 */
#include <poll.h>
#include <sys/epoll.h>

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "win32/window_driver.h"
#include "win32/window_internal.h"

namespace Orlo::Win32::Detail {

namespace {

// Which queue holds each registration, so that another thread can end one.
struct CWatchOwners
{
    std::mutex lock;
    // Weak, so that an entry does not keep the queue of an ended thread alive; Unwatch treats an
    // expired one as not found.
    std::unordered_map<WatchId, std::weak_ptr<CThreadQueue>> queues;
};

CWatchOwners& Owners()
{
    static CWatchOwners* owners = new CWatchOwners;
    return *owners;
}

// Starts at 1 because 0 is what a refused registration returns.
std::atomic<WatchId> g_nextWatchId{1};

void AddToWatchSet(CThreadQueue& queue, const CWatch& watch)
{
    if (queue.GetWatchSetFd() < 0)
        return;
    // Level-triggered: the set stays readable until the callback has read the descriptor.
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = watch.id;
    epoll_ctl(queue.GetWatchSetFd(), EPOLL_CTL_ADD, watch.fd, &event); // fails for a descriptor watched twice
}

// A timer passes -1 for fd, a descriptor passes 0 for period. With Now() at 1000 and a period of
// 50 the first call is due at 1050.
WatchId AddWatch(int fd, uint32_t period, std::function<void()> callback)
{
    if (!callback)
        return 0;
    auto queue = CurrentQueue();
    auto watch = std::make_shared<CWatch>();
    watch->id = g_nextWatchId++;
    watch->fd = fd;
    watch->period = period;
    watch->due = period ? Now() + period : 0;
    watch->callback = std::move(callback);
    {
        std::lock_guard lock(Owners().lock);
        Owners().queues[watch->id] = queue;
    }
    std::lock_guard lock(queue->mutex);
    // While the set is quiet the watch is only listed; ArmWatchSet adds it later with the others.
    if (fd >= 0 && !queue->watchSetQuiet)
        AddToWatchSet(*queue, *watch);
    queue->watches.push_back(watch);
    return watch->id;
}

// Clears the running flag however the callback ends, and tells a waiting Unwatch.
class CRunningGuard
{
public:
    CRunningGuard(CThreadQueue& queue, CWatch& watch) : m_queue(queue), m_watch(watch) {}
    ~CRunningGuard()
    {
        {
            // Changed under the mutex because Unwatch tests the flag under it; otherwise the
            // wake-up could fall between its test and its sleep and be lost.
            std::lock_guard lock(m_queue.mutex);
            m_watch.running = false;
        }
        m_queue.changed.notify_all();
    }
    CRunningGuard(const CRunningGuard&) = delete;
    CRunningGuard& operator=(const CRunningGuard&) = delete;

private:
    CThreadQueue& m_queue;
    CWatch& m_watch;
};

} // namespace

bool ServeWatches(CThreadQueue& queue)
{
    std::vector<std::shared_ptr<CWatch>> descriptors;
    std::vector<std::shared_ptr<CWatch>> ready;
    const uint64_t now = Now();
    {
        std::lock_guard lock(queue.mutex);
        if (queue.watches.empty())
            return false;
        for (const auto& watch : queue.watches) {
            // Still inside its callback, for example one that runs a nested loop: it is not
            // entered a second time.
            if (watch->running)
                continue;
            if (watch->fd >= 0)
                descriptors.push_back(watch);
            else if (watch->due <= now)
                ready.push_back(watch);
        }
    }
    if (!descriptors.empty()) {
        std::vector<pollfd> fds;
        for (const auto& watch : descriptors)
            fds.push_back({watch->fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), 0) > 0)
            for (size_t i = 0; i < fds.size(); ++i)
                // A descriptor closed under its registration (POLLNVAL) is not called again and again.
                if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                    ready.push_back(descriptors[i]);
    }
    bool served = false;
    for (const auto& watch : ready) {
        {
            std::lock_guard lock(queue.mutex);
            // An earlier callback may have removed it, or run a nested loop that served it.
            if (watch->removed || watch->running)
                continue;
            if (watch->fd < 0) {
                if (watch->due > Now())
                    continue;
                // Counted from now, not from the missed deadline: a timer of 50 due at 1050 but
                // served at 1130 is next due at 1180, and missed ticks are not made up.
                watch->due = Now() + watch->period;
            }
            watch->running = true;
        }
        CRunningGuard guard(queue, *watch);
        CHandlingScope handling;
        AdvanceDispatchSerial();
        watch->callback(); // the shared pointer keeps it alive if it removes itself
        served = true;
    }
    if (served) {
        // A loop whose look for messages ran the callbacks must not then sleep on what they
        // changed (a menu they ended): WaitMessage sees the new generation and returns.
        std::lock_guard lock(queue.mutex);
        ++queue.generation;
    }
    return served;
}

// Appends to what the caller already has in fds. Running watches are left out because ServeWatches
// skips them, so their readable descriptors would end each wait for nothing.
void AddWatchedDescriptors(CThreadQueue& queue, std::vector<pollfd>& fds)
{
    std::lock_guard lock(queue.mutex);
    for (const auto& watch : queue.watches)
        if (watch->fd >= 0 && !watch->running)
            fds.push_back({watch->fd, POLLIN, 0});
}

// Empties the epoll set but keeps the registrations. Calls do not nest: a second one finds the
// flag set and does nothing, and a single ArmWatchSet undoes them all.
void QuietWatchSet(CThreadQueue& queue)
{
    std::lock_guard lock(queue.mutex);
    if (std::exchange(queue.watchSetQuiet, true) || queue.GetWatchSetFd() < 0)
        return;
    for (const auto& watch : queue.watches)
        if (watch->fd >= 0)
            epoll_ctl(queue.GetWatchSetFd(), EPOLL_CTL_DEL, watch->fd, nullptr);
}

void ArmWatchSet(CThreadQueue& queue)
{
    std::lock_guard lock(queue.mutex);
    if (!std::exchange(queue.watchSetQuiet, false))
        return;
    for (const auto& watch : queue.watches)
        if (watch->fd >= 0)
            AddToWatchSet(queue, *watch);
}

// The earliest due time of the timers that may run, or -1 when there is none. It is a point on the
// clock of Now(), not a length, and may already be past: dues of 1200 and 1050 give 1050.
int64_t NextWatchDeadline(CThreadQueue& queue)
{
    std::lock_guard lock(queue.mutex);
    int64_t deadline = -1;
    for (const auto& watch : queue.watches)
        if (watch->fd < 0 && !watch->running && (deadline < 0 || int64_t(watch->due) < deadline))
            deadline = int64_t(watch->due);
    return deadline;
}

void DropWatches(CThreadQueue& queue)
{
    std::vector<std::shared_ptr<CWatch>> dropped;
    {
        std::lock_guard lock(queue.mutex);
        dropped.swap(queue.watches);
        // Keeps a ServeWatches that has already collected the watch from calling it. A callback
        // that is running is not waited for.
        for (const auto& watch : dropped)
            watch->removed = true;
    }
    std::lock_guard lock(Owners().lock);
    for (const auto& watch : dropped)
        Owners().queues.erase(watch->id);
}

} // namespace Orlo::Win32::Detail

namespace Orlo::Win32 {

using namespace Detail;

WatchId WatchDescriptor(int fd, std::function<void()> callback)
{
    return fd < 0 ? 0 : AddWatch(fd, 0, std::move(callback));
}

WatchId WatchTimer(uint32_t milliseconds, std::function<void()> callback)
{
    // At least 1, since a timer with period 0 would be due on each pass.
    return AddWatch(-1, std::max<uint32_t>(milliseconds, 1), std::move(callback));
}

// True only for the call that took the watch out. Called from another thread it also waits, so the
// callback is no longer running on return; the caller must not hold a lock that the callback
// needs.
bool Unwatch(WatchId id)
{
    std::shared_ptr<CThreadQueue> queue;
    {
        std::lock_guard lock(Owners().lock);
        auto found = Owners().queues.find(id);
        if (found == Owners().queues.end())
            return false;
        queue = found->second.lock();
        Owners().queues.erase(found);
    }
    if (!queue)
        return false;
    const bool sameThread = queue->threadId == CurrentThreadId();
    std::shared_ptr<CWatch> watch;
    {
        std::unique_lock lock(queue->mutex);
        auto found = std::find_if(queue->watches.begin(), queue->watches.end(),
                                  [id](const std::shared_ptr<CWatch>& w) { return w->id == id; });
        if (found == queue->watches.end())
            return false;
        watch = *found;
        watch->removed = true;
        queue->watches.erase(found);
        // The set holds a descriptor once however many watches use it, so it goes out only with
        // the last of them.
        const bool stillWatched =
            std::any_of(queue->watches.begin(), queue->watches.end(),
                        [&](const std::shared_ptr<CWatch>& w) { return w->fd == watch->fd; });
        if (watch->fd >= 0 && !stillWatched && queue->GetWatchSetFd() >= 0)
            epoll_ctl(queue->GetWatchSetFd(), EPOLL_CTL_DEL, watch->fd, nullptr); // fails if already closed
        // On the owning thread the call may come from inside the callback itself, and a wait for
        // its end would never finish. Elsewhere the wait releases the mutex, which CRunningGuard
        // needs to clear the flag.
        if (!sameThread)
            queue->changed.wait(lock, [&] { return !watch->running; });
    }
    // The callback (and what it holds) goes here, unless a running call still holds it.
    return true;
}

size_t GetWatchCount()
{
    auto queue = CurrentQueue();
    std::lock_guard lock(queue->mutex);
    return queue->watches.size();
}

} // namespace Orlo::Win32
