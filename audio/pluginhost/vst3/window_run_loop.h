#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "formats/vst3/unknown_impl.h"
#include "formats/vst3/view_interfaces.h"
#include "win32/window_driver.h"

namespace Orlo::System {
class CThreadCallQueue;
} // namespace Orlo::System

namespace Orlo::Audio::PluginHost {
class CPluginFaultLog;
} // namespace Orlo::Audio::PluginHost

namespace Orlo::Audio::VST3Host {

// The run loop offered to hosted views: their descriptors and timers join the window layer's
// loop of the thread that made it (the GUI thread), so they run there in our message loop, in
// menus and dialogs, and under a host's run loop wherever it dispatches the layer. Handlers are
// held with a reference until unregistered. Registrations from other threads are refused. A throw
// out of a handler goes no further than the loop: it is noted in faults (when given).
class CVST3WindowRunLoop final : public VST3::TUnknownImpl<VST3::Linux::IRunLoop>
{
public:
    explicit CVST3WindowRunLoop(PluginHost::CPluginFaultLog* faults = nullptr);

    // Ends every registration (a view may forget its own at removed).
    void UnregisterAll();
    size_t GetEventHandlerCount() const;
    size_t GetTimerCount() const;
    // The log goes before the loop may (the view can keep the loop): null notes nothing.
    void SetFaultLog(PluginHost::CPluginFaultLog* faults) { m_faults = faults; }

    // IRunLoop. A handler may watch several descriptors; unregistering removes all of them.
    // A timer of 0 ms is refused; registering a timer again changes its interval.
    VST3::tresult registerEventHandler(VST3::Linux::IEventHandler* handler,
                                       VST3::Linux::FileDescriptor fd) override;
    VST3::tresult unregisterEventHandler(VST3::Linux::IEventHandler* handler) override;
    VST3::tresult registerTimer(VST3::Linux::ITimerHandler* handler,
                                VST3::Linux::TimerInterval milliseconds) override;
    VST3::tresult unregisterTimer(VST3::Linux::ITimerHandler* handler) override;

private:
    ~CVST3WindowRunLoop() override;
    bool OnOwnThread() const { return std::this_thread::get_id() == m_thread; }
    // Removes the registrations of the handler (as the given interface) of one kind.
    bool Remove(const void* handler, bool timers);

    struct CRegistration
    {
        const void* handler;
        int fd; // -1 for a timer
        Win32::WatchId watch;
    };
    std::thread::id m_thread;
    std::vector<CRegistration> m_registrations;
    PluginHost::CPluginFaultLog* m_faults;
};

// Runs a call queue from the window layer's loop of the calling thread: its wake descriptor is
// watched there (a 10 ms timer when the system gave none). Inside a host, the loop runs where
// the host dispatches the layer. Stop (or destroy) on the same thread before the queue goes.
class CWindowLoopPump final
{
public:
    explicit CWindowLoopPump(System::CThreadCallQueue& queue);
    ~CWindowLoopPump() { Stop(); }
    CWindowLoopPump(const CWindowLoopPump&) = delete;
    CWindowLoopPump& operator=(const CWindowLoopPump&) = delete;

    void Stop();
    bool IsWatching() const { return m_watch != 0; }

private:
    System::CThreadCallQueue& m_queue;
    Win32::WatchId m_watch = 0;
};

} // namespace Orlo::Audio::VST3Host
