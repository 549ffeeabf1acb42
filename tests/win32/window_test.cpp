/*
 * Drives the window layer with a hand-moved clock and injected input, then checks which messages
 * reached the window procedures, in what order, and which pixels ended up in the backing image.
 * The test classes share one procedure, which logs each message and then lets a creation hook, a
 * per-window hook or DefWindowProcW answer it. A typical test makes windows, installs hooks,
 * clears the log, causes something, pumps the queue and compares the log with a literal sequence.
 * Log, hooks, clock, scale and injected key state belong to the whole process, so the fixture
 * resets the first two before each test and the tests undo what else they change.
 */
#include "win32/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>

#include "core/memory_share.h"
#include "core/message_log.h"
#include "win32/cairo_bridge.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

using namespace Orlo::Win32;

namespace {

// One message as the procedure received it. The parameters are kept raw, so a pointer in lParam,
// such as the CREATESTRUCTW of WM_CREATE, is good only while that message is being handled: read
// it from a hook, not from the log afterwards.
struct LogEntry
{
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Filled before any hook or default processing runs, so a message sent from inside a handler
// stands after the one that caused it. The order checks for nested sends rest on this.
std::vector<LogEntry> g_log;
std::map<HWND, std::string> g_names;
// Per-window and per-message hooks; a hook's answer replaces the default processing.
std::map<std::pair<HWND, UINT>, std::function<LRESULT(HWND, WPARAM, LPARAM)>> g_hooks;
// Asked for every message of every window, ahead of g_hooks. It exists because g_hooks is keyed by
// handle, and the handle is not known until CreateWindowExW returns, too late for WM_NCCREATE and
// WM_CREATE. The bool starts false, and the result counts only if the hook sets it to true.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool&)> g_creationHook;

// Narrows what Messages() returns, not what is recorded: the kinds listed here still land in
// g_log, and Sequence() finds them when asked by name. Without the filter, exact comparisons would
// have to spell out cursor, hit-test, text, activation, show and erase traffic in tests that are
// about something else.
bool Logged(UINT message)
{
    switch (message) {
    case WM_SETCURSOR:
    case WM_NCHITTEST:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_ACTIVATE:
    case WM_SHOWWINDOW:
    case WM_ERASEBKGND:
        return false;
    default:
        return true;
    }
}

LRESULT CALLBACK_Log(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_log.push_back({window, message, wParam, lParam});
    if (g_creationHook) {
        bool handled = false;
        LRESULT result = g_creationHook(window, message, wParam, lParam, handled);
        if (handled)
            return result;
    }
    // The function is called in place, inside the map. A hook may add entries for other keys,
    // since a std::map keeps its elements where they are, but it must not erase or replace its own
    // entry while it runs, as that would destroy the closure being executed.
    auto hook = g_hooks.find({window, message});
    if (hook != g_hooks.end())
        return hook->second(window, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test
{
protected:
    // Runs once, before the first test of the fixture. The two classes share the procedure and
    // differ only in CS_DBLCLKS, so choosing a class for a window decides whether its second press
    // can become a double click.
    static void SetUpTestSuite()
    {
        WNDCLASSEXW plain{};
        plain.cbSize = sizeof plain;
        plain.lpfnWndProc = CALLBACK_Log;
        plain.lpszClassName = u"TestPlain";
        // Where no hook paints, this brush fills the window on WM_ERASEBKGND. The print test and
        // the embedded editor test both expect its white in their pixel checks.
        plain.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
        RegisterClassExW(&plain);
        WNDCLASSEXW dbl = plain;
        dbl.style = CS_DBLCLKS;
        dbl.lpszClassName = u"TestDouble";
        RegisterClassExW(&dbl);
        // From here on timers, hover and double-click gaps move only when a test calls
        // AdvanceClock. That is what makes exact deadlines and message counts possible.
        Testing::UseManualClock(true);
        std::printf("window backend: %s\n", GetBackendName());
    }

    void SetUp() override
    {
        g_log.clear();
        g_hooks.clear();
        g_creationHook = nullptr;
        Testing::AdvanceClock(10000); // no double click or hover carries over between tests
    }

    // Hooks of the finished test are still installed here, as only the next SetUp clears them,
    // while the locals they refer to are gone. A hook on a message that destruction sends must
    // therefore not use such locals unless its window was destroyed within the test.
    void TearDown() override
    {
        for (HWND w : m_created)
            if (IsWindow(w))
                DestroyWindow(w);
        // The windows go before the pump, so posts, paints and timers still waiting for them are
        // dropped rather than delivered to hooks of a test that is over.
        Pump();
        ReleaseCapture();
    }

    // Remembers each handle for TearDown, including the null of a refused creation, which IsWindow
    // filters out there. WS_POPUP has no frame, so the client area starts exactly at x, y, and
    // many coordinate checks depend on it. The three letters of the title matter too: the
    // destruction test expects WM_GETTEXTLENGTH to answer 3.
    HWND Top(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE, const char16_t* cls = u"TestPlain")
    {
        HWND window = CreateWindowExW(0, cls, u"top", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
        m_created.push_back(window);
        return window;
    }

    // Not remembered for TearDown, because a child is destroyed together with its parent. The
    // default style lacks WS_CLIPSIBLINGS and WS_CLIPCHILDREN; tests about clipping pass their own
    // style.
    HWND Child(HWND parent, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE,
               const char16_t* cls = u"TestPlain", DWORD exStyle = 0)
    {
        return CreateWindowExW(exStyle, cls, nullptr, style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    }

    // Ends when nothing is waiting, and paints and due timers count as waiting. A WM_PAINT hook
    // therefore has to validate its window, through BeginPaint and EndPaint or DefWindowProcW: in
    // Win32 an invalid window is offered a new paint each time the queue is asked.
    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    // Messages of one kind, or all, for the windows given (all windows when none).
    static std::vector<UINT> Messages(std::initializer_list<HWND> windows = {})
    {
        std::vector<UINT> out;
        for (auto& e : g_log)
            if (Logged(e.message) &&
                (windows.size() == 0 || std::find(windows.begin(), windows.end(), e.window) != windows.end()))
                out.push_back(e.message);
        return out;
    }

    // Keeps the window beside each message and skips the Logged() filter, so it suits checks of
    // order across windows and of kinds that Messages() hides. It shows nothing of other kinds
    // that arrived in between.
    static std::vector<std::pair<HWND, UINT>> Sequence(std::initializer_list<UINT> kinds)
    {
        std::vector<std::pair<HWND, UINT>> out;
        for (auto& e : g_log)
            if (std::find(kinds.begin(), kinds.end(), e.message) != kinds.end())
                out.push_back({e.window, e.message});
        return out;
    }

    std::vector<HWND> m_created;
};

// --- Creation and destruction ---

TEST_F(WindowTest, CreationSendsNcCreateCreateThenSizeAndMoveWithChildNestedInside)
{
    int marker = 7;
    HWND child = nullptr;
    std::vector<void*> params;
    g_creationHook = [&](HWND w, UINT message, WPARAM, LPARAM lParam, bool& handled) -> LRESULT {
        if (message == WM_NCCREATE || message == WM_CREATE) {
            params.push_back(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        }
        // True for the outer window only. At its WM_CREATE the list holds its own two entries,
        // while at the nested child's WM_CREATE it already holds four. Without the size check the
        // child would create a child of its own in the same way, and so on.
        if (message == WM_CREATE && params.size() == 2) {
            child = CreateWindowExW(0, u"TestPlain", nullptr, WS_CHILD | WS_VISIBLE, 1, 2, 10, 10, w, nullptr,
                                    nullptr, nullptr);
            // Timer, focus and show are all requested while CreateWindowExW for this window has
            // not returned yet. They have to work on a window that is still being created.
            SetTimer(w, 5, 100, nullptr);
            SetFocus(child);
            ShowWindow(w, SW_SHOW);
            handled = true;
            return 0;
        }
        return 0;
    };
    HWND top = CreateWindowExW(0, u"TestPlain", u"t", WS_POPUP, 0, 0, 50, 40, nullptr, nullptr, nullptr, &marker);
    m_created.push_back(top);
    // The hook refers to locals of this test and is asked about every message, so it has to be
    // gone before TearDown destroys the window.
    g_creationHook = nullptr;
    ASSERT_TRUE(IsWindow(top));
    // The child's whole creation is nested inside the parent's WM_CREATE. The parent's own WM_SIZE
    // and WM_MOVE come only after that handler has returned, hence behind the child's messages and
    // its WM_SETFOCUS.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {top, WM_NCCREATE},   {top, WM_CREATE},  {child, WM_NCCREATE}, {child, WM_CREATE}, {child, WM_SIZE},
        {child, WM_MOVE},     {child, WM_SETFOCUS}, {top, WM_SIZE},     {top, WM_MOVE}};
    EXPECT_EQ(Sequence({WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SETFOCUS}), expected);
    EXPECT_EQ(params, (std::vector<void*>{&marker, &marker, nullptr, nullptr}));
    EXPECT_EQ(GetFocus(), child); // the focus given before the window was shown holds
    EXPECT_EQ(GetActiveWindow(), top);
}

TEST_F(WindowTest, CreateAnsweringMinusOneDestroysTheWindowAndReturnsNull)
{
    // Keeps the handle that the caller never receives, so the test can check afterwards that the
    // half-made window is really gone.
    HWND seen = nullptr;
    g_creationHook = [&](HWND w, UINT message, WPARAM, LPARAM, bool& handled) -> LRESULT {
        if (message != WM_CREATE)
            return 0;
        seen = w;
        handled = true;
        return -1;
    };
    EXPECT_EQ(Top(0, 0, 10, 10), nullptr);
    g_creationHook = nullptr;
    // No WM_SIZE or WM_MOVE appears: creation stops at the -1, yet the window still gets both
    // destruction messages and can free what it set up in WM_NCCREATE.
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(seen));
}

TEST_F(WindowTest, DestructionGoesOwnedFirstThenDestroyParentFirstAndNcDestroyChildrenFirst)
{
    HWND parent = Top(0, 0, 100, 100);
    HWND a = Child(parent, 0, 0, 10, 10);
    HWND b = Child(parent, 20, 0, 10, 10);
    HWND grandchild = Child(a, 0, 0, 5, 5);
    HWND owned = CreateWindowExW(0, u"TestPlain", nullptr, WS_POPUP, 0, 0, 5, 5, parent, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), parent);
    std::vector<bool> parentAlive;
    // Each of the five windows gets a hook for both messages, ten calls in all. Every call asks
    // whether the top-level parent still exists and still answers a send, WM_GETTEXTLENGTH giving
    // 3 for its title "top". This has to hold up to and including the parent's own WM_NCDESTROY.
    for (HWND w : {parent, a, b, grandchild, owned})
        for (UINT m : {WM_DESTROY, WM_NCDESTROY})
            g_hooks[{w, m}] = [&](HWND, WPARAM, LPARAM) {
                parentAlive.push_back(IsWindow(parent) && SendMessageW(parent, WM_GETTEXTLENGTH, 0, 0) == 3);
                return LRESULT(0);
            };
    g_log.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    // The owned window goes completely before the parent starts. Then WM_DESTROY walks down the
    // tree: parent, a, grandchild, b. WM_NCDESTROY comes back up: grandchild, a, b, parent. A
    // parent can thus still reach its children in WM_DESTROY, and a child its parent in
    // WM_NCDESTROY.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY},     {owned, WM_NCDESTROY}, {parent, WM_DESTROY},     {a, WM_DESTROY},
        {grandchild, WM_DESTROY}, {b, WM_DESTROY},       {grandchild, WM_NCDESTROY}, {a, WM_NCDESTROY},
        {b, WM_NCDESTROY},       {parent, WM_NCDESTROY}};
    EXPECT_EQ(Sequence({WM_DESTROY, WM_NCDESTROY}), expected);
    EXPECT_EQ(parentAlive, std::vector<bool>(10, true));
    for (HWND w : {parent, a, b, grandchild, owned})
        EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowTest, WindowDestroyedInsideItsOwnHandlerFinishesSafelyAndEveryCallFails)
{
    HWND top = Top(0, 0, 100, 100);
    HWND button = Child(top, 0, 0, 10, 10);
    std::vector<LRESULT> after;
    // The handler destroys its own window through the parent and then goes on running with two
    // dead handles. Each of the six calls that follow has to give 0, the nested send included, and
    // the return into the outer SendMessageW has to work as well.
    g_hooks[{button, WM_COMMAND}] = [&](HWND self, WPARAM, LPARAM) {
        DestroyWindow(top);
        after.push_back(GetWindowLongW(self, GWL_STYLE));
        after.push_back(SendMessageW(self, WM_USER, 0, 0));
        after.push_back(SetWindowPos(top, nullptr, 0, 0, 5, 5, SWP_NOZORDER));
        after.push_back(PostMessageW(top, WM_USER, 0, 0));
        after.push_back(LRESULT(GetPropA(self, "x")));
        after.push_back(DestroyWindow(self));
        return LRESULT(0);
    };
    SendMessageW(button, WM_COMMAND, 0, 0);
    EXPECT_EQ(after, std::vector<LRESULT>(6, 0));
    const auto topMessages = Messages({top});
    // The second DestroyWindow, made on the button, and the unwinding of the handler must not
    // start the destruction of the top-level again.
    EXPECT_EQ(std::count(topMessages.begin(), topMessages.end(), WM_NCDESTROY), 1);
    EXPECT_EQ(GetWindowThreadProcessId(top, nullptr), 0u);
}

TEST_F(WindowTest, StaleHandlesAreRefusedQueuedMessagesDroppedAndNumbersNotReused)
{
    HWND top = Top(0, 0, 10, 10);
    SetPropA(top, "p", HANDLE(1));
    // Queued while the window lives. The pump further down must not deliver it, since the log is
    // checked to be empty after the destruction.
    PostMessageW(top, WM_USER + 5, 0, 0);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(PostMessageW(top, WM_USER, 0, 0));
    EXPECT_EQ(GetPropA(top, "p"), nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(top, nullptr), 0u);
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234567)));
    g_log.clear();
    Pump();
    EXPECT_TRUE(Messages().empty());
    // Code may hold on to a dead handle for a while. If a new window got the same number, calls
    // meant for the old one would hit the new one, so fifty fresh windows in a row must all differ
    // from it.
    for (int i = 0; i < 50; ++i) {
        HWND fresh = Top(0, 0, 1, 1, WS_POPUP);
        EXPECT_NE(fresh, top);
        DestroyWindow(fresh);
    }
}

TEST_F(WindowTest, ThreadThatEndsWithLiveWindowsLeavesNoValidHandle)
{
    HWND left = nullptr;
    // The window belongs to the thread that made it. Joining first means that thread has fully
    // ended, and it left without calling DestroyWindow. Top also writes to m_created from there,
    // which the join orders before any further use.
    std::thread([&] { left = Top(0, 0, 10, 10, WS_POPUP); }).join();
    EXPECT_NE(left, nullptr);
    EXPECT_FALSE(IsWindow(left));
    // A send to another thread's window normally waits for that thread to serve it. Here no one
    // would, so the call has to return 0 rather than block.
    EXPECT_EQ(SendMessageW(left, WM_USER, 0, 0), 0);
}

// --- Properties and subclassing ---

LRESULT g_subclassA(HWND, UINT, WPARAM, LPARAM);
LRESULT g_subclassB(HWND, UINT, WPARAM, LPARAM);
// The procedure that each subclass replaced and passes messages on to, as returned by
// SetWindowLongPtrW. These are globals because a window procedure is a plain function pointer and
// cannot carry captured state.
WNDPROC g_beforeA = nullptr;
WNDPROC g_beforeB = nullptr;
// One letter for each stop a WM_USER makes on its way: A and B for the subclass procedures, O for
// the hook behind the class procedure.
std::vector<char> g_route;

LRESULT g_subclassA(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_USER)
        g_route.push_back('A');
    return CallWindowProcW(g_beforeA, w, m, wp, lp);
}

LRESULT g_subclassB(HWND w, UINT m, WPARAM wp, LPARAM lp)
{
    if (m == WM_USER)
        g_route.push_back('B');
    return CallWindowProcW(g_beforeB, w, m, wp, lp);
}

TEST_F(WindowTest, SubclassChainsRouteNewestFirstAndRestoreInReverse)
{
    HWND top = Top(0, 0, 10, 10);
    g_route.clear();
    g_hooks[{top, WM_USER}] = [](HWND, WPARAM, LPARAM) {
        g_route.push_back('O');
        return LRESULT(42);
    };
    // A goes in first, so it keeps the class procedure; B goes in second and keeps A. A message
    // thus travels B, A, then the class procedure, whose hook adds O, and the hook's 42 comes back
    // through both.
    g_beforeA = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, LONG_PTR(g_subclassA)));
    g_beforeB = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(top, GWLP_WNDPROC, LONG_PTR(g_subclassB)));
    EXPECT_EQ(SendMessageW(top, WM_USER, 0, 0), 42);
    EXPECT_EQ(g_route, (std::vector<char>{'B', 'A', 'O'}));
    // Order matters. Putting back what B replaced leaves A at the head, and putting back what A
    // replaced leaves the class procedure. The other way round, the second call would install A
    // again.
    SetWindowLongPtrW(top, GWLP_WNDPROC, LONG_PTR(g_beforeB));
    SetWindowLongPtrW(top, GWLP_WNDPROC, LONG_PTR(g_beforeA));
    g_route.clear();
    SendMessageW(top, WM_USER, 0, 0);
    EXPECT_EQ(g_route, (std::vector<char>{'O'}));

    // A subclass installed while a message is handled does not re-route that message.
    g_route.clear();
    g_hooks[{top, WM_USER}] = [](HWND self, WPARAM, LPARAM) {
        g_beforeA = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(self, GWLP_WNDPROC, LONG_PTR(g_subclassA)));
        g_route.push_back('O');
        return LRESULT(0);
    };
    SendMessageW(top, WM_USER, 0, 0);
    EXPECT_EQ(g_route, (std::vector<char>{'O'}));
    SetWindowLongPtrW(top, GWLP_WNDPROC, LONG_PTR(g_beforeA));
}

// A window made near the coordinates' end ends there, as a move or resize there does.
TEST_F(WindowTest, AWindowMadeNearTheCoordinatesEndEndsThere)
{
    // Left plus width would pass the largest int here, so the far edges stop at kMax. The left
    // edge stays where it was asked for, which leaves a window 10 wide and 4 high instead of 100
    // by 100.
    constexpr int kMax = std::numeric_limits<int>::max();
    HWND top = Top(kMax - 10, kMax - 4, 100, 100, WS_POPUP);
    RECT r{};
    GetWindowRect(top, &r);
    EXPECT_EQ(r.right, kMax);
    EXPECT_EQ(r.bottom, kMax);
    EXPECT_EQ(r.left, kMax - 10);
    // A bordered child there, with a DC: its origin and visible part stop at the end too.
    HWND parent = Top(0, 0, 100, 100);
    // The outer left edge is kMax - 1, and the 1-pixel border moves the client origin to kMax
    // itself, so any width added to it would overflow. GetDC has to cope with that and still give
    // a DC.
    HWND child = Child(parent, kMax - 1, kMax - 1, 10, 10, WS_CHILD | WS_VISIBLE | WS_BORDER);
    ASSERT_NE(child, nullptr);
    HDC dc = GetDC(child);
    EXPECT_NE(dc, nullptr);
    ReleaseDC(child, dc);
}

TEST_F(WindowTest, PropertiesByAtomLiveAndDieWithTheWindow)
{
    HWND top = Top(0, 0, 10, 10);
    const ATOM atom = GlobalAddAtomA("0x1::_CWidgetBase::Ptr_");
    EXPECT_EQ(GlobalAddAtomA("0x1::_CWidgetBase::Ptr_"), atom);
    // The property holds a movable block and not the pointer itself, so each reader has to lock
    // the handle to get at the stored address and unlock it again.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
    *static_cast<void**>(GlobalLock(block)) = this;
    GlobalUnlock(block);
    // MAKEINTATOM carries the 16-bit atom as a pointer value below 0x10000. The property calls
    // tell it from a real string by that small value and never read through it.
    const char* key = reinterpret_cast<const char*>(MAKEINTATOM(atom));
    EXPECT_TRUE(SetPropA(top, key, block));
    EXPECT_EQ(*static_cast<void**>(GlobalLock(GetPropA(top, key))), this);
    GlobalUnlock(block);
    EXPECT_EQ(GetPropA(top, "0x1::_CWidgetBase::Ptr_"), block); // the string names the same atom
    DestroyWindow(top);
    // The entry goes with the window, but the block stays the caller's: GlobalFree below must
    // still succeed, which it reports by returning null.
    EXPECT_EQ(GetPropA(top, key), nullptr);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

// --- Messages and queues ---

TEST_F(WindowTest, SameThreadSendsNestAndReturnInOrder)
{
    HWND top = Top(0, 0, 10, 10);
    g_hooks[{top, WM_USER}] = [](HWND self, WPARAM depth, LPARAM) {
        // Each level multiplies the answer of the level below by ten and adds its own depth: depth
        // 0 gives 1, depth 1 gives 11, depth 2 gives 112 and depth 3 gives 1123. A wrong nesting
        // or a lost answer would show in the digits.
        return depth == 0 ? LRESULT(1) : 10 * SendMessageW(self, WM_USER, depth - 1, 0) + LRESULT(depth);
    };
    Pump();
    EXPECT_EQ(SendMessageW(top, WM_USER, 3, 0), 1123);
    MSG message;
    // Sends within a thread go straight to the procedure, so after the pump above nothing may be
    // left in the queue.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(WindowTest, CrossThreadSendIsServedBeforeEarlierPostsAndOtherThreadCallsBehave)
{
    HWND top = Top(0, 0, 10, 10);
    g_hooks[{top, WM_USER + 1}] = [](HWND, WPARAM w, LPARAM) { return LRESULT(w * 2); };
    PostMessageW(top, WM_USER + 2, 0, 0);
    LRESULT answer = 0;
    // Both start with the value the test does not expect, so a call that was never made cannot
    // pass for a correct answer.
    std::atomic<BOOL> destroyed{TRUE}, moved{FALSE};
    std::atomic<bool> answered{false};
    // Three calls on a window that another thread owns. The send waits until the owner serves it,
    // DestroyWindow is refused because only the owning thread may destroy, and SetWindowPos is
    // allowed.
    std::thread other([&] {
        answer = SendMessageW(top, WM_USER + 1, 21, 0);
        answered = true;
        destroyed = DestroyWindow(top);
        moved = SetWindowPos(top, nullptr, 0, 0, 33, 44, SWP_NOMOVE | SWP_NOZORDER);
    });
    // Waiting serves the send while the earlier post still waits in the queue.
    while (!answered)
        WaitMessage();
    MSG message;
    // The filter takes just the earlier post. Finding it after the send was answered proves that
    // WaitMessage served the send without delivering or dropping what was queued.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    // Keeps serving until the other thread has its answer. Going straight to join could leave both
    // threads waiting, this one for the thread to end and the other for its SetWindowPos to be
    // served.
    while (!moved)
        WaitMessage();
    other.join();
    EXPECT_EQ(answer, 42);
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(IsWindow(top));
    RECT r;
    GetClientRect(top, &r);
    EXPECT_EQ(r.right, 33);
    EXPECT_EQ(r.bottom, 44);
}

TEST_F(WindowTest, QueueOrderIsPostsThenInputThenPaintThenTimer)
{
    HWND top = Top(0, 0, 100, 100);
    Pump();
    // Things are made ready in another order than they must arrive in: the timer is due first, at
    // 10 of the 20 ms, and the posts, the pointer move and the invalidation follow. Only the
    // queue's own ranking can put the timer last.
    SetTimer(top, 1, 10, nullptr);
    Testing::AdvanceClock(20);
    PostMessageW(top, WM_USER + 1, 0, 0);
    PostMessageW(top, WM_USER + 2, 0, 0);
    Testing::InjectPointerMove(5, 5);
    InvalidateRect(top, nullptr, FALSE);
    std::vector<UINT> order;
    MSG message;
    // The bound of five keeps the loop finite if some message should keep coming back.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) && order.size() < 5) {
        order.push_back(message.message);
        DispatchMessageW(&message);
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
    KillTimer(top, 1);
}

TEST_F(WindowTest, WaitMessageReturnsAfterAModalWindowIsDestroyedWithoutFurtherInput)
{
    HWND owner = Top(0, 0, 100, 100);
    HWND modal = CreateWindowExW(0, u"TestPlain", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, owner, nullptr,
                                 nullptr, nullptr);
    PostMessageW(modal, WM_USER + 7, 0, 0);
    g_hooks[{modal, WM_USER + 7}] = [](HWND self, WPARAM, LPARAM) {
        DestroyWindow(self);
        return LRESULT(0);
    };
    MSG message;
    while (IsWindow(modal)) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        // The window may have gone while the queue was being emptied. Waiting without asking again
        // could then sleep for input that nothing is going to send.
        if (IsWindow(modal))
            WaitMessage();
    }
    EXPECT_TRUE(WaitMessage()); // the destruction woke the queue once more
}

// DispatchPending stands in for the Peek and Dispatch loop when a host runs its own. That host
// learns how long it may sleep from GetNextDeadline and what to poll from GetEventDescriptors.
TEST_F(WindowTest, OutsideDriverDispatchesPaintsTimersAndPostsFromAnotherThread)
{
    HWND top = Top(0, 0, 50, 50);
    DispatchPending();
    g_log.clear();
    SetTimer(top, 9, 50, nullptr);
    // Milliseconds from now until the next timer. The manual clock has not moved since SetTimer,
    // so the full period of 50 is left.
    EXPECT_EQ(GetNextDeadline(), 50);
    EXPECT_FALSE(GetEventDescriptors().empty());
    std::thread([&] { PostMessageW(top, 0x8001, 0, 1234567); }).join();
    InvalidateRect(top, nullptr, TRUE);
    Testing::AdvanceClock(50);
    // One call serves the post, the paint and the timer, in the same ranking as the ordinary
    // queue.
    EXPECT_TRUE(DispatchPending());
    EXPECT_EQ(Messages({top}), (std::vector<UINT>{0x8001, WM_PAINT, WM_TIMER}));
    KillTimer(top, 9);
}

// --- Painting ---

TEST_F(WindowTest, InvalidationsMergeIntoOnePaintThatWaitsForPostedMessages)
{
    HWND top = Top(0, 0, 100, 100);
    Pump();
    RECT a{0, 0, 10, 10}, b{20, 20, 30, 40};
    InvalidateRect(top, &a, FALSE);
    InvalidateRect(top, &b, FALSE);
    PostMessageW(top, WM_USER, 0, 0);
    RECT painted{};
    g_hooks[{top, WM_PAINT}] = [&](HWND self, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        BeginPaint(self, &ps);
        // rcPaint is the box around all that was invalidated: 0,0,10,10 and 20,20,30,40 together
        // give 0,0,30,40, including the area between them that nobody asked for.
        painted = ps.rcPaint;
        EndPaint(self, &ps);
        return LRESULT(0);
    };
    g_log.clear();
    Pump();
    EXPECT_EQ(Messages({top}), (std::vector<UINT>{WM_USER, WM_PAINT}));
    EXPECT_EQ(painted.left, 0);
    EXPECT_EQ(painted.top, 0);
    EXPECT_EQ(painted.right, 30);
    EXPECT_EQ(painted.bottom, 40);
    InvalidateRect(top, &a, FALSE);
    g_log.clear();
    // Sends WM_PAINT directly, past the queue, so the paint is in the log without any pump.
    UpdateWindow(top);
    EXPECT_EQ(Messages({top}), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(WindowTest, EveryInvalidatedChildGetsItsOwnPaint)
{
    HWND top = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND a = Child(top, 0, 0, 20, 20);
    HWND b = Child(top, 50, 50, 20, 20);
    Pump();
    g_log.clear();
    InvalidateRect(a, nullptr, FALSE);
    InvalidateRect(b, nullptr, FALSE);
    Pump();
    // Invalidating a child does not touch its parent, so the top-level is missing from the
    // sequence, and neither child's paint stands in for the other's.
    EXPECT_EQ(Sequence({WM_PAINT}), (std::vector<std::pair<HWND, UINT>>{{a, WM_PAINT}, {b, WM_PAINT}}));
}

// Compares a top-level's backing image with a golden picture, pixel for pixel.
void ExpectMatchesGolden(HWND window, const std::string& name)
{
    // The variable names the test data directory. When it is missing, the ASSERT fails and leaves
    // only this helper, not the calling test. A result of -1 means that no row differs; otherwise
    // the failure prints the first row number returned.
    const char* root = std::getenv("ORLO_TEST_DATA");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Testing::FindRowDifferingFromGolden(window, std::string(root) + "/win32/" + name), -1) << name;
}

std::vector<RECT> RegionRects(HRGN region)
{
    // The first call, with no buffer, only tells the size needed, and the second fills it. The
    // rectangles follow the header in Buffer. An empty region has a header with nCount 0, and the
    // copy is then skipped so that memcpy gets no null pointer.
    const DWORD size = GetRegionData(region, 0, nullptr);
    std::vector<uint8_t> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    GetRegionData(region, size, data);
    std::vector<RECT> rects(data->rdh.nCount);
    if (!rects.empty())
        std::memcpy(rects.data(), data->Buffer, rects.size() * sizeof(RECT));
    return rects;
}

TEST_F(WindowTest, UpdateRegionsFollowHidingMovingAndChildFlags)
{
    HWND top = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND child = Child(top, 10, 10, 20, 20);
    HWND grand = Child(child, 0, 0, 5, 5);
    Pump();
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    struct Case
    {
        const char* name;
        std::function<void()> act;
        HWND window;
        std::vector<RECT> expected;
    };
    // Run in order on the same windows, with a pump after each to clear the update regions, so a
    // case sees the effect of its own action only. The child hidden by the third case stays hidden
    // in the fourth. Rectangles are in the client coordinates of the window asked: hiding the
    // child uncovers 10,10 to 30,30 of the top-level.
    const std::vector<Case> cases = {
        {"no children", [&] { RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN); }, grand, {}},
        {"all children", [&] { RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN); }, grand,
         {{0, 0, 5, 5}}},
        {"hiding uncovers", [&] { ShowWindow(child, SW_HIDE); }, top, {{10, 10, 30, 30}}},
        {"no redraw", [&] { SetWindowPos(child, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW); },
         top, {}},
    };
    for (const auto& c : cases) {
        c.act();
        GetUpdateRgn(c.window, region, FALSE);
        auto rects = RegionRects(region);
        ASSERT_EQ(rects.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_EQ(rects[i].left, c.expected[i].left) << c.name;
            EXPECT_EQ(rects[i].bottom, c.expected[i].bottom) << c.name;
        }
        Pump();
    }
    DeleteObject(region);
}

TEST_F(WindowTest, PaintDcClipsChildrenAndHigherSiblingsAndReportsNoApplicationClip)
{
    HWND top = Top(0, 0, 60, 40, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND low = Child(top, 0, 0, 30, 30, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    HWND high = Child(top, 20, 0, 30, 30, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    // The first child created lies on top by default, so the second has to be raised to cover the
    // first in the columns from 20 to 29 where they overlap.
    SetWindowPos(high, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Makes a paint hook for one colour. The rectangle it fills is larger than any window here, so
    // nothing but the clipping of the paint DC decides where the colour lands.
    auto fill = [](COLORREF colour) {
        return [colour](HWND self, WPARAM, LPARAM) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(self, &ps);
            HRGN probe = CreateRectRgn(0, 0, 0, 0);
            // A return of 0 says that the application has set no clip region. The limits that come
            // from children, siblings and the update region must not show up here, though they do
            // restrict the drawing.
            EXPECT_EQ(GetClipRgn(dc, probe), 0);
            DeleteObject(probe);
            HBRUSH brush = CreateSolidBrush(colour);
            RECT everything{-100, -100, 200, 200};
            FillRect(dc, &everything, brush);
            DeleteObject(brush);
            EndPaint(self, &ps);
            return LRESULT(0);
        };
    };
    g_hooks[{top, WM_PAINT}] = fill(RGB(0, 0, 255));
    g_hooks[{low, WM_PAINT}] = fill(RGB(255, 0, 0));
    g_hooks[{high, WM_PAINT}] = fill(RGB(0, 255, 0));
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    Pump();
    EXPECT_EQ(Testing::GetBackingPixel(top, 5, 5), 0xFFFF0000u);   // low sibling
    EXPECT_EQ(Testing::GetBackingPixel(top, 25, 5), 0xFF00FF00u);  // the higher sibling wins the overlap
    EXPECT_EQ(Testing::GetBackingPixel(top, 55, 35), 0xFF0000FFu); // parent outside its children
    EXPECT_EQ(Testing::GetBackingPixel(top, 5, 35), 0xFF0000FFu);
    EXPECT_FALSE(Testing::TakePresentedDamage(top).empty());
    ExpectMatchesGolden(top, "overlapping_siblings.png");
}

// cairo keeps a drawing's failure on the window's image for good, and each DC's part of the image
// passes its own on (a gradient under a scale below 1/32768 runs it out of memory): the next paint
// makes the image anew and the whole window is painted again, at most once a second.
TEST_F(WindowTest, APaintThatBreaksTheImageIsFollowedByAWholeRepaint)
{
    HWND top = Top(0, 0, 40, 40, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    HWND child = Child(top, 10, 10, 20, 20);
    bool breakImage = true;
    int topPaints = 0;
    int childPaints = 0;
    g_hooks[{child, WM_PAINT}] = [&](HWND self, WPARAM, LPARAM) {
        ++childPaints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(self, &ps);
        cairo_surface_t* surface = CreateCairoSurfaceForDC(dc);
        cairo_t* cr = cairo_create(surface);
        // The scale of 0.00001 is below the limit of 1/32768, about 0.00003, at which the gradient
        // fails. The plain red of the other branch draws normally.
        if (breakImage) {
            cairo_scale(cr, 1e-5, 1e-5);
            cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 100, 0);
            cairo_pattern_add_color_stop_rgb(gradient, 0, 1, 0, 0);
            cairo_pattern_add_color_stop_rgb(gradient, 1, 0, 1, 0);
            cairo_set_source(cr, gradient);
            cairo_pattern_destroy(gradient);
        } else {
            cairo_set_source_rgb(cr, 1, 0, 0);
        }
        cairo_paint(cr);
        // Context and surface are let go before EndPaint gives up the DC, because the surface
        // draws into that DC's part of the window image.
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        EndPaint(self, &ps);
        return LRESULT(0);
    };
    g_hooks[{top, WM_PAINT}] = [&](HWND self, WPARAM, LPARAM) {
        ++topPaints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(self, &ps);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        RECT everything{0, 0, 40, 40};
        FillRect(dc, &everything, brush);
        DeleteObject(brush);
        EndPaint(self, &ps);
        return LRESULT(0);
    };
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    Pump();
    // The child breaks the image at each paint: the window is painted again once, not without end.
    topPaints = 0;
    childPaints = 0;
    // Only the child is invalidated. That the top-level paints too shows that the image was made
    // anew and the whole window invalidated. A count of exactly one each shows that breaking it
    // again does not start another round at once.
    InvalidateRect(child, nullptr, FALSE);
    Pump();
    EXPECT_EQ(topPaints, 1);
    EXPECT_EQ(childPaints, 1);
    InvalidateRect(child, nullptr, FALSE);
    Pump(); // broken again
    // It draws as it should again: the next paint, a second on, shows the whole window.
    breakImage = false;
    topPaints = 0;
    // The clock has stood still since the test began, so this puts a full second between the last
    // renewal and the next paint. Until then the limit of one renewal a second holds the broken
    // image back from being replaced.
    Testing::AdvanceClock(1000);
    InvalidateRect(child, nullptr, FALSE);
    Pump();
    EXPECT_EQ(Testing::GetBackingPixel(top, 15, 15), 0xFFFF0000u); // the child's paint shows
    EXPECT_EQ(Testing::GetBackingPixel(top, 5, 5), 0xFF0000FFu);   // and the rest was painted again
    EXPECT_EQ(topPaints, 1);
}

// A child's border lies outside its client area, where neither its own paint nor a clipping
// parent's reaches: the child draws it whenever its outer rectangle is invalidated, over whatever
// was there (another window's pixels, a parent's paint).
TEST_F(WindowTest, AChildDrawsItsBorderOverWhatWasThere)
{
    HWND top = Top(0, 0, 40, 30, WS_POPUP | WS_VISIBLE);
    auto fill = [](COLORREF colour) {
        return [colour](HWND self, WPARAM, LPARAM) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(self, &ps);
            HBRUSH brush = CreateSolidBrush(colour);
            RECT everything{-100, -100, 200, 200};
            FillRect(dc, &everything, brush);
            DeleteObject(brush);
            EndPaint(self, &ps);
            return LRESULT(0);
        };
    };
    g_hooks[{top, WM_PAINT}] = fill(RGB(0, 0, 255));
    Pump();
    // A sunken border: two rings around the client area.
    const auto expectBorder = [&](const char* when) {
        // The child's outer rectangle covers columns 10 to 29 and rows 10 to 21. Its edge is two
        // pixels wide: the outer ring lies at columns 10 and 29, the inner one at column 11 and
        // row 20. The client area begins at 12,12, so 20,17 is inside it and 9,15 is still the
        // parent.
        EXPECT_EQ(Testing::GetBackingPixel(top, 10, 15), 0xFFA0A0A0u) << when;
        EXPECT_EQ(Testing::GetBackingPixel(top, 11, 15), 0xFF696969u) << when;
        EXPECT_EQ(Testing::GetBackingPixel(top, 29, 15), 0xFFA0A0A0u) << when;
        EXPECT_EQ(Testing::GetBackingPixel(top, 20, 20), 0xFF696969u) << when;
        EXPECT_EQ(Testing::GetBackingPixel(top, 20, 17), 0xFFFFFFFFu) << when; // client
        EXPECT_EQ(Testing::GetBackingPixel(top, 9, 15), 0xFF0000FFu) << when;  // parent
    };
    // Created hidden, so the blue of the parent is already in the image when the child is first
    // shown and its border has to cover it.
    HWND child = Child(top, 10, 10, 20, 12, WS_CHILD, u"TestPlain", WS_EX_CLIENTEDGE);
    g_hooks[{child, WM_PAINT}] = fill(RGB(255, 255, 255));
    ShowWindow(child, SW_SHOW); // over the parent's blue
    Pump();
    expectBorder("shown");
    // The parent draws over its child (no WS_CLIPCHILDREN) where only the border lies.
    RECT ring{10, 10, 12, 22};
    // Columns 10 and 11 only, which is the left border and nothing of the child's client area. The
    // child's own paint would not repair this strip, so the border has to be drawn again after the
    // parent's fill.
    RedrawWindow(top, &ring, nullptr, RDW_INVALIDATE);
    Pump();
    expectBorder("covered");
}

TEST_F(WindowTest, PrintPaintsIntoAForeignDcAtItsOriginWithChildren)
{
    HWND top = Top(0, 0, 40, 40);
    HWND child = Child(top, 10, 10, 10, 10, WS_CHILD | WS_VISIBLE, u"TestPlain", WS_EX_CLIENTEDGE);
    // WM_PRINT on the parent reaches the child through PRF_CHILDREN, and the child's content is
    // asked for with WM_PRINTCLIENT. The DC in wParam already has its origin at the child's client
    // area, so the hook draws from 0,0.
    g_hooks[{child, WM_PRINTCLIENT}] = [](HWND, WPARAM wParam, LPARAM) {
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        RECT r{0, 0, 6, 6};
        FillRect(HDC(wParam), &r, brush);
        DeleteObject(brush);
        return LRESULT(0);
    };
    void* bits = nullptr;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 60, -60, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetViewportOrgEx(dc, 5, 5, nullptr);
    SendMessageW(top, WM_PRINT, WPARAM(dc), PRF_CHECKVISIBLE | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN | PRF_NONCLIENT);
    // Device pixel (5 + 10 + 2 + 1) is inside the child's client area, behind its 2-pixel edge.
    SetViewportOrgEx(dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(dc, 18, 18), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 0, 0));          // outside the viewport shift: untouched
    EXPECT_EQ(GetPixel(dc, 6, 6), RGB(255, 255, 255));    // class brush of the top-level
    ShowWindow(child, SW_HIDE);
    RECT clear{0, 0, 60, 60};
    // Black wipes the red left by the first print, so the pixel check below can only find red if
    // the hidden child draws now. PRF_CHECKVISIBLE is what keeps it from doing so.
    FillRect(dc, &clear, GetSysColorBrush(COLOR_WINDOWTEXT));
    SendMessageW(child, WM_PRINT, WPARAM(dc), PRF_CHECKVISIBLE | PRF_CLIENT);
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 0)); // hidden: nothing drawn
    // The bitmap has to be out of the DC before it is deleted, since GDI does not delete an object
    // that is still selected.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// --- Timers ---

TEST_F(WindowTest, TimersDoNotAccumulateAndSetAgainRestartsAFullPeriod)
{
    HWND top = Top(0, 0, 10, 10);
    Pump();
    // Wider than 32 bits, to show that the id comes back whole in wParam. Programs use pointers as
    // timer ids.
    const UINT_PTR id = UINT_PTR(0x7FFF12345678);
    SetTimer(top, id, 100, nullptr);
    // Ten periods pass, yet a single WM_TIMER comes: a timer is either due or not, and missed
    // periods are not counted.
    Testing::AdvanceClock(1000);
    g_log.clear();
    Pump();
    EXPECT_EQ(Messages({top}), (std::vector<UINT>{WM_TIMER}));
    EXPECT_EQ(g_log.back().wParam, id);
    Testing::AdvanceClock(60);
    // Setting the same id again starts the period afresh. After 60 more ms, 120 since the last
    // tick, nothing is due, as only 60 of the new 100 have passed. The 40 that follow complete
    // them.
    SetTimer(top, id, 100, nullptr);
    Testing::AdvanceClock(60);
    g_log.clear();
    Pump();
    EXPECT_TRUE(Messages({top}).empty());
    Testing::AdvanceClock(40);
    Pump();
    EXPECT_EQ(Messages({top}), (std::vector<UINT>{WM_TIMER}));
    EXPECT_FALSE(KillTimer(top, 12345));
    EXPECT_TRUE(KillTimer(top, id));
    Testing::AdvanceClock(500);
    g_log.clear();
    Pump();
    EXPECT_TRUE(Messages({top}).empty());
}

// A timer whose handler outlasts its period is due again whenever the queue is asked: the timers
// set after it still fire, the longest overdue first.
TEST_F(WindowTest, ABusyTimerDoesNotKeepLaterTimersFromFiring)
{
    HWND top = Top(0, 0, 10, 10);
    Pump();
    SetTimer(top, 1, 10, nullptr);
    SetTimer(top, 2, 30, nullptr);
    std::vector<WPARAM> fired;
    // Handling timer 1 takes 20 ms, twice its period, so it is due again at each look into the
    // queue. If timers were served in the order they were set, timer 2 would never get its turn;
    // in eight messages it must come twice.
    g_hooks[{top, WM_TIMER}] = [&](HWND, WPARAM id, LPARAM) {
        fired.push_back(id);
        if (id == 1)
            Testing::AdvanceClock(20);
        return LRESULT(0);
    };
    Testing::AdvanceClock(10);
    for (int i = 0; i < 8; ++i) {
        MSG message;
        ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
        DispatchMessageW(&message);
    }
    EXPECT_EQ(std::count(fired.begin(), fired.end(), WPARAM(2)), 2) << testing::PrintToString(fired);
    KillTimer(top, 1);
    KillTimer(top, 2);
}

TEST_F(WindowTest, TimersFireInsideANestedModalLoopAndDieWithTheirWindow)
{
    HWND top = Top(0, 0, 10, 10);
    HWND other = Top(20, 0, 10, 10);
    SetTimer(other, 4, 10, nullptr);
    int ticks = 0;
    g_hooks[{other, WM_TIMER}] = [&](HWND, WPARAM, LPARAM) {
        ++ticks;
        return LRESULT(0);
    };
    // Runs inside the dispatch of the outer pump and serves the timer of another window from
    // there. Three rounds of 10 ms against a period of 10 ms make three ticks.
    g_hooks[{top, WM_USER}] = [&](HWND, WPARAM, LPARAM) {
        // A modal loop of its own, as dialogs and menus run.
        for (int i = 0; i < 3; ++i) {
            Testing::AdvanceClock(10);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
        }
        return LRESULT(0);
    };
    PostMessageW(top, WM_USER, 0, 0);
    Pump();
    EXPECT_EQ(ticks, 3);
    DestroyWindow(other);
    // No KillTimer was called, so -1, meaning nothing to wait for, shows that destroying the
    // window took its timer along.
    EXPECT_EQ(GetNextDeadline(), -1);
}

// --- Mouse ---

TEST_F(WindowTest, CaptureKeepsMessagesWithNegativeCoordinatesAndNoSetCursor)
{
    HWND top = Top(100, 100, 50, 50);
    Pump();
    g_hooks[{top, WM_LBUTTONDOWN}] = [](HWND self, WPARAM, LPARAM) {
        SetCapture(self);
        return LRESULT(0);
    };
    Testing::InjectPointerMove(110, 110);
    Testing::InjectButton(0, true);
    Pump();
    g_log.clear();
    // Ten pixels left of the window, which starts at x = 100. The capture taken in the button
    // handler still brings the move here, and without a WM_SETCURSOR before it.
    Testing::InjectPointerMove(90, 105);
    Pump();
    EXPECT_EQ(Sequence({WM_SETCURSOR, WM_MOUSEMOVE}), (std::vector<std::pair<HWND, UINT>>{{top, WM_MOUSEMOVE}}));
    // The coordinate is a signed 16-bit half of lParam. Read without a sign, -10 would come out as
    // 65526.
    EXPECT_EQ(GET_X_LPARAM(g_log.back().lParam), -10);
    g_hooks[{top, WM_LBUTTONUP}] = [](HWND, WPARAM, LPARAM) {
        ReleaseCapture();
        return LRESULT(0);
    };
    Testing::InjectButton(0, false);
    Pump();
    // ReleaseCapture is called inside the button-up handler and sends WM_CAPTURECHANGED from
    // there, so that message is logged after WM_LBUTTONUP and is the last.
    EXPECT_EQ(Messages({top}).back(), WM_CAPTURECHANGED);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowTest, SetCursorComesBeforeMoveAndAParentAnsweringTrueStopsTheDefault)
{
    HWND top = Top(0, 0, 100, 100);
    HWND child = Child(top, 0, 0, 50, 50);
    Pump();
    bool parentAsked = false;
    g_hooks[{top, WM_SETCURSOR}] = [&](HWND, WPARAM, LPARAM) {
        parentAsked = true;
        SetCursor(LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_HAND)));
        EXPECT_EQ(Testing::GetDisplayedCursor(), IDC_HAND); // at once, before any dispatch
        return LRESULT(TRUE);
    };
    g_log.clear();
    Testing::InjectPointerMove(10, 10);
    Pump();
    EXPECT_TRUE(parentAsked);
    std::vector<UINT> order;
    for (auto& e : g_log)
        if (e.message == WM_SETCURSOR || e.message == WM_MOUSEMOVE)
            order.push_back(e.message);
    // The child gets WM_SETCURSOR first, and its default processing passes the question to the
    // parent, which makes the second entry. The parent's TRUE ends it there, so the child does not
    // put its own cursor back, and the move itself follows.
    EXPECT_EQ(order, (std::vector<UINT>{WM_SETCURSOR, WM_SETCURSOR, WM_MOUSEMOVE}));
    EXPECT_EQ(g_log.back().window, child);
}

TEST_F(WindowTest, LeaveWhenMovingOntoAChildAndExactlyOneHoverPerRequest)
{
    HWND top = Top(0, 0, 100, 100);
    HWND child = Child(top, 50, 50, 20, 20);
    Pump();
    // Every move asks anew for one hover and one leave. While the pointer rests no move comes, so
    // no new request is made, and the second wait of 1000 ms must not give another hover.
    g_hooks[{top, WM_MOUSEMOVE}] = [](HWND self, WPARAM, LPARAM) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, self, HOVER_DEFAULT};
        TrackMouseEvent(&track);
        return LRESULT(0);
    };
    Testing::InjectPointerMove(10, 12);
    Pump();
    g_log.clear();
    Testing::AdvanceClock(1000);
    Pump();
    Testing::AdvanceClock(1000);
    Pump();
    EXPECT_EQ(Messages({top}), (std::vector<UINT>{WM_MOUSEHOVER}));
    EXPECT_EQ(GET_X_LPARAM(g_log.back().lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(g_log.back().lParam), 12);
    g_log.clear();
    Testing::InjectPointerMove(55, 55);
    Pump();
    // Going onto a child counts as leaving the parent, even though the point is still within the
    // parent's rectangle.
    EXPECT_EQ(Messages({top}), (std::vector<UINT>{WM_MOUSELEAVE}));
    EXPECT_EQ(Messages({child}), (std::vector<UINT>{WM_MOUSEMOVE}));
}

TEST_F(WindowTest, HitTestingPassesThroughTransparentAndDisabledChildren)
{
    HWND top = Top(0, 0, 100, 100);
    HWND lower = Child(top, 0, 0, 50, 50);
    HWND upper = Child(top, 0, 0, 50, 50);
    SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HWND disabled = Child(top, 60, 60, 20, 20, WS_CHILD | WS_VISIBLE | WS_DISABLED);
    // HTTRANSPARENT hands the point to the next window below in the same thread, here the lower
    // sibling covering the same square. A disabled child is passed over too, but its click goes to
    // the parent.
    g_hooks[{upper, WM_NCHITTEST}] = [](HWND, WPARAM, LPARAM) { return HTTRANSPARENT; };
    Pump();
    struct Case
    {
        POINT at;
        HWND expected;
    };
    for (const Case& c : {Case{{10, 10}, lower}, Case{{65, 65}, top}}) {
        g_log.clear();
        Testing::InjectPointerMove(c.at.x, c.at.y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        Pump();
        EXPECT_EQ(Sequence({WM_LBUTTONDOWN}), (std::vector<std::pair<HWND, UINT>>{{c.expected, WM_LBUTTONDOWN}}));
    }
    EXPECT_TRUE(Messages({disabled}).empty());
}

TEST_F(WindowTest, DoubleClicksOnlyForDblClksClassesWithinTimeAndDistance)
{
    Top(0, 0, 50, 50);
    Top(100, 0, 50, 50, WS_POPUP | WS_VISIBLE, u"TestDouble");
    Pump();
    // Two clicks with a chosen gap in time and place. The result holds presses, releases and
    // double clicks of the left button, whose message numbers lie next to each other. A double
    // click replaces the second press and does not come on top of it.
    auto clicks = [&](POINT first, POINT second, uint32_t gap) {
        g_log.clear();
        Testing::InjectPointerMove(first.x, first.y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        Pump();
        Testing::AdvanceClock(gap);
        Testing::InjectPointerMove(second.x, second.y);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        Pump();
        std::vector<UINT> out;
        for (auto& e : g_log)
            if (e.message >= WM_LBUTTONDOWN && e.message <= WM_LBUTTONDBLCLK)
                out.push_back(e.message);
        // Long enough that the second click of this case cannot pair with the first click of the
        // next one.
        Testing::AdvanceClock(5000);
        return out;
    };
    const std::vector<UINT> plainClicks{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
    // The accepted case is one pixel and 100 ms apart in a CS_DBLCLKS window. The other three each
    // break one condition: a class without the style, 900 ms, and a distance of 20 pixels.
    EXPECT_EQ(clicks({110, 10}, {111, 11}, 100),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    EXPECT_EQ(clicks({10, 10}, {10, 10}, 100), plainClicks);
    EXPECT_EQ(clicks({110, 10}, {110, 10}, 900), plainClicks);
    EXPECT_EQ(clicks({110, 10}, {130, 10}, 100), plainClicks);
}

TEST_F(WindowTest, WheelGoesUnderThePointerAndBubblesToTheParent)
{
    HWND pane = Top(0, 0, 100, 100);
    HWND edit = Child(pane, 10, 10, 50, 20);
    Pump();
    Testing::InjectPointerMove(20, 20);
    Testing::InjectWheel(1);
    g_log.clear();
    Pump();
    // The child has no hook, so its default processing sends the message on to the parent, and
    // both appear in the log. One notch is worth 120.
    EXPECT_EQ(Sequence({WM_MOUSEWHEEL}),
              (std::vector<std::pair<HWND, UINT>>{{edit, WM_MOUSEWHEEL}, {pane, WM_MOUSEWHEEL}}));
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(g_log.back().wParam), 120);
}

TEST_F(WindowTest, DisabledOwnerGetsNoInputButKeepsTimersAndClickActivatesThePopup)
{
    HWND owner = Top(0, 0, 100, 100);
    HWND popup = CreateWindowExW(0, u"TestPlain", nullptr, WS_POPUP | WS_VISIBLE, 200, 0, 50, 50, owner, nullptr,
                                 nullptr, nullptr);
    EnableWindow(owner, FALSE);
    // Makes the owner the active window first, so that the popup being active at the end can only
    // come from the click on the disabled owner.
    SetActiveWindow(owner);
    SetTimer(owner, 1, 10, nullptr);
    Pump();
    g_log.clear();
    Testing::InjectPointerMove(10, 10);
    Testing::InjectButton(0, true);
    Testing::InjectButton(0, false);
    Testing::AdvanceClock(10);
    Pump();
    // Neither move nor press nor release reaches the disabled window, but disabling is about input
    // only and its timer goes on.
    EXPECT_EQ(Messages({owner}), (std::vector<UINT>{WM_TIMER}));
    EXPECT_EQ(GetActiveWindow(), popup);
    DestroyWindow(popup);
    EnableWindow(owner, TRUE);
    SetFocus(owner);
    EXPECT_EQ(GetFocus(), owner);
    KillTimer(owner, 1);
}

// --- Focus and keyboard ---

TEST_F(WindowTest, FocusChangeKillsTheOldBeforeSettingTheNewAndDestroyKillsFocus)
{
    HWND top = Top(0, 0, 100, 100);
    HWND a = Child(top, 0, 0, 10, 10);
    HWND b = Child(top, 20, 0, 10, 10);
    SetFocus(a);
    g_log.clear();
    SetFocus(b);
    EXPECT_EQ(Sequence({WM_KILLFOCUS, WM_SETFOCUS}),
              (std::vector<std::pair<HWND, UINT>>{{a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
    g_log.clear();
    DestroyWindow(top);
    auto sequence = Sequence({WM_KILLFOCUS, WM_DESTROY});
    ASSERT_GE(sequence.size(), 2u);
    // The focused grand-old window tree goes from the top, yet the first thing sent is
    // WM_KILLFOCUS to the focused child, ahead of any WM_DESTROY, so its handler still finds the
    // tree whole.
    EXPECT_EQ(sequence[0], std::make_pair(b, WM_KILLFOCUS));
}

TEST_F(WindowTest, KeysTranslateInOrderWithRepeatDeadKeysAndSyncState)
{
    HWND top = Top(0, 0, 100, 100);
    Pump();
    SetFocus(top);
    std::vector<short> stateInHandler;
    g_hooks[{top, WM_KEYUP}] = [&](HWND, WPARAM, LPARAM) {
        stateInHandler.push_back(GetKeyState(VK_SHIFT));
        stateInHandler.push_back(GetAsyncKeyState(VK_SHIFT));
        return LRESULT(0);
    };
    g_log.clear();
    Testing::InjectKey('a', true);
    // The third argument marks an auto-repeat, a press of a key that is already down. Bit 30 of
    // lParam tells the two apart: 0 for the first press, 1 for the repeat.
    Testing::InjectKey('a', true, true);
    Testing::InjectKey('a', false);
    Pump();
    std::vector<UINT> messages;
    std::vector<bool> previous;
    std::vector<WPARAM> chars;
    for (auto& e : g_log) {
        messages.push_back(e.message);
        if (e.message == WM_KEYDOWN)
            previous.push_back((e.lParam >> 30) & 1);
        if (e.message == WM_CHAR)
            chars.push_back(e.wParam);
    }
    // Each character follows its own key-down directly, although all three key events were
    // injected before the pump. What TranslateMessage makes has to be taken before the next input.
    // The key messages carry the virtual key 'A', the characters the 'a' that was typed.
    EXPECT_EQ(messages, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYDOWN, WM_CHAR, WM_KEYUP}));
    EXPECT_EQ(previous, (std::vector<bool>{false, true}));
    EXPECT_EQ(chars, (std::vector<WPARAM>{u'a', u'a'}));
    EXPECT_EQ(g_log[0].wParam, WPARAM('A'));

    // A dead acute then 'e' gives one composed character.
    g_log.clear();
    Testing::InjectKey(0xFE51, true);
    Testing::InjectKey(0xFE51, false);
    Testing::InjectKey('e', true);
    Testing::InjectKey('e', false);
    Pump();
    chars.clear();
    for (auto& e : g_log)
        if (e.message == WM_CHAR)
            chars.push_back(e.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{0xE9}));

    // The handler sees the state of its own message; the physical state has already moved on.
    stateInHandler.clear();
    Testing::InjectKey(0xFFE1, true);
    Testing::InjectKey('b', true);
    Testing::InjectKey('b', false);
    Testing::InjectKey(0xFFE1, false);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // All four key events are injected before the first is read. When this key-up is
        // dispatched, the thread has taken shift down out of the queue but not shift up, so
        // GetKeyState reports it held, while GetAsyncKeyState already knows the release.
        if (message.message == WM_KEYUP && message.wParam == WPARAM('B'))
            DispatchMessageW(&message);
    }
    ASSERT_EQ(stateInHandler.size(), 2u);
    EXPECT_NE(stateInHandler[0], 0);
    EXPECT_EQ(stateInHandler[1], 0);

    // Alt combinations are system keys.
    g_log.clear();
    Testing::InjectKey(0xFFE9, true);
    Testing::InjectKey('x', true);
    Testing::InjectKey('x', false);
    Testing::InjectKey(0xFFE9, false);
    Pump();
    // One for the Alt key itself and one for the x pressed with it.
    EXPECT_EQ(Sequence({WM_SYSKEYDOWN}).size(), 2u);
}

// --- Tree and geometry ---

TEST_F(WindowTest, ZOrderFollowsCreationAndMovesToTop)
{
    HWND top = Top(0, 0, 100, 100);
    HWND a = Child(top, 0, 0, 10, 10);
    HWND b = Child(top, 0, 0, 10, 10);
    HWND c = Child(top, 0, 0, 10, 10);
    EXPECT_EQ(GetWindow(top, GW_CHILD), a); // default placement: the first one on top
    for (HWND w : {a, b, c})
        SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Each of a, b and c was raised in turn, so the order from the top is now c, b, a. Putting c
    // behind a further down makes it b, a, c.
    EXPECT_EQ(GetWindow(top, GW_CHILD), c);
    EXPECT_EQ(GetWindow(c, GW_HWNDLAST), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), b);
    SetWindowPos(c, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top, GW_HWNDFIRST), top);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);
}

TEST_F(WindowTest, FramesAgreeBetweenAdjustWindowRectAndTheRealWindow)
{
    HWND top = Top(0, 0, 300, 300);
    struct Case
    {
        DWORD style;
        DWORD exStyle;
        // Width of the border on each side: 1 for WS_BORDER, 2 for WS_EX_CLIENTEDGE, 3 for both.
        // It is 0 for the captioned top-level styles, whose title and frame take no room inside
        // the window here.
        int edge;
    };
    for (const Case& c : {Case{WS_CHILD, 0, 0}, Case{WS_CHILD | WS_BORDER, 0, 1}, Case{WS_CHILD, WS_EX_CLIENTEDGE, 2},
                          Case{WS_CHILD | WS_BORDER, WS_EX_CLIENTEDGE, 3}, Case{WS_OVERLAPPEDWINDOW, 0, 0},
                          Case{WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, 0}}) {
        RECT r{0, 0, 120, 80};
        AdjustWindowRectEx(&r, c.style, FALSE, c.exStyle);
        EXPECT_EQ(r.left, -c.edge);
        HWND w = CreateWindowExW(c.exStyle, u"TestPlain", nullptr, c.style, 0, 0, 1, 1,
                                 (c.style & WS_CHILD) ? top : nullptr, nullptr, nullptr, nullptr);
        g_log.clear();
        // The size comes from AdjustWindowRectEx, so the client area must come out as 120 by 80
        // again. With both borders the rectangle runs from -3 to 123, which is 126 wide. WM_MOVE
        // reports the client origin, so the window at 10 gives 13.
        SetWindowPos(w, nullptr, 10, 10, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
        RECT client;
        GetClientRect(w, &client);
        EXPECT_EQ(client.right, 120);
        EXPECT_EQ(client.bottom, 80);
        auto move = std::find_if(g_log.begin(), g_log.end(), [](auto& e) { return e.message == WM_MOVE; });
        ASSERT_NE(move, g_log.end());
        EXPECT_EQ(GET_X_LPARAM(move->lParam), 10 + c.edge);
        DestroyWindow(w);
    }
}

TEST_F(WindowTest, ReparentedChildKeepsPositionTimerAndFocusedGrandchild)
{
    HWND first = Top(0, 0, 100, 100);
    HWND second = Top(200, 0, 100, 100);
    HWND child = Child(first, 10, 20, 30, 30);
    HWND grand = Child(child, 0, 0, 5, 5);
    SetTimer(child, 3, 10, nullptr);
    SetFocus(grand);
    // Returns the previous parent. The child keeps its place relative to the parent, so 10,20
    // inside a window at x = 200 becomes 210,20 on the screen, and neither its timer nor the focus
    // of its own child is lost.
    EXPECT_EQ(SetParent(child, second), first);
    RECT r;
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 210);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(GetFocus(), grand);
    g_log.clear();
    Testing::AdvanceClock(10);
    Pump();
    EXPECT_EQ(Sequence({WM_TIMER}), (std::vector<std::pair<HWND, UINT>>{{child, WM_TIMER}}));
    EXPECT_EQ(GetAncestor(grand, GA_ROOT), second);
}

TEST_F(WindowTest, ScrollWindowMovesChildrenAndInvalidatesTheUncoveredStrip)
{
    HWND top = Top(0, 0, 100, 100);
    HWND child = Child(top, 10, 50, 10, 10);
    Pump();
    g_log.clear();
    // Content moves up by 20: the child goes from row 50 to row 30, which its WM_MOVE reports, and
    // the 20 rows at the bottom, 80 to 99, have no content yet and are invalidated.
    ScrollWindow(top, 0, -20, nullptr, nullptr);
    EXPECT_EQ(Sequence({WM_MOVE}), (std::vector<std::pair<HWND, UINT>>{{child, WM_MOVE}}));
    EXPECT_EQ(GET_Y_LPARAM(g_log.back().lParam), 30);
    RECT update;
    GetUpdateRect(top, &update, FALSE);
    EXPECT_EQ(update.top, 80);
    EXPECT_EQ(update.bottom, 100);
}

// Pixels that a scroll brings in from where the window is not shown (below its parent's edge) were
// never drawn: they are painted, not left as they came.
TEST_F(WindowTest, ScrollWindowPaintsWhatMovesInFromWhereTheWindowIsNotShown)
{
    HWND top = Top(0, 0, 100, 100);
    HWND child = Child(top, 0, 50, 100, 100);
    g_hooks[{child, WM_PAINT}] = [](HWND self, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(self, &ps);
        HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &ps.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(self, &ps);
        return LRESULT(0);
    };
    Pump();
    ASSERT_EQ(Testing::GetBackingPixel(top, 5, 95), 0xFFFF0000u);
    // The parent shows only rows 0 to 49 of the child. After the scroll those rows hold what was
    // at 20 to 69, and of that 50 to 69 had never been drawn. They land at 30 to 49, which is why
    // the update begins at 30 and not at the child's own lower end.
    ScrollWindow(child, 0, -20, nullptr, nullptr);
    RECT update{};
    GetUpdateRect(child, &update, FALSE);
    EXPECT_EQ(update.top, 30); // the child's rows 50 to 70 lay below the parent
    Pump();
    EXPECT_EQ(Testing::GetBackingPixel(top, 5, 95), 0xFFFF0000u);
}

TEST_F(WindowTest, MessageOnlyWindowsHaveTheMessageParentAndNoSurface)
{
    HWND invoker = CreateWindowExW(0, u"TestPlain", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(IsWindow(invoker));
    char name[32];
    // GetParent hides the message parent, while GetAncestor with GA_PARENT gives it, and its class
    // name is "Message". The window can never be shown but receives posts like any other.
    EXPECT_EQ(GetParent(invoker), nullptr);
    EXPECT_GT(GetClassNameA(GetAncestor(invoker, GA_PARENT), name, 32), 0);
    EXPECT_STREQ(name, "Message");
    EXPECT_FALSE(ShowWindow(invoker, SW_SHOW));
    EXPECT_FALSE(IsWindowVisible(invoker));
    EXPECT_TRUE(PostMessageW(invoker, 0x8001, 0, 1234567));
    g_log.clear();
    Pump();
    EXPECT_EQ(Messages({invoker}), (std::vector<UINT>{0x8001}));
    DestroyWindow(invoker);
}

// --- DPI and layered windows ---

TEST_F(WindowTest, ScaleChangeSendsTheDpiSequenceAndUnawareCoordinatesShrink)
{
    HWND top = Top(0, 0, 100, 100);
    HWND child = Child(top, 0, 0, 10, 10);
    Testing::SetScale(1.0); // whatever ORLO_UI_SCALE started with
    g_log.clear();
    // The top-level is asked for its size and then told of the new DPI; the child hears of it only
    // after its parent. Twice the base of 96 makes 192.
    Testing::SetScale(2.0);
    EXPECT_EQ(Sequence({WM_GETDPISCALEDSIZE, WM_DPICHANGED, WM_DPICHANGED_AFTERPARENT}),
              (std::vector<std::pair<HWND, UINT>>{
                  {top, WM_GETDPISCALEDSIZE}, {top, WM_DPICHANGED}, {child, WM_DPICHANGED_AFTERPARENT}}));
    EXPECT_EQ(GetDpiForWindow(top), 192u);
    Testing::InjectPointerMove(80, 40);
    auto previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_UNAWARE);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(p.y, 20);
    POINT origin{0, 0};
    // The thread is still in the unaware context. What it reads back is halved, 100,60 as 50,30,
    // just as the pointer at 80,40 was read as 40,20. Back in the previous context the same window
    // reads 100 again.
    SetWindowPos(top, nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ClientToScreen(top, &origin);
    EXPECT_EQ(origin.x, 50);
    EXPECT_EQ(origin.y, 30);
    SetThreadDpiAwarenessContext(previous);
    origin = {0, 0};
    ClientToScreen(top, &origin);
    EXPECT_EQ(origin.x, 100);
    // The scale holds for the whole process, so later tests need it put back.
    Testing::SetScale(1.0);
    Pump();
}

TEST_F(WindowTest, LayeredAlphaOnlyForTopLevelWindows)
{
    HWND top = Top(0, 0, 10, 10);
    HWND child = Child(top, 0, 0, 5, 5);
    SetWindowLongW(top, GWL_EXSTYLE, LONG(GetWindowLongW(top, GWL_EXSTYLE) | WS_EX_LAYERED));
    // Half of 255 is 127.5, and the cast cuts it to the 127 checked below.
    EXPECT_TRUE(SetLayeredWindowAttributes(top, 0, BYTE(0.5 * 255), LWA_ALPHA));
    BYTE alpha = 0;
    GetLayeredWindowAttributes(top, nullptr, &alpha, nullptr);
    EXPECT_EQ(alpha, 127);
    SetWindowLongW(child, GWL_EXSTYLE, LONG(WS_EX_LAYERED));
    // The style bit is dropped for a child when it is set, so the attributes call that depends on
    // it is refused as well.
    EXPECT_EQ(GetWindowLongW(child, GWL_EXSTYLE) & LONG(WS_EX_LAYERED), 0);
    EXPECT_FALSE(SetLayeredWindowAttributes(child, 0, 10, LWA_ALPHA));
    SetWindowLongW(top, GWL_EXSTYLE, LONG(GetWindowLongW(top, GWL_EXSTYLE) & ~WS_EX_LAYERED));
    EXPECT_FALSE(GetLayeredWindowAttributes(top, nullptr, &alpha, nullptr));
}

// A top-level window larger than the screen (a skin may size one 16384 pixels a side) holds an
// image of the part the screen shows, whatever its size, and paints only there, its children
// too; a move paints what comes into view. The image counts in the memory share of the work that
// sizes the window; past the share the window has none, its paints go on into nothing, the share's
// log says so once, and a paint when there is room brings it back.
TEST_F(WindowTest, ATopLevelLargerThanTheScreenHoldsAndPaintsWhatTheScreenShows)
{
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Four bytes for each pixel the screen shows. On a 1920 x 1080 screen that is 8294400 bytes,
    // while an image of the whole window, 2220 x 1280, would need 11366400 and not fit into the
    // share made below.
    const uint64_t imageBytes = uint64_t(screenWidth) * uint64_t(screenHeight) * 4;
    std::vector<RECT> paints;
    auto fill = [&paints](HWND self, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(self, &ps);
        paints.push_back(ps.rcPaint);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        RECT everything{0, 0, 1 << 20, 1 << 20};
        FillRect(dc, &everything, brush);
        DeleteObject(brush);
        EndPaint(self, &ps);
        return LRESULT(0);
    };
    Orlo::CoreUtilities::CMemMessageLog log;
    auto share = std::make_shared<Orlo::Core::CMemoryShare>(imageBytes + 1000, &log);
    HWND top = nullptr, child = nullptr;
    {
        // The scope is in force only while the windows are made and sized. The top-level goes on
        // counting in that share afterwards: the move and the destruction further down happen
        // outside any scope and still show in GetUsed.
        const Orlo::Core::CMemoryShareScope scope(share);
        top = Top(-100, -50, screenWidth + 300, screenHeight + 200, WS_POPUP);
        child = Child(top, 0, 0, screenWidth + 300, screenHeight + 200);
        EXPECT_EQ(share->GetUsed(), imageBytes);
    }
    g_hooks[{child, WM_PAINT}] = fill;
    ShowWindow(top, SW_SHOW);
    Pump();
    ASSERT_EQ(paints.size(), 1u);
    // The window begins at -100,-50, so the screen's corner is point 100,50 of the window, and the
    // paint covers one screen from there.
    EXPECT_EQ(paints[0].left, 100);
    EXPECT_EQ(paints[0].top, 50);
    EXPECT_EQ(paints[0].right, 100 + screenWidth);
    EXPECT_EQ(paints[0].bottom, 50 + screenHeight);
    EXPECT_EQ(Testing::GetBackingPixel(top, 100, 50), 0xFF0000FFu);
    EXPECT_EQ(Testing::GetBackingPixel(top, 99 + screenWidth, 49 + screenHeight), 0xFF0000FFu);
    EXPECT_EQ(Testing::GetBackingPixel(top, 99, 50), 0u); // off the screen: not held

    // Moved 150 pixels left: the strip that comes into view is painted, the rest is kept.
    paints.clear();
    // The screen now shows columns 250 to 249 + screenWidth, and the image held those up to 99 +
    // screenWidth. The 150 new ones are painted in spite of SWP_NOREDRAW, since there are no
    // pixels of them to keep.
    SetWindowPos(top, nullptr, -250, -50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    Pump();
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].left, 100 + screenWidth);
    EXPECT_EQ(paints[0].right, 250 + screenWidth);
    EXPECT_EQ(Testing::GetBackingPixel(top, 250, 50), 0xFF0000FFu);
    EXPECT_EQ(Testing::GetBackingPixel(top, 249 + screenWidth, 50), 0xFF0000FFu);
    EXPECT_EQ(share->GetUsed(), imageBytes);
    DestroyWindow(top);
    EXPECT_EQ(share->GetUsed(), 0u);

    // Past the share: no image, the paints still run and are validated.
    auto small = std::make_shared<Orlo::Core::CMemoryShare>(imageBytes / 2, &log);
    {
        const Orlo::Core::CMemoryShareScope scope(small);
        top = Top(0, 0, screenWidth, screenHeight, WS_POPUP);
    }
    g_hooks[{top, WM_PAINT}] = fill;
    paints.clear();
    ShowWindow(top, SW_SHOW);
    Pump();
    EXPECT_EQ(paints.size(), 1u);
    // The paint went nowhere but still validated the window. Otherwise the pump would go on
    // offering it paints.
    EXPECT_FALSE(GetUpdateRect(top, nullptr, FALSE));
    EXPECT_EQ(Testing::GetBackingPixel(top, 0, 0), 0u);
    EXPECT_EQ(small->GetUsed(), 0u);
    // Both shares write to this log, so a single entry also means that the first, larger share
    // refused nothing, and that creating, showing and painting without an image did not repeat the
    // message.
    ASSERT_EQ(log.GetEntries().size(), 1u);
    EXPECT_EQ(std::string(log.GetEntries()[0].text.GetString())
                  .find("a window of " + std::to_string(screenWidth) + " x " + std::to_string(screenHeight) +
                        " pixels: refused"),
              0u);
    // Smaller, within the share: a paint brings its image back.
    SetWindowPos(top, nullptr, 0, 0, screenWidth / 2, screenHeight / 2,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    EXPECT_EQ(Testing::GetBackingPixel(top, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(small->GetUsed(), uint64_t(screenWidth / 2) * uint64_t(screenHeight / 2) * 4);
    EXPECT_EQ(log.GetEntries().size(), 1u);
}

} // namespace

namespace {

// --- Text ---

TEST(WindowTextTest, DrawTextMeasuresWrapsAndDrawsInsideItsRectangle)
{
    void* bits = nullptr;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 200, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    TEXTMETRICW metrics;
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    SIZE one, two;
    GetTextExtentPoint32W(dc, u"word", 4, &one);
    GetTextExtentPoint32W(dc, u"word word", 9, &two);
    EXPECT_GT(one.cx, 0);
    // Two words are wider than twice one word by the space between them.
    EXPECT_GT(two.cx, 2 * one.cx);
    EXPECT_EQ(one.cy, metrics.tmHeight);

    const UINT measure = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;
    RECT wide{0, 0, 1000, 0};
    EXPECT_EQ(DrawTextW(dc, u"word word word", -1, &wide, measure), metrics.tmHeight);
    // Wide enough for one word but not for two, so each word gets a line and the height returned
    // is three lines. With DT_CALCRECT nothing is drawn.
    RECT narrow{0, 0, one.cx + 2, 0};
    EXPECT_EQ(DrawTextW(dc, u"word word word", -1, &narrow, measure), 3 * metrics.tmHeight);
    EXPECT_LE(narrow.right, one.cx + 2);
    RECT lines{0, 0, 1000, 0};
    // A carriage return with line feed and a lone line feed each end exactly one line, so this
    // makes three lines and not four.
    EXPECT_EQ(DrawTextW(dc, u"a\r\nb\nc", -1, &lines, measure), 3 * metrics.tmHeight);
    RECT prefixed{0, 0, 1000, 0}, plain{0, 0, 1000, 0};
    // With prefixes on, a doubled ampersand stands for one that is drawn. The text must then be as
    // wide as a single ampersand with prefixes off.
    DrawTextW(dc, u"&&x", -1, &prefixed, DT_CALCRECT | DT_SINGLELINE);
    DrawTextW(dc, u"&x", -1, &plain, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(prefixed.right, plain.right);

    RECT white{0, 0, 200, 100};
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &white, brush);
    DeleteObject(brush);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT box{10, 10, 100, 60};
    // Twenty letters and spaces in a box of 90 by 50. Without DT_NOCLIP whatever does not fit is
    // cut at the box, so not one pixel outside may differ from white.
    DrawTextW(dc, u"MMMM MMMM MMMM MMMM", -1, &box, DT_WORDBREAK);
    int inside = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x)
            if (GetPixel(dc, x, y) != RGB(255, 255, 255))
                (x >= 10 && x < 100 && y >= 10 && y < 60 ? inside : outside)++;
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

} // namespace

namespace {

TEST_F(WindowTest, NestedModalLoopKeepsServingPaintsTimersAndOtherThreads)
{
    HWND owner = Top(0, 0, 100, 100);
    HWND other = Top(200, 0, 50, 50);
    Pump();
    SetTimer(other, 2, 10, nullptr);
    bool painted = false, ticked = false, invoked = false, sent = false;
    g_hooks[{other, WM_PAINT}] = [&](HWND self, WPARAM, LPARAM) {
        painted = true;
        return DefWindowProcW(self, WM_PAINT, 0, 0);
    };
    g_hooks[{other, WM_TIMER}] = [&](HWND, WPARAM, LPARAM) {
        ticked = true;
        return LRESULT(0);
    };
    g_hooks[{other, 0x8001}] = [&](HWND, WPARAM, LPARAM l) {
        invoked = l == 1234567;
        return LRESULT(0);
    };
    g_hooks[{other, WM_USER + 3}] = [&](HWND, WPARAM, LPARAM) {
        sent = true;
        return LRESULT(5);
    };
    // A menu command opens a dialog whose loop runs until its window goes.
    g_hooks[{owner, WM_COMMAND}] = [&](HWND self, WPARAM, LPARAM) {
        HWND dialog = CreateWindowExW(0, u"TestPlain", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, self, nullptr,
                                      nullptr, nullptr);
        EnableWindow(self, FALSE);
        InvalidateRect(other, nullptr, TRUE);
        std::atomic<LRESULT> answer{0};
        // The post returns at once, but the send holds this thread until the dialog's loop serves
        // it. A loop that forgot about sends from other threads would leave it waiting.
        std::thread helper([&] {
            PostMessageW(other, 0x8001, 0, 1234567);
            answer = SendMessageW(other, WM_USER + 3, 0, 0);
        });
        MSG message;
        while (IsWindow(dialog)) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            if (painted && ticked && invoked && sent) {
                DestroyWindow(dialog);
                break;
            }
            // The clock moves only by hand, so each round has to add a period, or the timer of the
            // other window would never be due. WaitMessage then sleeps until there is something to
            // take.
            Testing::AdvanceClock(10);
            WaitMessage();
        }
        // The loop ends only after the send was handled, so the helper has its answer or is about
        // to get it, and the join cannot wait on this thread.
        helper.join();
        EXPECT_EQ(answer, 5);
        EnableWindow(self, TRUE);
        return LRESULT(0);
    };
    PostMessageW(owner, WM_COMMAND, 100, 0);
    Pump();
    EXPECT_TRUE(painted && ticked && invoked && sent);
    KillTimer(other, 2);
}

TEST_F(WindowTest, CloseRequestsGoThroughSysCommandAndAltF4)
{
    HWND top = Top(0, 0, 50, 50);
    Pump();
    SetFocus(top);
    g_log.clear();
    Testing::InjectKey(0xFFE9, true);
    Testing::InjectKey(0xFFC1, true); // F4
    Pump();
    EXPECT_FALSE(IsWindow(top));
    // Each step comes from the default processing of the one before: Alt with F4 gives a system
    // command, that gives a close request, and an unanswered close request destroys the window.
    EXPECT_EQ(Sequence({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
              (std::vector<std::pair<HWND, UINT>>{{top, WM_SYSCOMMAND}, {top, WM_CLOSE}, {top, WM_DESTROY}}));
    // The releases are injected even though the window is gone, so that no later test starts with
    // Alt or F4 held down.
    Testing::InjectKey(0xFFC1, false);
    Testing::InjectKey(0xFFE9, false);
    Pump();
}

} // namespace

namespace {

TEST_F(WindowTest, EmbeddedEditorCountsAsInsideTheActiveForeignTopLevel)
{
    const uint32_t hostId = 0x5000001;
    Testing::SetForeignActiveWindow(hostId);
    HWND host = WrapForeignWindow(hostId);
    EXPECT_EQ(GetActiveWindow(), host);
    // The null window's content moves into the host's window when the editor is attached.
    HWND nullWindow = Top(0, 0, 100, 100, WS_POPUP);
    HWND editor = Child(nullWindow, 0, 0, 100, 100);
    HWND knob = Child(editor, 10, 10, 20, 20);
    EXPECT_EQ(SetParent(editor, host), nullWindow);
    // The walk a framework makes to find the top-level window: go up as long as the style says
    // child. It has to pass the top of our own windows and end at the host, which carries no
    // WS_CHILD.
    HWND top = knob;
    while (GetWindowLongW(top, GWL_STYLE) & WS_CHILD)
        top = GetParent(top);
    EXPECT_EQ(top, GetActiveWindow());
    EXPECT_EQ(GetAncestor(knob, GA_ROOT), editor); // the root of our own windows in the host
    // It paints into a surface of its own and takes input there.
    g_log.clear();
    g_hooks[{knob, WM_PAINT}] = [](HWND self, WPARAM, LPARAM) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(self, &ps);
        FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_WINDOWTEXT));
        EndPaint(self, &ps);
        return LRESULT(0);
    };
    Pump();
    // Both windows paint although their root has no top-level window of ours above it. The editor
    // has no hook and shows its class brush, white, and the knob paints black over its own part.
    EXPECT_EQ(Sequence({WM_PAINT}), (std::vector<std::pair<HWND, UINT>>{{editor, WM_PAINT}, {knob, WM_PAINT}}));
    EXPECT_EQ(Testing::GetBackingPixel(editor, 15, 15), 0xFF000000u);
    EXPECT_EQ(Testing::GetBackingPixel(editor, 5, 5), 0xFFFFFFFFu);
    Testing::InjectPointerMove(15, 15);
    Testing::InjectButton(0, true);
    Testing::InjectButton(0, false);
    Pump();
    EXPECT_EQ(Sequence({WM_LBUTTONDOWN}), (std::vector<std::pair<HWND, UINT>>{{knob, WM_LBUTTONDOWN}}));
    EXPECT_EQ(GetActiveWindow(), host); // a click in the embedded editor leaves the host active
    DestroyWindow(editor);
    // The foreign active window is kept for the whole process; left set, GetActiveWindow would
    // name the host in later tests too.
    Testing::SetForeignActiveWindow(0);
    EXPECT_EQ(GetActiveWindow(), nullptr);
}

// A modal box owned by the host's top-level window (a skin's message box: the top-level window of
// a skin inside a host) disables that window: our editor inside the host's view in it takes no
// click, as any window inside a disabled one, and the click brings the box up again.
TEST_F(WindowTest, EmbeddedEditorTakesNoInputWhileTheHostsWindowIsDisabled)
{
    const uint32_t hostId = 0x6000011, viewId = 0x6000012;
    Testing::SetFakeForeignWindow(hostId, {100, 50, 500, 350}, 0, true);
    // The rectangles are in screen coordinates. The editor starts at the view's corner, 110,80,
    // and the knob 10 further each way, at 120,90, with a side of 20. The click at 125,95
    // therefore lies on the knob.
    Testing::SetFakeForeignWindow(viewId, {110, 80, 410, 280}, hostId, true);
    HWND editor = CreateEmbeddedWindow(viewId, u"TestPlain", WS_VISIBLE, 100, 100, nullptr);
    HWND knob = Child(editor, 10, 10, 20, 20);
    HWND host = WrapForeignWindow(hostId);
    HWND box = CreateWindowExW(0, u"TestPlain", nullptr, WS_POPUP | WS_VISIBLE, 600, 0, 50, 50, host, nullptr,
                               nullptr, nullptr);
    // Activates an unrelated window, so that the box can only become active again through the
    // click.
    SetActiveWindow(Top(700, 0, 20, 20));
    Pump();
    auto click = [] {
        Testing::InjectPointerMove(125, 95);
        Testing::InjectButton(0, true);
        Testing::InjectButton(0, false);
        Pump();
    };
    EnableWindow(host, FALSE);
    g_log.clear();
    click();
    EXPECT_TRUE(Sequence({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
    EXPECT_EQ(GetActiveWindow(), box);
    DestroyWindow(box);
    EnableWindow(host, TRUE);
    g_log.clear();
    click();
    EXPECT_EQ(Sequence({WM_LBUTTONDOWN}), (std::vector<std::pair<HWND, UINT>>{{knob, WM_LBUTTONDOWN}}));
    DestroyWindow(editor);
    Testing::DestroyFakeForeignWindow(viewId);
    Testing::DestroyFakeForeignWindow(hostId);
    Pump();
    EXPECT_FALSE(IsWindow(host));
}

} // namespace

namespace {

TEST_F(WindowTest, OwnDcClassesKeepOnePrivateDcThatFollowsTheWindowUntilItIsDestroyed)
{
    WNDCLASSEXW own{};
    own.cbSize = sizeof own;
    own.style = CS_OWNDC;
    own.lpfnWndProc = CALLBACK_Log;
    own.lpszClassName = u"TestOwnDc";
    RegisterClassExW(&own);
    HWND top = Top(0, 0, 100, 100);
    HWND gl = Child(top, 10, 10, 20, 20, WS_CHILD | WS_VISIBLE, u"TestOwnDc");
    HWND plain = Child(top, 60, 60, 20, 20);
    Pump();

    HDC dc = GetDC(gl);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ReleaseDC(gl, dc), 1);
    EXPECT_EQ(GetDC(gl), dc); // the same DC, still alive after ReleaseDC
    EXPECT_EQ(WindowFromDC(dc), gl);
    HDC first = GetDC(plain);
    EXPECT_EQ(ReleaseDC(plain, first), 1);
    EXPECT_EQ(WindowFromDC(first), nullptr); // a common DC goes with ReleaseDC

    // Drawn after a move, the private DC paints at the window's new place.
    SetWindowPos(gl, nullptr, 40, 10, 20, 20, SWP_NOZORDER | SWP_NOREDRAW);
    // The same DC as before the move, drawn on with the same coordinates: its 0,0 now has to mean
    // the new place. Point 45,15 of the top-level turns black, and 15,15, where the window used to
    // be, does not.
    dc = GetDC(gl);
    RECT all{0, 0, 20, 20};
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &all, black);
    ReleaseDC(gl, dc);
    DeleteObject(black);
    EXPECT_EQ(Testing::GetBackingPixel(top, 45, 15), 0xFF000000u);
    EXPECT_NE(Testing::GetBackingPixel(top, 15, 15), 0xFF000000u);

    DestroyWindow(gl);
    // ReleaseDC leaves a private DC alive, so it is the destruction of the window that ends it.
    EXPECT_EQ(WindowFromDC(dc), nullptr);
}

// One key with the modifiers held and what ToUnicode must say. The count is its return value, 1
// for a character and 0 for keys that have none, such as arrows; the character is compared only
// when there is one.
struct ToUnicodeCase
{
    UINT virtualKey;
    bool shift;
    bool capsLock;
    bool control;
    int count;
    char16_t character;
};

// Shift and caps lock cancel each other on letters, so 'A' with both gives a small a. Control with
// a letter gives its place in the alphabet: C gives 3.
constexpr ToUnicodeCase kToUnicodeCases[] = {
    {'A', false, false, false, 1, u'a'},     {'A', true, false, false, 1, u'A'},
    {'A', false, true, false, 1, u'A'},      {'A', true, true, false, 1, u'a'},
    {'1', true, false, false, 1, u'!'},      {VK_OEM_2, true, false, false, 1, u'?'},
    {'C', false, false, true, 1, char16_t(3)}, {VK_RETURN, false, false, false, 1, char16_t(13)},
    {VK_LEFT, false, false, false, 0, 0},    {VK_F1, false, false, false, 0, 0},
};

TEST_F(WindowTest, ToUnicodeGivesTheCharacterOfAKeyInAKeyboardState)
{
    for (const auto& c : kToUnicodeCases) {
        SCOPED_TRACE(testing::Message() << "vk " << c.virtualKey << " shift " << c.shift << " caps " << c.capsLock
                                        << " ctrl " << c.control);
        BYTE state[256]{};
        // In a keyboard state the high bit means held down and the low bit means switched on.
        // Shift and control count by the first, caps lock by the second.
        state[VK_SHIFT] = c.shift ? 0x80 : 0;
        state[VK_CAPITAL] = c.capsLock ? 0x01 : 0;
        state[VK_CONTROL] = c.control ? 0x80 : 0;
        char16_t buffer[4]{};
        EXPECT_EQ(ToUnicode(c.virtualKey, 0, state, buffer, 4, 0), c.count);
        if (c.count > 0) {
            EXPECT_EQ(buffer[0], c.character);
        }
    }
    BYTE state[256]{};
    char16_t buffer[4]{};
    // No state to read, or no room for the result, gives 0 characters and not an error.
    EXPECT_EQ(ToUnicode('A', 0, nullptr, buffer, 4, 0), 0);
    EXPECT_EQ(ToUnicode('A', 0, state, buffer, 0, 0), 0);
}

TEST_F(WindowTest, ToUnicodeConsumesAPendingDeadKeyAndTranslationThenGivesThePlainLetter)
{
    HWND top = Top(0, 0, 100, 100);
    Pump();
    SetFocus(top);
    // The dead key is read but not translated: the key's symbol is known to the thread.
    Testing::InjectKey(0xFE51, true);
    Testing::InjectKey(0xFE51, false);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    BYTE state[256]{};
    char16_t buffer[4]{};
    // A dead key is answered with -1 and its accent alone in the buffer. It then waits for one
    // letter: the first E gives 0xE9 and uses it up, the second a plain e.
    EXPECT_EQ(ToUnicode(VK_OEM_7, 0, state, buffer, 4, 0), -1);
    EXPECT_EQ(buffer[0], char16_t(0xB4));
    EXPECT_EQ(ToUnicode('E', 0, state, buffer, 4, 0), 1);
    EXPECT_EQ(buffer[0], char16_t(0xE9));
    EXPECT_EQ(ToUnicode('E', 0, state, buffer, 4, 0), 1);
    EXPECT_EQ(buffer[0], u'e');

    // Asked inside the key-down handler, the dead key is gone before TranslateMessage.
    g_log.clear();
    Testing::InjectKey(0xFE51, true);
    Testing::InjectKey(0xFE51, false);
    Pump(); // the dead key is translated as usual
    std::vector<char16_t> asked;
    g_hooks[{top, WM_KEYDOWN}] = [&](HWND, WPARAM wParam, LPARAM) {
        BYTE keys[256]{};
        char16_t out[4]{};
        if (ToUnicode(UINT(wParam), 0, keys, out, 4, 0) == 1)
            asked.push_back(out[0]);
        return LRESULT(0);
    };
    Testing::InjectKey('e', true);
    Testing::InjectKey('e', false);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The reverse of the usual order. The handler's ToUnicode runs first and takes the waiting
        // accent, so it gets 0xE9, and TranslateMessage afterwards finds none and posts a plain e.
        DispatchMessageW(&message);
        TranslateMessage(&message);
    }
    Pump();
    std::vector<WPARAM> chars;
    for (auto& e : g_log)
        if (e.message == WM_CHAR)
            chars.push_back(e.wParam);
    EXPECT_EQ(asked, (std::vector<char16_t>{0xE9}));
    EXPECT_EQ(chars, (std::vector<WPARAM>{u'e'}));

    // An accent that does not compose comes first, then the letter.
    g_hooks.clear();
    g_log.clear();
    for (uint32_t sym : {0xFE51u, uint32_t('b')}) {
        Testing::InjectKey(sym, true);
        Testing::InjectKey(sym, false);
    }
    Pump();
    chars.clear();
    for (auto& e : g_log)
        if (e.message == WM_CHAR)
            chars.push_back(e.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{0xB4, u'b'}));
}

// The expected value holds the virtual key in its low byte and the modifiers in its high byte, 1
// for shift and 2 for control. 'A' is 0x141, shift with key 0x41; character 3 is 0x243, control
// with C. A character without a key gives -1.
struct KeyScanCase
{
    char character;
    short expected;
};

constexpr KeyScanCase kKeyScanCases[] = {
    {'a', 0x41},  {'A', 0x141},        {'1', 0x31},     {'!', 0x131},    {'/', VK_OEM_2},
    {'?', 0x1BF}, {' ', VK_SPACE},     {'\r', VK_RETURN}, {'\x1B', VK_ESCAPE}, {'\x03', 0x243},
    {'"', 0x1DE}, {char(0xE9), -1},
};

TEST(KeyboardLayout, VkKeyScanPlacesCharactersOnAUsKeyboard)
{
    for (const auto& c : kKeyScanCases) {
        // The cast through unsigned char makes the last case show as 233 whether or not plain char
        // is signed.
        SCOPED_TRACE(testing::Message() << int(static_cast<unsigned char>(c.character)));
        EXPECT_EQ(VkKeyScanA(c.character), c.expected);
    }
}

} // namespace

namespace {

TEST_F(WindowTest, ForeignWindowsFollowTheDisplaysGeometryParentsAndDestruction)
{
    const uint32_t hostId = 0x6000001, viewId = 0x6000002;
    // The zero parent makes this a top-level window of the display; the view below names it as its
    // parent. Wrapping the two must show that relation in GetParent and in the WS_CHILD style.
    Testing::SetFakeForeignWindow(hostId, {100, 50, 500, 350}, 0, true);
    Testing::SetFakeForeignWindow(viewId, {110, 80, 410, 280}, hostId, true);
    HWND view = WrapForeignWindow(viewId);
    HWND host = WrapForeignWindow(hostId);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(view, &r));
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.bottom, 280);
    // The framework's walk to the host's top-level window.
    EXPECT_EQ(GetParent(view), host);
    EXPECT_NE(GetWindowLongW(view, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(GetWindowLongW(host, GWL_STYLE) & WS_CHILD, 0);
    EXPECT_EQ(GetParent(host), nullptr);

    HWND editor = CreateEmbeddedWindow(viewId, u"TestPlain", WS_VISIBLE, 100, 100, nullptr);
    ASSERT_TRUE(IsWindow(editor));
    EXPECT_EQ(GetNativeTopLevelWindowId(editor), hostId); // what other programs' dialogs attach to
    ASSERT_TRUE(GetWindowRect(editor, &r));
    EXPECT_EQ(r.left, 110);
    EXPECT_EQ(r.top, 80);
    POINT p{5, 5};
    ClientToScreen(editor, &p);
    EXPECT_EQ(p.x, 115);
    EXPECT_EQ(p.y, 85);
    Pump();
    g_log.clear();
    Testing::InjectPointerMove(115, 85);
    Testing::InjectButton(0, true);
    Testing::InjectButton(0, false);
    Pump();
    auto downs = std::find_if(g_log.begin(), g_log.end(), [](const LogEntry& e) { return e.message == WM_LBUTTONDOWN; });
    ASSERT_NE(downs, g_log.end());
    EXPECT_EQ(downs->window, editor);
    EXPECT_EQ(downs->lParam, MAKELPARAM(5, 5));

    // The host moves and the view is hidden: the wrappers follow once the thread reads input.
    Testing::SetFakeForeignWindow(hostId, {300, 50, 700, 350}, 0, true);
    Testing::SetFakeForeignWindow(viewId, {310, 80, 610, 280}, hostId, false);
    // Changes on the display side reach the wrappers when the thread looks for input, so the pump
    // is needed before any check. The editor follows both: it moves by 200 with the view and is no
    // longer visible once the view is hidden.
    Pump();
    ASSERT_TRUE(GetWindowRect(editor, &r));
    EXPECT_EQ(r.left, 310);
    EXPECT_FALSE(IsWindowVisible(editor));

    // The view goes: our editor inside gets its destruction messages.
    g_log.clear();
    Testing::DestroyFakeForeignWindow(viewId);
    // Only the view is destroyed, so the editor inside must be taken down with the usual two
    // messages, while the wrapper of the host stays valid until the host itself goes.
    Pump();
    EXPECT_EQ(Sequence({WM_DESTROY, WM_NCDESTROY}),
              (std::vector<std::pair<HWND, UINT>>{{editor, WM_DESTROY}, {editor, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_FALSE(IsWindow(view));
    EXPECT_TRUE(IsWindow(host));
    Testing::DestroyFakeForeignWindow(hostId);
    Pump();
    EXPECT_FALSE(IsWindow(host));
}

} // namespace

namespace {

// A window owned by an editor inside a host's view (a hosted plug-in's editor, and a dialog it
// owns) goes with the host's top-level window: hidden while the host hides that window, shown
// again when it shows it; one the program hid itself stays hidden.
TEST_F(WindowTest, WindowsOwnedFromInsideAHostsWindowHideAndShowWithIt)
{
    const uint32_t hostId = 0x6000021, viewId = 0x6000022;
    const RECT hostRect{100, 50, 500, 350};
    Testing::SetFakeForeignWindow(hostId, hostRect, 0, true);
    Testing::SetFakeForeignWindow(viewId, {110, 80, 410, 280}, hostId, true);
    HWND editor = CreateEmbeddedWindow(viewId, u"TestPlain", WS_VISIBLE, 100, 100, nullptr);
    HWND slot = Child(editor, 10, 10, 20, 20);
    auto owned = [](HWND owner, int x) {
        return CreateWindowExW(0, u"TestPlain", nullptr, WS_CAPTION | WS_SYSMENU | WS_VISIBLE, x, 0, 50, 50, owner,
                               nullptr, nullptr, nullptr);
    };
    // The chain goes from the editor's child through one owned window to the next, so the dialog
    // depends on the host only indirectly. The third window is hidden by the program before the
    // host changes at all.
    HWND hosted = owned(slot, 600);
    HWND dialog = owned(hosted, 700);
    HWND closed = owned(slot, 800);
    ShowWindow(closed, SW_HIDE);
    Pump();
    ASSERT_TRUE(IsWindowVisible(hosted) && IsWindowVisible(dialog));

    g_log.clear();
    Testing::SetFakeForeignWindow(hostId, hostRect, 0, false);
    Pump();
    EXPECT_FALSE(IsWindowVisible(hosted));
    EXPECT_FALSE(IsWindowVisible(dialog));
    // Both are told once, the owner before what it owns. The window that was hidden already hears
    // nothing.
    EXPECT_EQ(Sequence({WM_SHOWWINDOW}),
              (std::vector<std::pair<HWND, UINT>>{{hosted, WM_SHOWWINDOW}, {dialog, WM_SHOWWINDOW}}));

    Testing::SetFakeForeignWindow(hostId, hostRect, 0, true);
    Pump();
    EXPECT_TRUE(IsWindowVisible(hosted));
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_FALSE(IsWindowVisible(closed));

    // Hidden with the host, then closed by the program: the host's showing leaves it closed.
    Testing::SetFakeForeignWindow(hostId, hostRect, 0, false);
    Pump();
    // The dialog is hidden at this point, so the call changes nothing to be seen. It still has to
    // be remembered as the program's own wish, or the host's return would bring the dialog back.
    ShowWindow(dialog, SW_HIDE);
    Testing::SetFakeForeignWindow(hostId, hostRect, 0, true);
    Pump();
    EXPECT_TRUE(IsWindowVisible(hosted));
    EXPECT_FALSE(IsWindowVisible(dialog));

    DestroyWindow(editor);
    Testing::DestroyFakeForeignWindow(viewId);
    Testing::DestroyFakeForeignWindow(hostId);
    Pump();
}

} // namespace

namespace {

// Each symbol is pressed and released in turn. The units are the parameters of the WM_CHAR
// messages that must follow, one UTF-16 unit to a message, and an empty list means that the key
// types nothing.
struct TypedCase
{
    const char* name;
    std::vector<uint32_t> symbols;
    std::vector<WPARAM> units;
};

TEST_F(WindowTest, KeySymbolsOfEveryScriptAndComposedDeadKeysBecomeUtf16Characters)
{
    // A character outside the BMP comes as two messages. For 0x1F600, taking off 0x10000 leaves
    // 0xF600; its upper ten bits, 0x3D, added to 0xD800 give 0xD83D, and the lower ten, 0x200,
    // added to 0xDC00 give 0xDE00.
    const TypedCase cases[] = {
        {"dead caron", {0xFE5A, 's'}, {0x161}},
        {"dead tilde", {0xFE53, 'n'}, {0xF1}},
        {"dead abovering", {0xFE58, 'A'}, {0xC5}},
        {"uncomposable", {0xFE51, 'q'}, {0xB4, 'q'}},
        {"Cyrillic", {0x6C1}, {0x430}},
        {"Greek", {0x7E1}, {0x3B1}},
        {"outside the BMP", {0x0101F600}, {0xD83D, 0xDE00}},
        {"keypad", {0xFFB1}, {'1'}},
        {"Delete", {0xFFFF}, {}},
    };
    HWND top = Top(0, 0, 100, 100);
    Pump();
    SetFocus(top);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.clear();
        for (uint32_t symbol : c.symbols) {
            Testing::InjectKey(symbol, true);
            Testing::InjectKey(symbol, false);
        }
        Pump();
        std::vector<WPARAM> units;
        for (auto& e : g_log)
            if (e.message == WM_CHAR)
                units.push_back(e.wParam);
        EXPECT_EQ(units, c.units);
    }
}

} // namespace

namespace {

TEST_F(WindowTest, TopmostIsSetAndClearedThroughTheInsertAfterHandles)
{
    HWND top = Top(0, 0, 50, 50);
    // Position and size are left alone by the flags, so the call changes the stacking only: the
    // special handle in the insert-after place sets the topmost bit, and HWND_NOTOPMOST clears it.
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_NE(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

} // namespace

// The short UTF-8 record registers the same class as the wide one would.
TEST_F(WindowTest, RegisterClassATakesItsFieldsAndAUTF8Name)
{
    WNDCLASSA narrow{};
    narrow.style = CS_DBLCLKS;
    narrow.lpfnWndProc = CALLBACK_Log;
    narrow.cbWndExtra = 16;
    // The literal is split because a hex escape takes in every hex digit that follows. Joined, the
    // b of the second part would be read as part of the escape.
    narrow.lpszClassName = "Test\xc3\x9c"
                           "bung";
    const ATOM atom = RegisterClassA(&narrow);
    ASSERT_NE(atom, 0);
    EXPECT_EQ(RegisterClassA(&narrow), 0) << "the first registration stays";
    // Found by its wide name, which shows that the narrow one was read as UTF-8: the bytes C3 9C
    // are the single character U+00DC.
    HWND window = CreateWindowExW(0, u"Test\u00dcbung", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    char name[32] = {};
    EXPECT_GT(GetClassNameA(window, name, sizeof name), 0);
    EXPECT_STREQ(name, "Test\xc3\x9c"
                       "bung");
    // The window goes first, since a class cannot be unregistered while a window of it exists.
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassA("Test\xc3\x9c"
                                 "bung",
                                 nullptr));
    EXPECT_EQ(RegisterClassA(nullptr), 0);
    // A class may be named by its atom, as in CreateWindowExA.
    const ATOM again = RegisterClassA(&narrow);
    ASSERT_NE(again, 0);
    // The atom travels as a pointer value that fits in 16 bits, and the call takes it for a number
    // and not for the address of a string.
    const auto* byAtom = reinterpret_cast<const char*>(uintptr_t(again));
    window = CreateWindowExA(0, byAtom, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassA(byAtom, nullptr));
    EXPECT_FALSE(UnregisterClassA(byAtom, nullptr));
    EXPECT_FALSE(UnregisterClassA(nullptr, nullptr));
}
