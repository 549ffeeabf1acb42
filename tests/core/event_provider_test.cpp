/*
 * Checks event providers, which call their listeners in order on Notify, mostly by changing the
 * provider while it is notifying. Listeners append their letter to a shared trace, so the string
 * shows who ran, in what order and how passes nested. The plain and the argument provider differ
 * in two ways: what a nested Notify does to the outer pass, and how many registrations one
 * Disconnect removes. The remaining tests cover use from several threads, the wrapper and mux that
 * pass events on, and the guard that ties a registration to a scope.
 */
#include "core/event_provider.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>

namespace {

using Orlo::Core::CEventProvider;
using Orlo::Core::ICommand;
using Orlo::Core::TFunctorCommand;

// A listener that records its name and then runs whatever the test gave it to do.
class CNamedListener final : public ICommand
{
public:
    CNamedListener(char name, std::string& trace) : m_name(name), m_trace(trace) {}

    std::function<void()> action;

    void Execute() override
    {
        // The name is recorded before the action runs, so a listener shows up in the trace even if
        // its action removes it or destroys the provider.
        m_trace += m_name;
        if (action)
            action();
    }

private:
    char m_name;
    std::string& m_trace;
};

// Counts its destruction so tests can prove who deleted it.
class CCountedCommand final : public ICommand
{
public:
    explicit CCountedCommand(int& destroyed) : m_destroyed(destroyed) {}
    ~CCountedCommand() override { ++m_destroyed; }
    void Execute() override {}

private:
    int& m_destroyed;
};

class EventProviderWalk : public testing::Test
{
protected:
    void SetUp() override
    {
        provider.AddListener(&a);
        provider.AddListener(&b);
        provider.AddListener(&c);
    }

    // Clears the trace first, so the result covers this call alone, nested passes included.
    // Actions call provider.Notify() directly, because going through this helper would wipe the
    // trace in the middle of a pass.
    std::string Notify()
    {
        trace.clear();
        provider.Notify();
        return trace;
    }

    // Declared before the listeners, which hold a reference to it and must be destroyed first.
    std::string trace;
    CEventProvider provider;
    CNamedListener a{'A', trace};
    CNamedListener b{'B', trace};
    CNamedListener c{'C', trace};
    CNamedListener d{'D', trace};
};

TEST_F(EventProviderWalk, RunsListenersInOrderOfAddition)
{
    EXPECT_EQ(Notify(), "ABC");
    provider.Disconnect(&b);
    EXPECT_EQ(Notify(), "AC");
}

TEST_F(EventProviderWalk, ListenerRemovingItselfLetsTheOthersRun)
{
    // A's entry disappears while A is running, yet the walk must still find its way to B.
    a.action = [this] { provider.Disconnect(&a); };
    EXPECT_EQ(Notify(), "ABC");
    EXPECT_EQ(Notify(), "BC");
}

TEST_F(EventProviderWalk, ListenerRemovingALaterOneKeepsItFromRunning)
{
    // Removal takes effect in the running pass: B is gone before its turn comes.
    a.action = [this] { provider.Disconnect(&b); };
    EXPECT_EQ(Notify(), "AC");
}

TEST_F(EventProviderWalk, ListenerAddedDuringTheWalkRunsInTheSamePass)
{
    a.action = [this] {
        provider.AddListener(&d);
        // Without this, the second pass would add D again and give ABCDD.
        a.action = nullptr;
    };
    EXPECT_EQ(Notify(), "ABCD");
    EXPECT_EQ(Notify(), "ABCD");
}

TEST_F(EventProviderWalk, NestedNotifySkipsTheRunningListenerAndEndsTheOuterPass)
{
    // Ends the recursion if B were ever run again in the nested pass; the extra B in the trace
    // would then fail the test.
    bool nested = false;
    b.action = [&] {
        if (nested)
            return;
        nested = true;
        provider.Notify();
    };
    // B does not run inside its own nested pass, C runs once, and the outer pass stops after B.
    EXPECT_EQ(Notify(), "ABAC");
}

TEST_F(EventProviderWalk, NestedPassRemovingTheOuterListenerTouchesNoFreedEntry)
{
    bool nested = false;
    b.action = [&] {
        if (nested)
            return;
        nested = true;
        provider.Notify();
    };
    // C first runs in the nested pass, while B is still executing in the outer one. The outer pass
    // must therefore not go back to B's entry to find its successor.
    c.action = [this] { provider.Disconnect(&b); };
    EXPECT_EQ(Notify(), "ABAC");
    EXPECT_EQ(provider.GetListenerCount(), 2u);
    c.action = nullptr;
    // The provider stays usable after the interrupted pass and walks the two remaining listeners.
    EXPECT_EQ(Notify(), "AC");
}

TEST_F(EventProviderWalk, ListenerRemovingEveryoneStopsThePass)
{
    // When A returns, neither its own entry nor a next one exists, so the pass has to end there.
    a.action = [this] {
        provider.Disconnect(&a);
        provider.Disconnect(&b);
        provider.Disconnect(&c);
    };
    EXPECT_EQ(Notify(), "A");
    EXPECT_EQ(provider.GetListenerCount(), 0u);
}

TEST_F(EventProviderWalk, DisabledProviderNotifiesNobody)
{
    // Disabling silences the provider but keeps its registrations, so A, B and C are back once it
    // is enabled.
    provider.SetEnabled(false);
    EXPECT_EQ(Notify(), "");
    provider.AddListener(&d); // adding works whatever the state
    provider.SetEnabled(true);
    EXPECT_EQ(Notify(), "ABCD");
}

TEST_F(EventProviderWalk, SameListenerAddedTwiceRunsTwiceUntilOneDisconnect)
{
    provider.AddListener(&a);
    EXPECT_EQ(Notify(), "ABCA");
    // Only the first of A's two entries goes. The list A, B, C, A becomes B, C, A, so A now runs
    // last.
    provider.Disconnect(&a);
    EXPECT_EQ(Notify(), "BCA");
}

TEST(EventProvider, RemoveListenerWithDestroyDeletesEvenAnUnregisteredCommand)
{
    CEventProvider provider;
    int destroyed = 0;
    ICommand* never = new CCountedCommand(destroyed);
    // The pointer is passed by reference and set to null after the deletion. The command was never
    // added, so the destroy flag alone decides whether it is deleted.
    provider.RemoveListener(never, true);
    EXPECT_EQ(never, nullptr);
    EXPECT_EQ(destroyed, 1);

    ICommand* registered = new CCountedCommand(destroyed);
    provider.AddListener(registered);
    // Here the command is also unlinked, so no entry is left that points to the deleted object.
    provider.RemoveListener(registered, true);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(provider.GetListenerCount(), 0u);

    ICommand* null = nullptr;
    provider.RemoveListener(null, true); // nothing happens
}

TEST(EventProvider, DestroyingTheProviderLeavesListenersAlive)
{
    int destroyed = 0;
    CCountedCommand listener(destroyed);
    {
        CEventProvider provider;
        // A registration does not transfer ownership: the listener lives on the stack and must
        // outlast the provider untouched.
        provider.Connect(&listener);
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(EventProvider, ListenerMayDestroyTheNotifyingProvider)
{
    // A click handler that closes the window owning the provider, also from a nested pass.
    for (const bool nested : {false, true}) {
        std::string trace;
        auto provider = std::make_unique<CEventProvider>();
        CNamedListener a('A', trace);
        CNamedListener b('B', trace);
        CNamedListener c('C', trace);
        if (nested) {
            b.action = [&] { provider->Notify(); };
            a.action = [&] {
                // The trace is "A" when A runs in the outer pass and "ABA" in the nested one, so
                // the provider is destroyed only with two of its passes still on the call stack.
                if (trace.size() > 1)
                    provider.reset();
            };
        } else {
            b.action = [&] { provider.reset(); };
        }
        provider->AddListener(&a);
        provider->AddListener(&b);
        provider->AddListener(&c);
        provider->Notify();
        // C is missing in both cases: once a listener has destroyed the provider, no pass may read
        // its list again.
        EXPECT_EQ(trace, nested ? "ABA" : "AB");
        EXPECT_EQ(provider, nullptr);
    }
}

TEST(EventProvider, CopyStartsWithoutListeners)
{
    int runs = 0;
    TFunctorCommand listener([&] { ++runs; });
    CEventProvider original;
    original.AddListener(&listener);
    // The listener was registered with the original only, so notifying the copy must not reach it.
    CEventProvider copy(original);
    copy.Notify();
    EXPECT_EQ(runs, 0);
    original.Notify();
    EXPECT_EQ(runs, 1);
}

TEST(MTEventProvider, ListenerMayCallBackIntoTheProviderOnItsThread)
{
    Orlo::System::CMTEventProvider provider;
    int runs = 0;
    // Declared before it is assigned, because the command needs its own address to disconnect
    // itself. The lambda captures the variable by reference and reads it only when it runs.
    std::unique_ptr<ICommand> self;
    self = Orlo::Core::MakeCommand([&] {
        ++runs;
        // This runs inside Notify on the same thread, so it would hang if the provider held a lock
        // that one thread cannot take twice. The second Notify then finds no listener.
        provider.Disconnect(self.get());
    });
    provider.Connect(self.get());
    provider.Notify();
    provider.Notify();
    EXPECT_EQ(runs, 1);
}

TEST(MTEventProvider, NotificationsFromTwoThreadsDoNotOverlap)
{
    Orlo::System::CMTEventProvider provider;
    int inside = 0;
    int overlaps = 0;
    int runs = 0;
    // The counters are plain integers and depend on the provider to run one notification at a
    // time. If two threads were inside at once, one could see 2 here and count an overlap.
    TFunctorCommand listener([&] {
        if (++inside != 1)
            ++overlaps;
        ++runs;
        --inside;
    });
    provider.AddListener(&listener);

    constexpr int kRounds = 2000;
    // Holds both threads until each is ready, so that their loops really compete; otherwise the
    // first could finish before the second starts.
    std::latch start(2);
    auto work = [&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
            provider.Notify();
    };
    std::thread first(work);
    std::thread second(work);
    // Both threads must have ended before the plain counters are read below.
    first.join();
    second.join();
    EXPECT_EQ(overlaps, 0);
    // Two threads with 2000 rounds each give 4000 runs, so a skipped notification would show as
    // well.
    EXPECT_EQ(runs, 2 * kRounds);
}

// Argument events.

using IntEvent = Orlo::Core::TArgEventProvider<int>;
using IntListener = Orlo::Core::TIArgCommand<int>;

class CIntRecorder final : public IntListener
{
public:
    explicit CIntRecorder(std::string& trace, char name) : m_trace(trace), m_name(name) {}
    std::function<void(int)> action;

    void Execute(int value) override
    {
        // Writes name and value together, such as a1 or c2, so that nested passes with different
        // values can be told apart.
        m_trace += m_name;
        m_trace += std::to_string(value);
        if (action)
            action(value);
    }

private:
    std::string& m_trace;
    char m_name;
};

TEST(ArgEventProvider, ListenerAddedTwiceRunsTwiceAndOneDisconnectRemovesBoth)
{
    std::string trace;
    IntEvent event;
    CIntRecorder a(trace, 'a');
    event.Connect(&a);
    event.AddListener(&a);
    event.Notify(7);
    EXPECT_EQ(trace, "a7a7");
    // One call removes both entries, whereas the plain provider drops only one per call.
    event.Disconnect(&a);
    trace.clear();
    event.Notify(8);
    EXPECT_EQ(trace, "");
}

TEST(ArgEventProvider, RemoveListenerWithDestroyDeletesAndNulls)
{
    std::string trace;
    IntEvent event;
    IntListener* listener = new CIntRecorder(trace, 'a');
    event.AddListener(listener);
    event.RemoveListener(listener, true);
    EXPECT_EQ(listener, nullptr);
    event.RemoveListener(listener, true); // null: nothing happens
    event.Notify(1);
    EXPECT_EQ(trace, "");
}

TEST(ArgEventProvider, ReentrantNotifySkipsTheRunningListenerOnly)
{
    std::string trace;
    IntEvent event;
    CIntRecorder a(trace, 'a');
    CIntRecorder b(trace, 'b');
    CIntRecorder c(trace, 'c');
    b.action = [&](int value) {
        // Only the value 1 starts a nested pass, so the recursion stops after one level. In
        // contrast to the plain provider, the outer pass then carries on and still reaches c.
        if (value == 1)
            event.Notify(2);
    };
    event.AddListener(&a);
    event.AddListener(&b);
    event.AddListener(&c);
    event.Notify(1);
    // Each pass walks the whole list: the nested one runs a and c, then the outer one goes on.
    EXPECT_EQ(trace, "a1b1a2c2c1");
}

TEST(ArgEventProvider, ListenerRemovingItselfDuringNotifyIsSafe)
{
    std::string trace;
    IntEvent event;
    CIntRecorder a(trace, 'a');
    CIntRecorder b(trace, 'b');
    // The entry vanishes during the walk, but b still gets the value 1. In the second pass only b
    // is left.
    a.action = [&](int) { event.Disconnect(&a); };
    event.AddListener(&a);
    event.AddListener(&b);
    event.Notify(1);
    event.Notify(2);
    EXPECT_EQ(trace, "a1b1b2");
}

TEST(ArgEventProvider, ListenerMayDestroyTheNotifyingProvider)
{
    std::string trace;
    auto event = std::make_unique<IntEvent>();
    CIntRecorder a(trace, 'a');
    CIntRecorder b(trace, 'b');
    // The provider is gone when a returns, so the pass has to notice this and stop before b.
    a.action = [&](int) { event.reset(); };
    event->AddListener(&a);
    event->AddListener(&b);
    event->Notify(1);
    EXPECT_EQ(trace, "a1");
}

TEST(ArgEventProvider, NotifySideForwardsEventsToAnotherProvider)
{
    std::string trace;
    IntEvent source;
    IntEvent target;
    CIntRecorder listener(trace, 't');
    target.AddListener(&listener);
    // The forwarder is a listener that calls Notify on the target. The source sees an ordinary
    // command and needs to know nothing about the second provider.
    Orlo::Core::TArgCommand<Orlo::Core::TIArgNotify<int>, int> forwarder(
        &target, &Orlo::Core::TIArgNotify<int>::Notify);
    source.AddListener(&forwarder);
    source.Notify(5);
    EXPECT_EQ(trace, "t5");
}

// Wrappers, muxes and registration guards.

TEST(EventProviderWrapper, ListenersFollowTheCurrentInnerProvider)
{
    int runs = 0;
    TFunctorCommand listener([&] { ++runs; });
    CEventProvider first;
    CEventProvider second;
    Orlo::Core::CEventProviderWrapper wrapper;
    // Listeners may be added before an inner provider is set. The wrapper keeps them, so they need
    // not register again when the provider changes.
    wrapper.AddListener(&listener);

    first.Notify();
    EXPECT_EQ(runs, 0);
    wrapper.SetProvider(&first);
    first.Notify();
    EXPECT_EQ(runs, 1);

    // Switching must also detach from the first provider, or its next Notify would still reach the
    // listener.
    wrapper.SetProvider(&second);
    first.Notify();
    EXPECT_EQ(runs, 1);
    second.Notify();
    EXPECT_EQ(runs, 2);

    wrapper.SetProvider(&second); // the same again reconnects once, not twice
    second.Notify();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(second.GetListenerCount(), 1u);

    // Null detaches the wrapper without putting another provider in place.
    wrapper.SetProvider(nullptr);
    second.Notify();
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(second.GetListenerCount(), 0u);
}

TEST(EventProviderWrapper, DestructionDetachesFromTheInnerProvider)
{
    CEventProvider inner;
    {
        Orlo::Core::CEventProviderWrapper wrapper;
        wrapper.SetProvider(&inner);
        // The wrapper registers itself with the inner provider even when it has no listeners of
        // its own.
        EXPECT_EQ(inner.GetListenerCount(), 1u);
    }
    EXPECT_EQ(inner.GetListenerCount(), 0u);
    inner.Notify(); // reaches no freed wrapper
}

TEST(EventProviderMux, NotifiesOnceForEitherSourceUntilDestroyed)
{
    int runs = 0;
    TFunctorCommand listener([&] { ++runs; });
    CEventProvider first;
    CEventProvider second;
    {
        // The mux connects to both sources when it is built. Each source triggers its own
        // notification, so two events give two runs.
        Orlo::CoreUtilities::CEventProviderMux mux(&first, &second);
        mux.AddListener(&listener);
        first.Notify();
        second.Notify();
        EXPECT_EQ(runs, 2);
    }
    // The sources outlive the mux here, so its destructor must have removed it from both.
    first.Notify();
    second.Notify();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(first.GetListenerCount(), 0u);
    EXPECT_EQ(second.GetListenerCount(), 0u);
}

// Disconnected, the mux and the guard never touch their sources again: each may go first.
TEST(EventProviderMux, DisconnectedItOutlivesItsSources)
{
    int runs = 0;
    TFunctorCommand listener([&] { ++runs; });
    auto first = std::make_unique<CEventProvider>();
    auto second = std::make_unique<CEventProvider>();
    Orlo::CoreUtilities::CEventProviderMux mux(first.get(), second.get());
    mux.AddListener(&listener);
    // The first source now has two registrations, one from the mux and one from the guard, so its
    // count reaches 0 only if both let go.
    Orlo::CoreUtilities::CCallbackHelper guard(first.get(), &listener);
    mux.Disconnect();
    guard.Disconnect();
    EXPECT_EQ(first->GetListenerCount(), 0u);
    EXPECT_EQ(second->GetListenerCount(), 0u);
    first->Notify();
    EXPECT_EQ(runs, 0);
    // The sources go first, while the destructors of the mux and the guard run at the end of the
    // test.
    first.reset();
    second.reset();
    mux.Disconnect(); // twice: nothing left to let go of
}

TEST(CallbackHelper, RegistrationLastsAsLongAsTheGuard)
{
    int runs = 0;
    TFunctorCommand listener([&] { ++runs; });
    CEventProvider provider;
    {
        // The constructor connects the listener and the destructor disconnects it, so the Notify
        // after this block no longer counts.
        Orlo::CoreUtilities::CCallbackHelper guard(&provider, &listener);
        provider.Notify();
        EXPECT_EQ(runs, 1);
    }
    provider.Notify();
    EXPECT_EQ(runs, 1);
}

} // namespace
