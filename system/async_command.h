#pragma once

#include <memory>

#include "core/command.h"
#include "core/thread_invoker.h"

namespace Orlo::System {

// A command that runs an object's member later: executing it queues the call on the invoker
// (InvokeAsync) and returns at once, so whatever ran it has returned before the call happens.
// Without an invoker nothing is queued. The object must outlive the queued call, or the invoker
// must drop it unrun first (a window's invoker does when its window goes).
template <class T> class TAsyncCommand final : public Core::ICommand
{
public:
    TAsyncCommand(IThreadInvoker* invoker, T* object, void (T::*function)())
        : m_invoker(invoker), m_object(object), m_function(function)
    {
    }

    void Execute() override
    {
        if (!m_invoker || !m_object)
            return;
        auto call = std::make_unique<Core::TCommand<T>>(m_object, m_function);
        m_invoker->InvokeAsync(call.release(), true);
    }

private:
    IThreadInvoker* m_invoker;
    T* m_object;
    void (T::*m_function)();
};

} // namespace Orlo::System
