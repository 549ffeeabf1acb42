#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "core/ownership.h"

namespace Orlo::Core {

// The universal callback: listeners of events, calls handed to invokers and timers.
class ICommand
{
public:
    virtual void Execute() = 0;
    virtual ~ICommand() = default;
};

// A callback that receives one argument (redraw rectangles, input events, dictionary entries).
template <class A> class TIArgCommand
{
public:
    virtual void Execute(A argument) = 0;
    virtual ~TIArgCommand() = default;
};

template <class R> class TIReturnCommand
{
public:
    virtual R Execute() = 0;
    virtual ~TIReturnCommand() = default;
};

template <class R, class A> class TIArgReturnCommand
{
public:
    virtual R Execute(A argument) = 0;
    virtual ~TIArgReturnCommand() = default;
};

// An object connected to other objects' events that can cut all those connections at once.
class IDisconnect
{
public:
    virtual void Disconnect() = 0;
    virtual ~IDisconnect() = default;
};

// An object that can be attached to a model object of type T (viewers, controls).
template <class T> class TIConnect
{
public:
    virtual bool Connect(T& target) = 0;
    virtual ~TIConnect() = default;
};

// The binding commands below call a member function of a target they borrow: the target must
// outlive every execution. A command without a target or a function does nothing (and returns
// R{}), so that a half-built command cannot crash its caller.

template <class C> class TCommand : public virtual ICommand
{
public:
    using Function = void (C::*)();

    TCommand(C* object, Function function) : m_function(function), m_object(object) {}

    void Execute() override
    {
        if (m_object && m_function)
            (m_object->*m_function)();
    }

private:
    Function m_function;
    C* m_object;
};

template <class C> class TConstCommand : public virtual ICommand
{
public:
    using Function = void (C::*)() const;

    TConstCommand(const C* object, Function function) : m_function(function), m_object(object) {}

    void Execute() override
    {
        if (m_object && m_function)
            (m_object->*m_function)();
    }

private:
    Function m_function;
    const C* m_object;
};

template <class C, class A> class TArgCommand : public virtual TIArgCommand<A>
{
public:
    using ArgumentType = A;
    using Function = void (C::*)(A);

    TArgCommand(C* object, Function function) : m_function(function), m_object(object) {}

    void Execute(A argument) override
    {
        if (m_object && m_function)
            (m_object->*m_function)(std::forward<A>(argument));
    }

private:
    Function m_function;
    C* m_object;
};

template <class C, class A> class TConstArgCommand : public virtual TIArgCommand<A>
{
public:
    using ArgumentType = A;
    using Function = void (C::*)(A) const;

    TConstArgCommand(const C* object, Function function) : m_function(function), m_object(object) {}

    void Execute(A argument) override
    {
        if (m_object && m_function)
            (m_object->*m_function)(std::forward<A>(argument));
    }

private:
    Function m_function;
    const C* m_object;
};

template <class C, class R> class TReturnCommand : public virtual TIReturnCommand<R>
{
public:
    using Function = R (C::*)();

    TReturnCommand(C* object, Function function) : m_function(function), m_object(object) {}

    R Execute() override
    {
        if (m_object && m_function)
            return (m_object->*m_function)();
        return R{};
    }

private:
    Function m_function;
    C* m_object;
};

template <class C, class R, class A> class TArgReturnCommand : public virtual TIArgReturnCommand<R, A>
{
public:
    using Function = R (C::*)(A);

    TArgReturnCommand(C* object, Function function) : m_function(function), m_object(object) {}

    R Execute(A argument) override
    {
        if (m_object && m_function)
            return (m_object->*m_function)(std::forward<A>(argument));
        return R{};
    }

private:
    Function m_function;
    C* m_object;
};

// Freezes the argument of an argument command so that the call travels as a plain command
// (posted to an invoker, run by a timer). A pointer argument stored with ownership 1 is deleted
// with the wrapper: a text as a character array, an object through its destructor. Reference
// arguments are kept by address and must outlive the wrapper.
template <class K> class TArgCommandWrapper : public virtual ICommand
{
public:
    using ArgumentType = typename K::ArgumentType;

    TArgCommandWrapper(const K& command, ArgumentType argument, int ownership = 0)
        : m_command(command), m_argument(Store(std::forward<ArgumentType>(argument))), m_ownership(ownership)
    {
    }
    TArgCommandWrapper(const TArgCommandWrapper&) = delete;
    TArgCommandWrapper& operator=(const TArgCommandWrapper&) = delete;

    ~TArgCommandWrapper() override
    {
        if constexpr (std::is_pointer_v<ArgumentType>) {
            if (m_ownership == 1 && m_argument) {
                using Pointee = std::remove_cv_t<std::remove_pointer_t<ArgumentType>>;
                if constexpr (std::is_same_v<Pointee, char>)
                    delete[] m_argument;
                else
                    delete m_argument;
            }
        }
    }

    void Execute() override
    {
        if constexpr (std::is_reference_v<ArgumentType>)
            m_command.Execute(static_cast<ArgumentType>(*m_argument));
        else
            m_command.Execute(m_argument);
    }

private:
    using Stored = std::conditional_t<std::is_reference_v<ArgumentType>,
                                      std::remove_reference_t<ArgumentType>*, std::decay_t<ArgumentType>>;

    static Stored Store(ArgumentType argument)
    {
        if constexpr (std::is_reference_v<ArgumentType>)
            return &argument;
        else
            return argument;
    }

    K m_command;
    Stored m_argument;
    int m_ownership;
};

// A command over any callable; for callers that need a one-off listener or posted call.
template <class F> class TFunctorCommand final : public virtual ICommand
{
public:
    explicit TFunctorCommand(F function) : m_function(std::move(function)) {}

    void Execute() override { m_function(); }

private:
    F m_function;
};

template <class F> std::unique_ptr<ICommand> MakeCommand(F function)
{
    return std::make_unique<TFunctorCommand<F>>(std::move(function));
}

} // namespace Orlo::Core

namespace Orlo::CoreUtilities {

// Lets a container of IDestroy objects keep any object alive and delete it with the rest
// (listener guards, event muxes, drag sources of a skin's widgets).
template <class T> class TDestroyAdapter final : public virtual Core::IDestroy
{
public:
    explicit TDestroyAdapter(T* object) : m_object(object) {}

    T* Get() const { return m_object.get(); }

private:
    std::unique_ptr<T> m_object;
};

} // namespace Orlo::CoreUtilities
