#include "formats/vst3/run_loop_pump.h"

#include "core/command.h"
#include "formats/vst3/unknown_impl.h"
#include "system/thread_invokers.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo::VST3;

namespace {
// Without a descriptor the queue is polled: often enough for edits to feel immediate.
constexpr Linux::TimerInterval kPollMilliseconds = 10;
} // namespace

// What the host's run loop calls. It may outlive the pump (a host can hold it a little longer),
// so the pump cuts it loose on Detach.
class CRunLoopPump::CHandler final : public TUnknownImpl<Linux::IEventHandler, Linux::ITimerHandler>
{
public:
    explicit CHandler(CRunLoopPump* pump) : m_pump(pump) {}

    void Disconnect() { m_pump = nullptr; }

    void onFDIsSet(Linux::FileDescriptor /*fd*/) override { Pump(); }
    void onTimer() override { Pump(); }

private:
    ~CHandler() override = default;
    void Pump()
    {
        if (m_pump)
            m_pump->PumpNow();
    }

    CRunLoopPump* m_pump;
};

CRunLoopPump::CRunLoopPump(Orlo::System::CThreadCallQueue& queue) : m_queue(queue) {}

CRunLoopPump::~CRunLoopPump()
{
    Detach();
}

bool CRunLoopPump::Attach(FUnknown* hostObject)
{
    if (m_runLoop)
        return true;
    auto runLoop = TPtr<Linux::IRunLoop>::Query(hostObject);
    return runLoop && AttachToLoop(runLoop.Get());
}

bool CRunLoopPump::AttachToLoop(Linux::IRunLoop* loop)
{
    if (m_runLoop)
        return true;
    if (!loop)
        return false;
    auto runLoop = TPtr<Linux::IRunLoop>::Share(loop);
    auto handler = MakeObject<CHandler>(this);
    const int descriptor = m_queue.GetWakeDescriptor();
    // A host that watches no descriptor of ours (or refuses this one) still runs timers.
    bool usesTimer = descriptor < 0 || runLoop->registerEventHandler(handler.Get(), descriptor) != kResultOk;
    const tresult result = usesTimer ? runLoop->registerTimer(handler.Get(), kPollMilliseconds) : kResultOk;
    if (result != kResultOk) {
        handler->Disconnect();
        return false;
    }
    m_runLoop = runLoop;
    m_handler = handler;
    m_usesTimer = usesTimer;
    m_attached.store(true, std::memory_order_release);
    return true;
}

void CRunLoopPump::Detach()
{
    if (!m_runLoop)
        return;
    m_attached.store(false, std::memory_order_release);
    if (m_usesTimer)
        m_runLoop->unregisterTimer(m_handler.Get());
    else
        m_runLoop->unregisterEventHandler(m_handler.Get());
    m_handler->Disconnect();
    m_handler.Reset();
    m_runLoop.Reset();
}

int CRunLoopPump::PumpNow()
{
    const int ran = m_queue.Pump();
    if (m_afterPump && m_queue.IsInvokerThread())
        m_afterPump->Execute();
    return ran;
}

} // namespace OrloExt::VST3Plugin
