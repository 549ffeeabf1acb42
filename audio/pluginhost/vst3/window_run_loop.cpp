/*
 * Serves a plug-in's file descriptors and timers through Win32 watches, and drains a cross-thread
 * call queue the same way. Each registration pairs a handler with a watch whose callback enters
 * the plug-in through the call guard; one list holds both kinds, a timer being an entry with
 * descriptor -1. Register and unregister calls check their arguments first, then give kResultFalse
 * when OnOwnThread does not hold. The queue pump shares no state with the run loop.
 */
#include "audio/pluginhost/vst3/window_run_loop.h"

#include <algorithm>
#include <utility>

#include "audio/pluginhost/plugin_call_guard.h"
#include "system/thread_invokers.h"

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;

namespace {
// Without a wake descriptor the queue is polled: often enough for edits to feel immediate.
constexpr uint32_t kPollMilliseconds = 10;
} // namespace

CVST3WindowRunLoop::CVST3WindowRunLoop(PluginHost::CPluginFaultLog* faults)
    : m_thread(std::this_thread::get_id()), m_faults(faults)
{
}

CVST3WindowRunLoop::~CVST3WindowRunLoop()
{
    // The watch callbacks capture this object, so none may outlive it.
    UnregisterAll();
}

void CVST3WindowRunLoop::UnregisterAll()
{
    // The callbacks hold the handlers: they are released as the list empties.
    const std::vector<CRegistration> registrations = std::move(m_registrations);
    m_registrations.clear();
    for (const CRegistration& registration : registrations)
        Win32::Unwatch(registration.watch);
}

size_t CVST3WindowRunLoop::GetEventHandlerCount() const
{
    return size_t(std::count_if(m_registrations.begin(), m_registrations.end(),
                                [](const CRegistration& r) { return r.fd >= 0; }));
}

size_t CVST3WindowRunLoop::GetTimerCount() const
{
    return m_registrations.size() - GetEventHandlerCount();
}

// Erases first and unwatches afterwards, so the list is already consistent if ending a watch leads
// back into this object. A handler on descriptors 5 and 7 that also has a timer loses both
// descriptors with timers false and keeps the timer.
bool CVST3WindowRunLoop::Remove(const void* handler, bool timers)
{
    std::vector<Win32::WatchId> ended;
    std::erase_if(m_registrations, [&](const CRegistration& r) {
        if (r.handler != handler || (r.fd < 0) != timers)
            return false;
        ended.push_back(r.watch);
        return true;
    });
    for (Win32::WatchId watch : ended)
        Win32::Unwatch(watch);
    return !ended.empty();
}

tresult CVST3WindowRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (!handler || fd < 0)
        return kInvalidArgument;
    if (!OnOwnThread())
        return kResultFalse;
    // Repeating a pair succeeds without a second watch; the same handler on another descriptor
    // gets its own.
    for (const CRegistration& registration : m_registrations)
        if (registration.handler == handler && registration.fd == fd)
            return kResultOk;
    // The callback's held pointer is what keeps the handler; the list's raw pointer serves only
    // for comparison.
    const Win32::WatchId watch = Win32::WatchDescriptor(
        fd, [this, held = TPtr<Linux::IEventHandler>::Share(handler), fd] {
            PluginHost::CallPlugin(m_faults, "onFDIsSet", 0, [&] {
                held->onFDIsSet(fd);
                return 0;
            });
        });
    if (!watch)
        return kResultFalse;
    m_registrations.push_back({handler, fd, watch});
    return kResultOk;
}

tresult CVST3WindowRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    if (!handler)
        return kInvalidArgument;
    if (!OnOwnThread())
        return kResultFalse;
    return Remove(handler, false) ? kResultOk : kInvalidArgument;
}

tresult CVST3WindowRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (!handler || milliseconds == 0)
        return kInvalidArgument;
    if (!OnOwnThread())
        return kResultFalse;
    Remove(handler, true); // a new interval, counted from now
    // Clamped rather than truncated: 5,000,000,000 ms becomes 4,294,967,295, where a bare cast
    // would wrap to 705,032,704.
    const uint32_t interval = uint32_t(std::min<Linux::TimerInterval>(milliseconds, UINT32_MAX));
    const Win32::WatchId watch =
        Win32::WatchTimer(interval, [this, held = TPtr<Linux::ITimerHandler>::Share(handler)] {
            PluginHost::CallPlugin(m_faults, "onTimer", 0, [&] {
                held->onTimer();
                return 0;
            });
        });
    if (!watch)
        return kResultFalse;
    m_registrations.push_back({handler, -1, watch});
    return kResultOk;
}

tresult CVST3WindowRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    if (!handler)
        return kInvalidArgument;
    if (!OnOwnThread())
        return kResultFalse;
    return Remove(handler, true) ? kResultOk : kInvalidArgument;
}

CWindowLoopPump::CWindowLoopPump(System::CThreadCallQueue& queue) : m_queue(queue)
{
    auto pump = [this] {
        m_queue.Pump();
        // A queue moved to another thread (or to none) would leave its descriptor readable here.
        if (!m_queue.IsInvokerThread())
            Stop();
    };
    // A negative descriptor means there is nothing to wait on, so a timer runs the same pump.
    const int descriptor = m_queue.GetWakeDescriptor();
    m_watch = descriptor >= 0 ? Win32::WatchDescriptor(descriptor, pump)
                              : Win32::WatchTimer(kPollMilliseconds, pump);
}

// Clears m_watch before unwatching, so a repeated call does nothing. The pump callback itself may
// call this.
void CWindowLoopPump::Stop()
{
    if (m_watch)
        Win32::Unwatch(std::exchange(m_watch, 0));
}

} // namespace Orlo::Audio::VST3Host
