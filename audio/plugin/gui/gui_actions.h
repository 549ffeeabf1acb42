#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/command.h"
#include "core/event_provider.h"
#include "core/output_budget.h"
#include "core/thread_invoker.h"
#include "core/value_holders.h"
#include "datamodel/actions.h"
#include "system/shell.h"

namespace Orlo::DataModel::Objects {

// A member function of an object as a model action that runs later on the object's GUI thread:
// Execute posts the call to the invoker the getter gives, so a menu item or a skin element that
// runs it has returned (and may be gone) when the call comes. The executing state counts the
// posted calls that have not run yet. A call posted when the wrapper is destroyed does nothing.
// When an edit gesture is open on the capture the getter gives (the skin's) at Execute, the
// posted call holds one more capture of it until it has run, so that what the call changes
// belongs to that gesture. A few calls wait at most: the calls that come while they wait are
// dropped (a skin's script or triggers calling in a loop would queue runs without end). Execute
// from any thread; the rest on the GUI thread.
template <class T> class TConstAsyncActionWrapper final : public virtual IAction
{
public:
    using Operation = void (T::*)();
    using InvokerGetter = std::function<System::IThreadInvoker*()>;
    using CaptureGetter = std::function<Core::ICapture*()>;
    // Runs a posted call; input: Execute ran inside the user's click or key press.
    using CallRunner = std::function<void(const std::function<void()>& call, bool input)>;
    static constexpr int kMaxWaitingRuns = 16;

    TConstAsyncActionWrapper(T* object, Operation operation, InvokerGetter invoker,
                             const char* name = nullptr, CaptureGetter capture = {})
        : m_info(name), m_object(object), m_operation(operation), m_invoker(std::move(invoker)),
          m_capture(std::move(capture))
    {
    }
    TConstAsyncActionWrapper(const TConstAsyncActionWrapper&) = delete;
    TConstAsyncActionWrapper& operator=(const TConstAsyncActionWrapper&) = delete;

    CActionInfo& GetEditableInfo() { return m_info; }
    // Whoever owns the operation learns, at each posted call, whether the user asked for it.
    void SetCallRunner(CallRunner runner) { m_runner = std::move(runner); }

    // IConstEnable / IEnable: a stored flag.
    bool IsEnabled() const override { return m_enabled; }
    Core::IEventProvider* GetEnableChangedEvent() override { return &m_enableChangedEvent; }
    void SetEnabled(bool enabled) override
    {
        if (enabled == m_enabled)
            return;
        m_enabled = enabled;
        m_enableChangedEvent.Notify();
    }
    // ICommand
    void Execute() override
    {
        System::IThreadInvoker* invoker = m_invoker ? m_invoker() : nullptr;
        if (!invoker)
            return;
        if (m_pending >= kMaxWaitingRuns) {
            if (!m_dropTold.exchange(true))
                CoreUtilities::WarnOutput(nullptr, std::string(m_info.GetName() ? m_info.GetName() : "an action") +
                                                       ": " + std::to_string(kMaxWaitingRuns) +
                                                       " runs waiting; calls that come before they run are dropped");
            return;
        }
        CountIn();
        Core::ICapture* capture = m_capture ? m_capture() : nullptr;
        if (capture && capture->IsCaptured())
            capture->BeginCapture();
        else
            capture = nullptr;
        std::weak_ptr<bool> alive = m_alive;
        auto call = Core::MakeCommand([this, alive, capture, object = m_object, operation = m_operation,
                                       runner = m_runner, input = System::IsInUserGesture()] {
            if (alive.expired())
                return;
            if (runner)
                runner([object, operation] { std::invoke(operation, object); }, input);
            else
                std::invoke(operation, object);
            // The operation may have destroyed the object and this wrapper with it.
            if (alive.expired())
                return;
            if (capture)
                capture->EndCapture();
            CountOut();
        });
        if (!invoker->InvokeAsync(call.release(), true)) {
            if (capture)
                capture->EndCapture();
            CountOut();
        }
    }
    // IConstAction
    bool IsExecuting() const override { return m_pending != 0; }
    Core::IEventProvider* GetExecutingChangedEvent() override { return &m_executingChangedEvent; }
    const IConstActionInfo* GetInfo() const override { return &m_info; }

private:
    void CountIn()
    {
        if (m_pending++ == 0)
            m_executingChangedEvent.Notify();
    }
    void CountOut()
    {
        if (m_pending > 0 && --m_pending == 0)
            m_executingChangedEvent.Notify();
    }

    CActionInfo m_info;
    T* m_object;
    Operation m_operation;
    InvokerGetter m_invoker;
    CaptureGetter m_capture;
    CallRunner m_runner;
    bool m_enabled = true;
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_dropTold{false};
    Core::CEventProvider m_enableChangedEvent;
    Core::CEventProvider m_executingChangedEvent;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace Orlo::DataModel::Objects
