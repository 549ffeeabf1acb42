#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/work_clock.h"
#include "tests/win32/win32_test_helpers.h"
#include "win32/menu.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

constexpr UINT kOpenMenu = WM_USER + 1;
std::vector<std::string> g_steps;
// The skin's clock whose turn the menu opens in, when set.
Orlo::Core::CWorkClock* g_menuClock = nullptr;

// A host's loop call: after the turn a spent slice gives the host, as its timer would.
bool HostCall()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<int64_t>(GetNextDeadline(), 0, 20)));
    return DispatchPendingForHost();
}

// Opens a pop-up menu from a message, as a click on a menu button does, and notes its end.
LRESULT MenuOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kOpenMenu) {
        HMENU menu = CreatePopupMenu();
        MENUITEMINFOA item;
        item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_ID;
        item.fType = MFT_STRING;
        item.wID = 7;
        item.dwTypeData = const_cast<char*>("Item");
        InsertMenuItemA(menu, 0, TRUE, &item);
        g_steps.push_back("open");
        std::optional<Orlo::Core::CWorkTurn> turn;
        if (g_menuClock)
            turn.emplace(g_menuClock, Orlo::Core::CWorkClock::EKind::kMessage);
        const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, window, nullptr);
        if (g_menuClock && Orlo::Core::CWorkTurn::Current() != g_menuClock)
            g_steps.push_back("lost its turn");
        turn.reset();
        g_steps.push_back("closed " + std::to_string(chosen));
        DestroyMenu(menu);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// A host's loop dispatching our messages gets the thread back while our menu waits; the menu
// goes on at each call, and ends (as cancelled) before what it uses goes.
TEST(DispatchFiber, AMenuOpenedInAHostsDispatchHandsTheThreadBackUntilItEnds)
{
    TestHelpers::RegisterTestClass(u"FiberMenuOwner", MenuOwnerProc);
    HWND owner = CreateWindowExW(0, u"FiberMenuOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    TestHelpers::Pump();
    MSG quit; // a quit left by an earlier test would end the menu at once
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    for (const char* ending : {"escape", "unwound"}) {
        SCOPED_TRACE(ending);
        g_steps.clear();
        PostMessageW(owner, kOpenMenu, 0, 0);
        // Back from the host's call with the menu open; on a loaded machine the first slices may
        // go to the display's own events, and the host calls again.
        for (int call = 0; call < 100 && g_steps.empty(); ++call)
            EXPECT_TRUE(HostCall());
        EXPECT_TRUE(IsModalLoopSuspended());
        EXPECT_EQ(g_steps, std::vector<std::string>{"open"});
        EXPECT_TRUE(HostCall()); // a call with nothing for the menu: still open
        EXPECT_TRUE(IsModalLoopSuspended());
        if (std::string(ending) == "escape") {
            Testing::InjectKey(0xFF1B, true); // XK_Escape
            Testing::InjectKey(0xFF1B, false);
            for (int call = 0; call < 100 && IsModalLoopSuspended(); ++call)
                HostCall();
        } else {
            EXPECT_TRUE(EndSuspendedModalLoops());
        }
        EXPECT_FALSE(IsModalLoopSuspended());
        EXPECT_EQ(g_steps, (std::vector<std::string>{"open", "closed 0"}));
    }
    // The ending's WM_QUIT was not the host's.
    EXPECT_TRUE(HostCall());
    DestroyWindow(owner);
    TestHelpers::Pump();
}

// The host's calls made while our menu waits inside a skin's turn run in no skin's turn, and the
// turn the menu goes back to has not counted the host's time.
TEST(DispatchFiber, TheHostsCallsWhileOurMenuWaitsRunInNoSkinsTurn)
{
    TestHelpers::RegisterTestClass(u"FiberMenuOwner", MenuOwnerProc);
    HWND owner = CreateWindowExW(0, u"FiberMenuOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    TestHelpers::Pump();
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    Orlo::Core::CWorkClock clock;
    g_menuClock = &clock;
    g_steps.clear();
    PostMessageW(owner, kOpenMenu, 0, 0);
    for (int call = 0; call < 100 && g_steps.empty(); ++call)
        EXPECT_TRUE(HostCall());
    ASSERT_TRUE(IsModalLoopSuspended());
    // The host's own work, on its stack.
    EXPECT_EQ(Orlo::Core::CWorkTurn::Current(), nullptr);
    EXPECT_TRUE(Orlo::Core::WorkCheckNow("the host's call"));
    EXPECT_TRUE(EndSuspendedModalLoops());
    EXPECT_EQ(g_steps, (std::vector<std::string>{"open", "closed 0"}));
    EXPECT_FALSE(clock.IsStopped());
    g_menuClock = nullptr;
    EXPECT_TRUE(HostCall());
    DestroyWindow(owner);
    TestHelpers::Pump();
}

namespace {

constexpr UINT kFlood = WM_USER + 2;
bool g_flooding = false;
int g_floodCount = 0;

// Posts itself a message for each it handles while the flood lasts: the queue never empties.
LRESULT FloodProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kFlood) {
        ++g_floodCount;
        if (g_flooding)
            PostMessageW(window, kFlood, 0, 0);
        return 0;
    }
    return MenuOwnerProc(window, message, wParam, lParam);
}

} // namespace

// Messages that keep coming (the pointer moving over an open menu, a window posting to itself)
// never keep a host's call: it returns after its slice, plainly or from inside our menu. The host
// then has a turn: none of our descriptors polls readable in it, a watched one that stays readable
// included, and its calls in it go no further, so that a loop serving them above its own repaints
// gets to those and does not spin; the first call after the turn goes on where the round stopped.
TEST(DispatchFiber, AFloodOfMessagesHandsTheHostsThreadBackAfterASlice)
{
    TestHelpers::RegisterTestClass(u"FiberFlood", FloodProc);
    HWND window = CreateWindowExW(0, u"FiberFlood", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    TestHelpers::Pump();
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    for (const bool inMenu : {false, true}) {
        SCOPED_TRACE(inMenu ? "inside a menu" : "plain round");
        g_steps.clear();
        if (inMenu) {
            PostMessageW(window, kOpenMenu, 0, 0);
            for (int call = 0; call < 100 && g_steps.empty(); ++call)
                EXPECT_TRUE(HostCall());
            ASSERT_TRUE(IsModalLoopSuspended());
        }
        g_flooding = true;
        g_floodCount = 0;
        PostMessageW(window, kFlood, 0, 0);
        int previous = 0;
        // A descriptor of ours that stays readable (its callback reads nothing).
        int pipeEnds[2] = {-1, -1};
        ASSERT_EQ(pipe(pipeEnds), 0);
        ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
        int served = 0;
        const WatchId watch = WatchDescriptor(pipeEnds[0], [&served] { ++served; });
        // Our descriptors as a host's loop polls them, readable ones counted.
        const auto readable = [] {
            std::vector<pollfd> fds;
            for (int fd : GetEventDescriptors())
                fds.push_back({fd, POLLIN, 0});
            return poll(fds.data(), fds.size(), 0);
        };
        for (int call = 0; call < 3; ++call) {
            EXPECT_TRUE(HostCall()); // returns although the queue never empties
            // The turn's end is the next deadline; what is known to have run inside it is judged
            // (a loaded machine may hold this thread past the turn's end).
            const auto returned = std::chrono::steady_clock::now();
            const int64_t turn = GetNextDeadline();
            const auto inTurn = [&] {
                return std::chrono::steady_clock::now() - returned < std::chrono::milliseconds(turn - 1);
            };
            EXPECT_EQ(IsModalLoopSuspended(), inMenu);
            EXPECT_GT(g_floodCount, previous); // each call after a turn went on with the flood
            previous = g_floodCount;
            const int polled = readable();
            if (inTurn()) {
                EXPECT_EQ(polled, 0);
            }
            EXPECT_LE(turn, 10);
            EXPECT_TRUE(DispatchPendingForHost());
            if (inTurn()) {
                EXPECT_EQ(g_floodCount, previous);
                EXPECT_EQ(readable(), 0);
            }
            // A loop that calls when our descriptors poll readable or the deadline comes: it
            // sleeps through the turn and calls about once at its end, where the round goes on.
            int callsInTurn = 0;
            while (g_floodCount == previous && callsInTurn < 1000) {
                std::vector<pollfd> fds;
                for (int fd : GetEventDescriptors())
                    fds.push_back({fd, POLLIN, 0});
                const int64_t deadline = GetNextDeadline();
                poll(fds.data(), fds.size(), deadline < 0 ? 20 : int(std::min<int64_t>(deadline, 20)));
                EXPECT_TRUE(DispatchPendingForHost());
                ++callsInTurn;
            }
            EXPECT_LE(callsInTurn, 4);
            previous = g_floodCount;
            std::this_thread::sleep_for(std::chrono::milliseconds(GetNextDeadline() + 1));
        }
        g_flooding = false;
        for (int call = 0; call < 100 && g_floodCount == previous; ++call)
            HostCall();
        if (inMenu) {
            EXPECT_TRUE(EndSuspendedModalLoops());
            EXPECT_EQ(g_steps, (std::vector<std::string>{"open", "closed 0"}));
        }
        EXPECT_FALSE(IsModalLoopSuspended());
        // The rounds served it, and with no turn left the set polls readable for it again.
        EXPECT_GT(served, 0);
        EXPECT_GT(readable(), 0);
        Unwatch(watch);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        EXPECT_TRUE(HostCall());
    }
    DestroyWindow(window);
    TestHelpers::Pump();
}

namespace {

constexpr UINT kInside = WM_USER + 3;
constexpr UINT kDelete = WM_USER + 4;
bool g_postBeforeLoop = false;
bool g_inFiber = false;

// Opens a menu from a message, as a press that runs a box or a menu does; a deletion is put off
// either from that handling or from a message the menu's loop runs (a timer of the skin's).
LRESULT DeferringProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kOpenMenu && g_postBeforeLoop)
        PostMessageWhenUnwound(window, kDelete, 0, 0);
    if (message == kOpenMenu)
        PostMessageW(window, kInside, 0, 0);
    if (message == kInside) {
        g_steps.push_back("inside");
        if (!g_postBeforeLoop)
            PostMessageWhenUnwound(window, kDelete, 0, 0);
        if (!g_inFiber) { // the user closes the menu
            Testing::InjectKey(0xFF1B, true);
            Testing::InjectKey(0xFF1B, false);
        }
        return 0;
    }
    if (message == kDelete) {
        g_steps.push_back("delete at depth " + std::to_string(GetMessageHandlingDepth()));
        return 0;
    }
    return MenuOwnerProc(window, message, wParam, lParam);
}

struct SUnwoundCase
{
    const char* name;
    bool postBeforeLoop;
    bool inFiber;
};

class PostedWhenUnwound : public testing::TestWithParam<SUnwoundCase>
{
};

} // namespace

// A message posted to run once no message is handled waits for the menu a handling opened, and for
// that handling's return, whether the menu's loop runs on the thread's stack or suspended in the
// host's dispatch fiber, and whether it was posted before the loop or from inside it.
TEST_P(PostedWhenUnwound, WaitsUntilTheModalLoopsAndTheirHandlingHaveReturned)
{
    const SUnwoundCase& c = GetParam();
    g_postBeforeLoop = c.postBeforeLoop;
    g_inFiber = c.inFiber;
    TestHelpers::RegisterTestClass(u"UnwoundOwner", DeferringProc);
    HWND owner = CreateWindowExW(0, u"UnwoundOwner", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    TestHelpers::Pump();
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    g_steps.clear();
    PostMessageW(owner, kOpenMenu, 0, 0);
    if (c.inFiber) {
        for (int call = 0; call < 3; ++call) {
            EXPECT_TRUE(HostCall());
            EXPECT_TRUE(IsModalLoopSuspended());
            EXPECT_GT(GetMessageHandlingDepth(), 0);
        }
        EXPECT_EQ(g_steps, (std::vector<std::string>{"open", "inside"}));
        EXPECT_TRUE(EndSuspendedModalLoops()); // the editor closes
        EXPECT_EQ(GetMessageHandlingDepth(), 0);
        EXPECT_TRUE(HostCall());
    } else {
        TestHelpers::Pump();
    }
    EXPECT_EQ(g_steps, (std::vector<std::string>{"open", "inside", "closed 0", "delete at depth 1"}));
    // Once nothing is handled, it is taken as any message.
    g_steps.clear();
    PostMessageWhenUnwound(owner, kDelete, 0, 0);
    TestHelpers::Pump();
    EXPECT_EQ(g_steps, std::vector<std::string>{"delete at depth 1"});
    // It goes with its window, unhandled.
    g_steps.clear();
    PostMessageWhenUnwound(owner, kDelete, 0, 0);
    DestroyWindow(owner);
    TestHelpers::Pump();
    EXPECT_TRUE(g_steps.empty());
}

INSTANTIATE_TEST_SUITE_P(DispatchFiber, PostedWhenUnwound,
                         testing::Values(SUnwoundCase{"PostedBeforeANestedLoop", true, false},
                                         SUnwoundCase{"PostedInsideANestedLoop", false, false},
                                         SUnwoundCase{"PostedBeforeASuspendedLoop", true, true},
                                         SUnwoundCase{"PostedInsideASuspendedLoop", false, true}),
                         [](const testing::TestParamInfo<SUnwoundCase>& info) { return info.param.name; });
