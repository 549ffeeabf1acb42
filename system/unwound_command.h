#pragma once

#include <memory>
#include <utility>

#include "core/command.h"

namespace Orlo::System {

// A command handed to an invoker's InvokeAsync that deletes what the code running now may still
// use: a deletion put off from an event's handling (a press that empties its own collection, or a
// timer that does so inside the message box the press opened). The invokers of a thread whose
// events run modal loops (message boxes, menus, dialogs, drags) run it only once no event is being
// handled there, never from a loop inside one, however deep, and after the calls posted before it;
// the others run it as any command.
class IRunWhenUnwound : public virtual Core::ICommand
{
};

// A functor as such a command; a deletion may keep what it deletes in the functor's captures,
// which go with the command after it ran or when it is dropped unrun.
template <class F> class TRunWhenUnwound final : public IRunWhenUnwound
{
public:
    explicit TRunWhenUnwound(F function) : m_function(std::move(function)) {}
    void Execute() override { m_function(); }

private:
    F m_function;
};

template <class F> std::unique_ptr<Core::ICommand> MakeRunWhenUnwound(F function)
{
    return std::make_unique<TRunWhenUnwound<F>>(std::move(function));
}

} // namespace Orlo::System
