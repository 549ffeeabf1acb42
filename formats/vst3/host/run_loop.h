#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "formats/vst3/unknown_impl.h"
#include "formats/vst3/view_interfaces.h"

namespace Orlo::Audio::VST3Host {

// The run loop a Linux host hands its plug-ins (through the host context and the plug-in frame):
// handlers watching file descriptors and timers, all called on the host's main thread from
// RunOnce. Handlers are held with a reference until unregistered. The clock (milliseconds) is
// injectable so that tests decide when timers are due. Main thread only.
class CHostRunLoop final : public VST3::TUnknownImpl<VST3::Linux::IRunLoop>
{
public:
    using Clock = std::function<uint64_t()>;
    explicit CHostRunLoop(Clock clock = {});

    // Waits up to timeoutMs for a watched descriptor (never past the next due timer), then calls
    // the handlers of readable descriptors and the timers that are due. Returns the calls made.
    int RunOnce(int timeoutMs);
    size_t GetEventHandlerCount() const { return m_handlers.size(); }
    size_t GetTimerCount() const { return m_timers.size(); }

    // IRunLoop. A handler may watch several descriptors; unregistering removes all of them.
    // A timer of 0 ms is refused; registering a timer again changes its interval.
    VST3::tresult registerEventHandler(VST3::Linux::IEventHandler* handler, VST3::Linux::FileDescriptor fd) override;
    VST3::tresult unregisterEventHandler(VST3::Linux::IEventHandler* handler) override;
    VST3::tresult registerTimer(VST3::Linux::ITimerHandler* handler, VST3::Linux::TimerInterval milliseconds) override;
    VST3::tresult unregisterTimer(VST3::Linux::ITimerHandler* handler) override;

private:
    ~CHostRunLoop() override = default;

    struct Watch
    {
        VST3::TPtr<VST3::Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer
    {
        VST3::TPtr<VST3::Linux::ITimerHandler> handler;
        uint64_t interval;
        uint64_t due;
    };

    Clock m_clock;
    std::vector<Watch> m_handlers;
    std::vector<Timer> m_timers;
};

// The frame a host puts around a plug-in's view: records resize requests and offers the run loop.
class CHostPlugFrame final : public VST3::TUnknownImpl<VST3::IPlugFrame>
{
public:
    // runLoop may be null; it must outlive the frame.
    explicit CHostPlugFrame(VST3::Linux::IRunLoop* runLoop) : m_runLoop(runLoop) {}

    const std::vector<VST3::ViewRect>& GetResizeRequests() const { return m_resizes; }

    // IPlugFrame: grants every request.
    VST3::tresult resizeView(VST3::IPlugView* view, VST3::ViewRect* newSize) override;

private:
    ~CHostPlugFrame() override = default;
    bool QueryMore(const VST3::char8* iid, void** obj) override;

    VST3::Linux::IRunLoop* m_runLoop;
    std::vector<VST3::ViewRect> m_resizes;
};

} // namespace Orlo::Audio::VST3Host
