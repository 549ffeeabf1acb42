#pragma once

#include <memory>

#include "core/command.h"
#include "core/thread_invoker.h"

namespace Orlo::DataModel {

// The period at which a hosted plug-in's editor window refreshes itself.
constexpr int kEditorRefreshPeriodMs = 50;

// Registers a command that runs window's method every periodMs milliseconds and returns it; the
// window keeps the pointer, which identifies the registration to RemoveTimer (with destroy, so
// the provider deletes it). A null window registers nothing and gives null.
template <class W>
Core::ICommand* AddTimerCommand(System::ITimerProvider& timers, int periodMs, W* window, void (W::*method)())
{
    if (!window)
        return nullptr;
    auto command = std::make_unique<Core::TCommand<W>>(window, method);
    timers.AddTimer(periodMs, command.get());
    return command.release();
}

} // namespace Orlo::DataModel
