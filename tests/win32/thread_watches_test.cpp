#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "tests/win32/win32_test_helpers.h"
#include "win32/menu.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

std::function<void(UINT_PTR)> g_onOwnerTimer;

LRESULT WatchOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMER && g_onOwnerTimer) {
        KillTimer(window, wParam);
        g_onOwnerTimer(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class CPipe
{
public:
    CPipe() { EXPECT_EQ(pipe(m_fds), 0); }
    ~CPipe()
    {
        close(m_fds[0]);
        close(m_fds[1]);
    }
    int Reader() const { return m_fds[0]; }
    void Write() const { EXPECT_EQ(write(m_fds[1], "x", 1), 1); }
    void Read() const
    {
        char byte;
        EXPECT_EQ(read(m_fds[0], &byte, 1), 1);
    }

private:
    int m_fds[2] = {-1, -1};
};

} // namespace

TEST(ThreadWatches, APipeWrittenFromAnotherThreadWakesAMenuLoopAndTheCallbackRunsOnTheWindowThread)
{
    Testing::UseManualClock(false); // the timers below run on the real clock
    TestHelpers::RegisterTestClass(u"WatchOwner", WatchOwnerProc);
    HWND owner = CreateWindowExW(0, u"WatchOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    HMENU menu = CreatePopupMenu();
    MENUITEMINFOA item;
    item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID;
    item.fType = MFT_STRING;
    item.wID = 1;
    item.dwTypeData = const_cast<char*>("Item");
    InsertMenuItemA(menu, 0, TRUE, &item);
    TestHelpers::Pump();
    MSG quit; // a quit left by an earlier test would end the menu at once
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }

    CPipe pipe;
    std::promise<void> menuOpen;
    std::thread writer([&pipe, opened = menuOpen.get_future()]() mutable {
        opened.wait();
        pipe.Write();
    });
    const auto windowThread = std::this_thread::get_id();
    int calls = 0;
    bool onWindowThread = false;
    bool timedOut = false;
    bool ranFirstTimer = false;
    WatchId id = 0;
    id = WatchDescriptor(pipe.Reader(), [&] {
        ++calls;
        onWindowThread = std::this_thread::get_id() == windowThread;
        pipe.Read();
        EXPECT_TRUE(Unwatch(id)); // inside its own callback
        EndMenu();
    });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(GetWatchCount(), 1u);
    // The first timer runs inside the menu's loop and lets the writer go; the loop then sleeps
    // until the pipe wakes it. The second only ends a loop that was never woken.
    g_onOwnerTimer = [&](UINT_PTR timer) {
        if (timer == 1) {
            ranFirstTimer = true;
            menuOpen.set_value();
        } else {
            timedOut = true;
            EndMenu();
        }
    };
    SetTimer(owner, 1, 10, nullptr);
    SetTimer(owner, 2, 10000, nullptr);
    const uint64_t opened = Testing::GetClock();
    TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr);
    const uint64_t closed = Testing::GetClock();
    if (!ranFirstTimer)
        menuOpen.set_value(); // the menu never looped: let the writer end
    writer.join();
    EXPECT_TRUE(ranFirstTimer);
    EXPECT_LT(closed - opened, 10000u); // the pipe ended it, not the fallback
    KillTimer(owner, 2);

    EXPECT_FALSE(timedOut);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onWindowThread);
    EXPECT_EQ(GetWatchCount(), 0u);
    EXPECT_FALSE(Unwatch(id));
    g_onOwnerTimer = nullptr;
    DestroyMenu(menu);
    DestroyWindow(owner);
    TestHelpers::Pump();
}

TEST(ThreadWatches, TimersAndDescriptorsRunUnderDispatchPendingWithoutReentryAndNoneIsLeftAfterRemoval)
{
    Testing::UseManualClock(true);
    int ticks = 0;
    const WatchId timer = WatchTimer(50, [&] { ++ticks; });
    EXPECT_EQ(GetNextDeadline(), 50);
    Testing::AdvanceClock(49);
    DispatchPending();
    EXPECT_EQ(ticks, 0);
    Testing::AdvanceClock(1);
    DispatchPending();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(GetNextDeadline(), 50);
    Testing::AdvanceClock(500); // missed periods are not made up
    DispatchPending();
    EXPECT_EQ(ticks, 2);

    // A descriptor left readable: its callback runs a nested loop of its own and is not called
    // again inside it, while the timer still is.
    const int event = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    int depth = 0, deepest = 0, calls = 0;
    const WatchId readable = WatchDescriptor(event, [&] {
        ++calls;
        deepest = std::max(deepest, ++depth);
        Testing::AdvanceClock(50);
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        --depth;
    });
    DispatchPending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(ticks, 3);

    EXPECT_TRUE(Unwatch(readable));
    EXPECT_TRUE(Unwatch(timer));
    EXPECT_FALSE(Unwatch(timer));
    EXPECT_EQ(GetWatchCount(), 0u);
    EXPECT_EQ(GetNextDeadline(), -1);
    DispatchPending();
    EXPECT_EQ(calls, 1);
    close(event);
    Testing::UseManualClock(false);
}

TEST(ThreadWatches, AnotherThreadEndsARegistrationAndTheCallbackNeverRunsAgain)
{
    CPipe pipe;
    int calls = 0;
    const WatchId id = WatchDescriptor(pipe.Reader(), [&] {
        ++calls;
        pipe.Read();
    });
    pipe.Write();
    DispatchPending();
    EXPECT_EQ(calls, 1);
    std::thread([id] { EXPECT_TRUE(Unwatch(id)); }).join();
    pipe.Write();
    DispatchPending();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetWatchCount(), 0u);
    EXPECT_EQ(WatchDescriptor(-1, [] {}), 0u);
    EXPECT_EQ(WatchTimer(10, nullptr), 0u);
}

// A menu ended by a callback that ran while its loop looked for messages must not then sleep.
TEST(ThreadWatches, ACallbackRunWhileLookingForMessagesEndsTheNextWait)
{
    Testing::UseManualClock(false);
    CPipe pipe;
    int calls = 0;
    const WatchId id = WatchDescriptor(pipe.Reader(), [&] {
        ++calls;
        pipe.Read();
    });
    // WaitMessage has seen everything so far.
    MSG message;
    PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    WaitMessage();
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Only a guard wakes the thread if the wait below does not return by itself.
    std::promise<void> done;
    std::thread guard([thread = GetCurrentThreadId(), finished = done.get_future()] {
        if (finished.wait_for(std::chrono::seconds(5)) == std::future_status::timeout)
            PostThreadMessageW(thread, WM_USER, 1, 0);
    });
    pipe.Write();
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)); // runs the callback
    EXPECT_EQ(calls, 1);
    WaitMessage();
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) << "woken only by the guard";
    done.set_value();
    guard.join();
    Unwatch(id);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// A host's run loop polls the layer's descriptors once registered: the last one stands for every
// watched descriptor, however they come and go.
TEST(ThreadWatches, AnOutsideDriverPollingTheLayersDescriptorsIsWokenForWatchedOnes)
{
    CPipe pipe;
    int calls = 0;
    const WatchId id = WatchDescriptor(pipe.Reader(), [&] {
        ++calls;
        pipe.Read();
    });
    const int watchSet = GetEventDescriptors().back();
    auto setReadable = [watchSet](int timeoutMs) {
        pollfd fd{watchSet, POLLIN, 0};
        return poll(&fd, 1, timeoutMs) == 1 && (fd.revents & POLLIN);
    };
    EXPECT_FALSE(setReadable(0));
    std::thread writer([&pipe] { pipe.Write(); });
    EXPECT_TRUE(setReadable(5000));
    writer.join();
    DispatchPending();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(setReadable(0));
    // Gone from the set with its registration.
    EXPECT_TRUE(Unwatch(id));
    pipe.Write();
    EXPECT_FALSE(setReadable(0));
    pipe.Read();
}
