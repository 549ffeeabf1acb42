/*
 * Checks that commands handed to a window's invoker run on that window's thread or are deleted
 * unrun, and that a timer adapter folds many requests into one run. The test window's procedure
 * finds its invoker through GWLP_USERDATA, offers it each kInvokerMessage and detaches it at
 * WM_DESTROY. An asynchronous command therefore waits until a test pumps the queue or destroys the
 * window. Probes write their ids into a vector that the tests compare, and g_events keeps what the
 * window procedure did.
 */
#include "gui/thread_invokers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "gui/widget_adapter.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;

namespace {

// Records its runs and its deletion.
class CProbe final : public Core::ICommand
{
public:
    // Both pointers are borrowed. The flag behind deleted must outlive the probe, as the
    // destructor writes to it.
    CProbe(std::vector<int>* runs, int id, bool* deleted = nullptr) : m_runs(runs), m_id(id), m_deleted(deleted) {}
    ~CProbe() override
    {
        if (m_deleted)
            *m_deleted = true;
    }
    void Execute() override { m_runs->push_back(m_id); }

private:
    std::vector<int>* m_runs;
    int m_id;
    bool* m_deleted;
};

class CFunctionCommand final : public Core::ICommand
{
public:
    explicit CFunctionCommand(std::function<void()> function) : m_function(std::move(function)) {}
    void Execute() override { m_function(); }

private:
    std::function<void()> m_function;
};

// Gives null for the messages sent during CreateWindowExA, because MakeWindow stores the pointer
// only afterwards. The window procedure has to test for that.
CWin32ThreadInvokerBase* InvokerOf(HWND window)
{
    return reinterpret_cast<CWin32ThreadInvokerBase*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

std::vector<std::string> g_events;

LRESULT CALLBACK_Invoker(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWin32ThreadInvokerBase* invoker = InvokerOf(window);
    // wParam carries the record's address and lParam the magic number. A true result means the
    // message was an invoker request, even if its record is gone, so it must not reach the default
    // procedure.
    if (invoker && message == kInvokerMessage &&
        invoker->RunPostedCommand(reinterpret_cast<CWin32ThreadInvokerBase::CPostedCommand*>(wParam), lParam))
        return 0;
    if (invoker && message == WM_DESTROY) {
        g_events.push_back("destroy");
        // Commands still pending run inside this call, while the window handle is still valid.
        invoker->DetachWindow();
        g_events.push_back("detached");
    }
    if (message == kInvokerMessage)
        g_events.push_back("default 0x8001");
    return DefWindowProcW(window, message, wParam, lParam);
}

class ThreadInvokerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = CALLBACK_Invoker;
        description.lpszClassName = "InvokerTestWindow";
        RegisterClassExA(&description);
    }

    void SetUp() override { g_events.clear(); }

    // The invoker must stay alive until the window is destroyed or its user data is cleared, since
    // the window procedure calls through the stored pointer.
    HWND MakeWindow(CWin32ThreadInvokerBase& invoker)
    {
        HWND window = CreateWindowExA(0, "InvokerTestWindow", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&invoker));
        invoker.AttachWindow(window);
        return window;
    }

    static void Pump()
    {
        MSG message;
        // The null window takes the messages of every window of this thread, and PeekMessageW
        // returns false on an empty queue, so the loop does not block.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
};

} // namespace

TEST_F(ThreadInvokerTest, WithoutAWindowInvokingFailsAndDeletesAnOwnedCommand)
{
    CWin32WindowThreadInvoker invoker;
    std::vector<int> runs;
    bool deleted = false;
    // Passing true hands the command over whatever the result is: after a false the caller must
    // not delete it again.
    EXPECT_FALSE(invoker.InvokeAsync(new CProbe(&runs, 1, &deleted), true));
    EXPECT_TRUE(deleted);
    CProbe borrowed(&runs, 2);
    EXPECT_FALSE(invoker.InvokeSync(&borrowed, false));
    EXPECT_FALSE(invoker.IsInvokerThread());
    EXPECT_TRUE(runs.empty());
}

TEST_F(ThreadInvokerTest, OnTheWindowsThreadSyncRunsAtOnceAndAsyncWaitsForTheQueue)
{
    CWin32WindowThreadInvoker invoker;
    HWND window = MakeWindow(invoker);
    EXPECT_TRUE(invoker.IsInvokerThread());
    std::vector<int> runs;
    bool ownedDeleted = false, borrowedDeleted = false;
    {
        // The probe lives on the stack and is lent with false, so it has to outlive the Pump that
        // runs it. The flag is read inside the scope, before the probe's own end sets it.
        CProbe borrowed(&runs, 2, &borrowedDeleted);
        EXPECT_TRUE(invoker.InvokeSync(new CProbe(&runs, 1, &ownedDeleted), true));
        EXPECT_EQ(runs, std::vector<int>{1});
        EXPECT_TRUE(ownedDeleted); // deleted right after it ran
        EXPECT_TRUE(invoker.InvokeAsync(&borrowed, false));
        EXPECT_EQ(runs.size(), 1u); // queued behind the waiting messages
        Pump();
        EXPECT_EQ(runs, (std::vector<int>{1, 2}));
        EXPECT_FALSE(borrowedDeleted);
    }
    DestroyWindow(window);
}

TEST_F(ThreadInvokerTest, PendingCommandsRunOnceAtDestroyAndLateMessagesDoNothing)
{
    CWin32WindowThreadInvoker invoker;
    HWND window = MakeWindow(invoker);
    std::vector<int> runs;
    std::vector<CProbe*> probes;
    for (int id : {1, 2, 3}) {
        auto* probe = new CProbe(&runs, id);
        probes.push_back(probe);
        EXPECT_TRUE(invoker.InvokeAsync(probe, true));
    }
    // A command run at destroy that invokes again fails at once.
    bool again = true;
    // This is the fourth pending command. Its inner call is refused during the destroy, so probe 9
    // is deleted and its id does not show up in runs.
    invoker.InvokeAsync(new CFunctionCommand([&] { again = invoker.InvokeAsync(new CProbe(&runs, 9), true); }), true);

    // The records' addresses travel as wParam: take the messages out to learn them, then put them
    // back so that they arrive late.
    std::vector<MSG> queued;
    // The same number as lower and upper limit leaves all other messages in the queue.
    for (MSG message; PeekMessageW(&message, window, kInvokerMessage, kInvokerMessage, PM_REMOVE);)
        queued.push_back(message);
    ASSERT_EQ(queued.size(), 4u);
    // The map sorts by address, so walking it gives the ids in the order expected at destroy. With
    // the records of 1, 2 and 3 at 300, 100 and 200, byAddress becomes 2, 3, 1. The fourth record
    // is left out because it adds nothing to runs.
    std::map<WPARAM, int> idByAddress;
    for (int i = 0; i < 3; ++i)
        idByAddress[queued[size_t(i)].wParam] = i + 1;
    std::vector<int> byAddress;
    for (const auto& [address, id] : idByAddress)
        byAddress.push_back(id);
    for (const MSG& message : queued)
        PostMessageW(window, message.message, message.wParam, message.lParam);

    DestroyWindow(window);
    EXPECT_EQ(g_events, (std::vector<std::string>{"destroy", "detached"}));
    EXPECT_EQ(runs, byAddress); // WM_DESTROY runs them in the order of their record addresses
    EXPECT_FALSE(again);
    Pump();
    EXPECT_EQ(runs, byAddress);
}

TEST_F(ThreadInvokerTest, ForeignMagicOrStaleRecordRunsNothing)
{
    CWin32WindowThreadInvoker invoker;
    HWND window = MakeWindow(invoker);
    std::vector<int> runs;
    CProbe probe(&runs, 1);
    // The record holds the right magic number and a live probe, so what keeps it from running is
    // either the lParam of 42 or the fact that the invoker did not make it.
    CWin32ThreadInvokerBase::CPostedCommand fake{int32_t(kInvokerMagic), {&probe, 0}};
    SendMessageW(window, kInvokerMessage, reinterpret_cast<WPARAM>(&fake), 42);
    EXPECT_EQ(g_events, std::vector<std::string>{"default 0x8001"});
    EXPECT_FALSE(invoker.RunPostedCommand(&fake, 42));
    EXPECT_FALSE(invoker.RunPostedCommand(nullptr, kInvokerMagic));
    // A record the invoker never made is an invoker request but is not touched.
    EXPECT_TRUE(invoker.RunPostedCommand(&fake, kInvokerMagic));
    EXPECT_TRUE(runs.empty());

    // Released windows drop their records unrun.
    bool deleted = false;
    EXPECT_TRUE(invoker.InvokeAsync(new CProbe(&runs, 2, &deleted), true));
    // Letting go of the window this way does not run what waits, unlike DetachWindow. After the
    // discard the owned command is deleted.
    invoker.AttachWindow(nullptr);
    invoker.DiscardPendingCommands();
    EXPECT_TRUE(deleted);
    Pump();
    EXPECT_TRUE(runs.empty());
    // Without this, WM_DESTROY would find the invoker and detach it a second time.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
}

TEST_F(ThreadInvokerTest, OtherThreadsRunCommandsOnTheWindowsThread)
{
    CWin32WindowThreadInvoker invoker;
    HWND window = MakeWindow(invoker);
    DWORD windowThread = GetCurrentThreadId();
    std::atomic<int> syncRuns{0}, asyncRuns{0};
    std::atomic<bool> wrongThread{false}, done{false}, syncResult{false};
    std::thread other([&] {
        EXPECT_FALSE(invoker.IsInvokerThread());
        for (int i = 0; i < 20; ++i)
            invoker.InvokeAsync(new CFunctionCommand([&] {
                                    wrongThread = wrongThread || GetCurrentThreadId() != windowThread;
                                    ++asyncRuns;
                                }),
                                true);
        syncResult = invoker.InvokeSync(new CFunctionCommand([&] {
                                            wrongThread = wrongThread || GetCurrentThreadId() != windowThread;
                                            ++syncRuns;
                                        }),
                                        true);
        done = true;
    });
    // The other thread blocks in InvokeSync until this thread serves the call. Joining it here
    // without pumping would leave both waiting for each other.
    while (!done) {
        Pump();
        std::this_thread::yield();
    }
    other.join();
    // The return of the synchronous call does not prove that the posted commands ran, so the queue
    // is emptied once more before 20 is expected.
    Pump();
    EXPECT_TRUE(syncResult);
    EXPECT_EQ(syncRuns, 1);
    EXPECT_EQ(asyncRuns, 20);
    EXPECT_FALSE(wrongThread);
    DestroyWindow(window);
}

namespace {

// Stands in for a clock: Tick runs each registered command once, whatever its period.
class CManualTimers final : public System::ITimerProvider
{
public:
    void AddTimer(int periodMs, Core::ICommand* command) override { timers.push_back({periodMs, command}); }
    void RemoveTimer(Core::ICommand* command, bool destroy) override
    {
        ++removals;
        // The entry goes before the command is deleted, so the list holds no dangling pointer.
        std::erase_if(timers, [&](auto& t) { return t.second == command; });
        if (destroy)
            delete command;
    }
    void Tick()
    {
        // Walks a copy, because a command may add or remove timers while it runs and so invalidate
        // the iterators.
        for (auto& t : std::vector(timers))
            t.second->Execute();
    }

    std::vector<std::pair<int, Core::ICommand*>> timers;
    int removals = 0;
};

} // namespace

TEST_F(ThreadInvokerTest, AnAdaptersInvokerKeepsItsWindowWhenGivenAnOwnerAndEndsOnlyOnNull)
{
    // These windows get no user data, so their procedure finds no invoker and serves no command.
    // What runs below is served by the invoker's own window.
    const auto makeOwner = [] {
        return CreateWindowExA(0, "InvokerTestWindow", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    };
    HWND first = makeOwner();
    HWND second = makeOwner();
    std::vector<int> runs;
    {
        CWin32ThreadInvoker invoker(first);
        ASSERT_TRUE(invoker.InvokeAsync(new CProbe(&runs, 1), true));
        invoker.SetOwner(second); // the waiting call stays
        Pump();
        EXPECT_EQ(runs, (std::vector<int>{1}));
        bool deleted = false;
        ASSERT_TRUE(invoker.InvokeAsync(new CProbe(&runs, 2, &deleted), true));
        invoker.SetOwner(nullptr); // ends it: the waiting call is dropped unrun
        EXPECT_TRUE(deleted);
        EXPECT_FALSE(invoker.InvokeAsync(new CProbe(&runs, 3), true));
        invoker.SetOwner(second); // a new window
        // Runs at once on this thread. Id 3 is missing from the final list because it was refused
        // while there was no window.
        EXPECT_TRUE(invoker.InvokeSync(new CProbe(&runs, 4), true));
        Pump();
    }
    EXPECT_EQ(runs, (std::vector<int>{1, 4}));
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST(TimerCommandAdapterTest, BurstsBecomeOneRunPerTick)
{
    CManualTimers timers;
    std::vector<int> runs;
    {
        // The provider is declared before the adapter and so outlives it, which the adapter needs
        // to remove its timer at its end. The adapter owns the probe.
        System::CTimerCommandAdapter adapter(&timers, new CProbe(&runs, 1), true);
        ASSERT_EQ(timers.timers.size(), 1u);
        EXPECT_EQ(timers.timers[0].first, 50);
        timers.Tick();
        EXPECT_TRUE(runs.empty()); // no call, no run
        std::thread burst([&] { // another thread may ask for a run
            for (int i = 0; i < 10; ++i)
                adapter.Execute();
        });
        // Joined before the tick, so all ten requests are in. The first tick turns them into one
        // run and clears the request, and the second finds none.
        burst.join();
        timers.Tick();
        timers.Tick();
        EXPECT_EQ(runs.size(), 1u);

        adapter.SetRefreshTime(50); // the same period still re-creates the timer
        EXPECT_EQ(timers.removals, 1);
        ASSERT_EQ(timers.timers.size(), 1u);
        adapter.SetRefreshTime(20);
        EXPECT_EQ(adapter.GetRefreshTime(), 20);
        EXPECT_EQ(timers.timers[0].first, 20);
        adapter.Execute();
        timers.Tick();
        EXPECT_EQ(runs.size(), 2u);
    }
    EXPECT_TRUE(timers.timers.empty()); // the timer went with the adapter (ASan checks the command)
}
