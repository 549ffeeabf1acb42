#pragma once

#include <atomic>

#include "formats/vst3/funknown.h"
#include "formats/vst3/view_interfaces.h"

namespace Orlo::Core {
class ICommand;
} // namespace Orlo::Core

namespace Orlo::System {
class CThreadCallQueue;
} // namespace Orlo::System

namespace OrloExt::VST3Plugin {

// Drives a plug-in's main-thread call queue from the host's run loop: the queue's wake descriptor
// is watched there (a 10 ms timer stands in when the system gave no descriptor), so calls posted
// from other threads run on the host's main thread. Where the host offers no run loop, the plug-in
// calls PumpNow at the start of each main-thread call instead. Main thread; Detach before the
// queue goes (the plug-in's terminate or destruction).
class CRunLoopPump final
{
public:
    // The queue must outlive the pump's attachment.
    explicit CRunLoopPump(Orlo::System::CThreadCallQueue& queue);
    CRunLoopPump(const CRunLoopPump&) = delete;
    CRunLoopPump& operator=(const CRunLoopPump&) = delete;
    ~CRunLoopPump();

    // Looks for Linux::IRunLoop on a host object (the context given to initialize, or a plug-in
    // frame) and registers there. True when attached (also when it already was: the first loop
    // found is kept); false when the object offers none or refuses the registration.
    bool Attach(Orlo::VST3::FUnknown* hostObject);
    // The same with the loop itself, as a frame hands it out: a host's loop need not answer
    // queries of its own (Ardour's answers none).
    bool AttachToLoop(Orlo::VST3::Linux::IRunLoop* runLoop);
    void Detach();
    // Any thread (a host's audio thread asks through the component's calls).
    bool IsAttached() const { return m_attached.load(std::memory_order_acquire); }

    // Runs the calls waiting for the main thread, then the job (on the queue's thread; elsewhere
    // nothing).
    int PumpNow();
    // Run on the main thread after each pump, outside the queue's run lock: work that takes other
    // locks (a preset load takes the GUI's) would otherwise nest them inside it, while the GUI
    // takes them the other way round. Borrowed; null for none.
    void SetAfterPumpJob(Orlo::Core::ICommand* job) { m_afterPump = job; }

private:
    class CHandler;

    Orlo::System::CThreadCallQueue& m_queue;
    Orlo::VST3::TPtr<Orlo::VST3::Linux::IRunLoop> m_runLoop; // main thread only
    std::atomic<bool> m_attached{false};
    Orlo::VST3::TPtr<CHandler> m_handler;
    bool m_usesTimer = false;
    Orlo::Core::ICommand* m_afterPump = nullptr;
};

} // namespace OrloExt::VST3Plugin
