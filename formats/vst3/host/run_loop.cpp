/*
 * Runs a host's event handlers and timers on the thread that calls RunOnce, and implements the
 * frame through which a view asks for a new size and finds the run loop. Registration fills two
 * lists; RunOnce works out how long it may wait, polls the descriptors, calls the ready handlers
 * and then the due timers. Since these calls may change the lists, it goes through copies and
 * checks each registration again just before the call.
 */
#include "formats/vst3/host/run_loop.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "formats/vst3/host/platform/descriptor_poll.h"

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;

namespace {

// The steady clock does not jump when the system time is changed, so due times stay valid.
uint64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CHostRunLoop::CHostRunLoop(Clock clock) : m_clock(clock ? std::move(clock) : Clock(SteadyMilliseconds)) {}

// The same handler and descriptor registered twice is accepted but kept once, so one ready
// descriptor does not call it twice.
tresult CHostRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (!handler || fd < 0)
        return kInvalidArgument;
    for (const Watch& watch : m_handlers)
        if (watch.handler.Get() == handler && watch.fd == fd)
            return kResultOk;
    m_handlers.push_back({TPtr<Linux::IEventHandler>::Share(handler), fd});
    return kResultOk;
}

tresult CHostRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    const auto removed = std::erase_if(m_handlers, [handler](const Watch& w) { return w.handler.Get() == handler; });
    return handler && removed > 0 ? kResultOk : kInvalidArgument;
}

tresult CHostRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (!handler || milliseconds == 0)
        return kInvalidArgument;
    const uint64_t now = m_clock();
    for (Timer& timer : m_timers)
        if (timer.handler.Get() == handler) {
            timer.interval = milliseconds;
            // Registering again also restarts the wait: at 1000 with an interval of 50 the timer
            // is next due at 1050, whatever it was before.
            timer.due = now + milliseconds;
            return kResultOk;
        }
    m_timers.push_back({TPtr<Linux::ITimerHandler>::Share(handler), milliseconds, now + milliseconds});
    return kResultOk;
}

tresult CHostRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    const auto removed = std::erase_if(m_timers, [handler](const Timer& t) { return t.handler.Get() == handler; });
    return handler && removed > 0 ? kResultOk : kInvalidArgument;
}

int CHostRunLoop::RunOnce(int timeoutMs)
{
    uint64_t now = m_clock();
    uint64_t nextDue = std::numeric_limits<uint64_t>::max();
    for (const Timer& timer : m_timers)
        nextDue = std::min(nextDue, timer.due);
    // A negative timeout means no wait, not an endless one.
    int wait = std::max(timeoutMs, 0);
    // At 1000, a timer due at 1030 cuts a timeout of 100 to 30, and one due at 990 makes it 0. An
    // overdue timer is tested first, as the unsigned difference would wrap.
    if (nextDue != std::numeric_limits<uint64_t>::max())
        wait = nextDue <= now ? 0 : static_cast<int>(std::min<uint64_t>(wait, nextDue - now));

    // Handlers and timers may unregister themselves or others while called: work on copies and
    // call only what is still registered.
    int calls = 0;
    std::vector<int> fds;
    for (const Watch& watch : m_handlers)
        fds.push_back(watch.fd);
    std::vector<bool> ready;
    // Without descriptors the poll only waits (for the next timer or the timeout).
    if (Platform::PollReadable(fds, wait, ready)) {
        // In the same order as fds, so ready[i] belongs to watched[i]. The copy's references keep
        // a handler alive while it unregisters itself.
        const std::vector<Watch> watched = m_handlers;
        for (size_t i = 0; i < watched.size(); ++i) {
            const bool stillRegistered = std::any_of(m_handlers.begin(), m_handlers.end(), [&](const Watch& w) {
                return w.handler.Get() == watched[i].handler.Get() && w.fd == watched[i].fd;
            });
            if (ready[i] && stillRegistered) {
                watched[i].handler->onFDIsSet(watched[i].fd);
                ++calls;
            }
        }
    }

    // Read again, because the wait and the handlers took time and more timers may be due.
    now = m_clock();
    std::vector<TPtr<Linux::ITimerHandler>> due;
    for (Timer& timer : m_timers)
        if (timer.due <= now) {
            // Rescheduled before any onTimer runs, so a handler that registers its timer anew
            // keeps the new due time. With interval 10 and due 100, a run at 105 sets 110, keeping
            // the rhythm, and a run at 137 sets 138.
            due.push_back(timer.handler);
            // A timer that fell far behind runs once, not once per missed interval.
            timer.due = std::max(timer.due + timer.interval, now + 1);
        }
    for (const auto& handler : due)
        if (std::any_of(m_timers.begin(), m_timers.end(), [&](const Timer& t) { return t.handler.Get() == handler.Get(); })) {
            handler->onTimer();
            ++calls;
        }
    return calls;
}

// The size is copied into the record before the view is called; what onSize returns does not
// affect the result.
tresult CHostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (!view || !newSize)
        return kInvalidArgument;
    m_resizes.push_back(*newSize);
    view->onSize(newSize); // a host resizes its window, then tells the view
    return kResultOk;
}

// Hands out the run loop's own interface when asked for IRunLoop; without a run loop, or for
// another id, it gives false.
bool CHostPlugFrame::QueryMore(const char8* iid, void** obj)
{
    return m_runLoop && Linux::IRunLoop::iid.Equals(iid) && m_runLoop->queryInterface(iid, obj) == kResultOk;
}

} // namespace Orlo::Audio::VST3Host
