#pragma once

namespace Orlo::Core {
class ICommand;
} // namespace Orlo::Core

namespace Orlo::System {

// Runs commands on the thread it stands for. With takeOwnership the invoker owns the command from
// the call on: it deletes it after it ran, when it drops it unrun, and when it refuses the call
// (the caller never touches it again). Without, the caller keeps it alive until it has run.
class IThreadInvoker
{
public:
    // Returns after the command ran (at once when called on the invoker's thread); true when it ran.
    virtual bool InvokeSync(Core::ICommand* command, bool takeOwnership) = 0;
    // Queues the command in call order and returns at once; true when it was accepted.
    virtual bool InvokeAsync(Core::ICommand* command, bool takeOwnership) = 0;
    virtual bool IsInvokerThread() = 0;
    virtual ~IThreadInvoker() = default;
};

// Runs a command every periodMs milliseconds on the provider's thread. Commands are identified
// by pointer and never owned, except that RemoveTimer with destroy deletes the command whether
// or not it was registered. A null command is ignored.
class ITimerProvider
{
public:
    virtual void AddTimer(int periodMs, Core::ICommand* command) = 0;
    virtual void RemoveTimer(Core::ICommand* command, bool destroy) = 0;
    virtual ~ITimerProvider() = default;
};

// The same with a fractional period.
class IPreciseTimerProvider
{
public:
    virtual void AddPreciseTimer(double periodMs, Core::ICommand* command) = 0;
    virtual void RemovePreciseTimer(Core::ICommand* command, bool destroy) = 0;
    virtual ~IPreciseTimerProvider() = default;
};

} // namespace Orlo::System

namespace Orlo::Core {

// The period of an object that works from a timer; a running object re-registers at a new one.
class IRefreshTime
{
public:
    virtual void SetRefreshTime(int ms) = 0; // the current value changes nothing
    virtual int GetRefreshTime() = 0;
    virtual ~IRefreshTime() = default;
};

} // namespace Orlo::Core
