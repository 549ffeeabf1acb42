#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/win32/win32_test_helpers.h"
#include "win32/window.h"
#include "win32/window_driver.h"
#include "win32/window_frame.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/win32/x11_window_manager.h"

using namespace Orlo::Win32;
using Orlo::Win32::TestHelpers::WindowProperty;

namespace {

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClasses()
{
    WNDCLASSEXW plain{};
    plain.cbSize = sizeof plain;
    plain.lpfnWndProc = PlainProc;
    plain.lpszClassName = u"X11TopLevel";
    RegisterClassExW(&plain);
    WNDCLASSEXW noClose = plain;
    noClose.style = CS_NOCLOSE;
    noClose.lpszClassName = u"X11TopLevelNoClose";
    RegisterClassExW(&noClose);
}

bool PumpUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        DispatchPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct HintCase
{
    const char* name;
    DWORD style;
    DWORD exStyle;
    const char16_t* className;
    bool owned;
    long functions; // _MOTIF_WM_HINTS: resize 2, move 4, minimise 8, maximise 16, close 32
    long decorations; // border 2, resize 4, title 8, menu 16, minimise 32, maximise 64
    const char* type;
    bool fixedSize;
    bool above;
};

const HintCase kHintCases[] = {
    {"frame", WS_OVERLAPPEDWINDOW, 0, u"X11TopLevel", false, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32 | 64,
     "_NET_WM_WINDOW_TYPE_NORMAL", false, false},
    {"dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, u"X11TopLevel", true, 4 | 32, 2 | 8 | 16,
     "_NET_WM_WINDOW_TYPE_DIALOG", true, false},
    {"no close box", WS_OVERLAPPEDWINDOW, 0, u"X11TopLevelNoClose", false, 2 | 4 | 8 | 16,
     2 | 4 | 8 | 32 | 64, "_NET_WM_WINDOW_TYPE_NORMAL", false, false},
    // Overlapped windows have a caption whatever their style says, and with it their boxes.
    {"owned overlapped window", WS_SYSMENU | WS_MINIMIZEBOX | WS_BORDER | WS_CLIPCHILDREN, 0, u"X11TopLevel",
     true, 4 | 8 | 32, 2 | 8 | 16 | 32, "_NET_WM_WINDOW_TYPE_DIALOG", true, false},
    {"pop-up with a border", WS_POPUP | WS_BORDER | WS_SYSMENU, 0, u"X11TopLevel", false, 4, 2,
     "_NET_WM_WINDOW_TYPE_NORMAL", true, false},
    {"tool tip", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"X11TopLevel", true, 4, 0,
     "_NET_WM_WINDOW_TYPE_UTILITY", true, true},
};

TEST(X11TopLevelTest, StylesBecomeWindowManagerHints)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    ASSERT_STREQ(GetBackendName(), "x11");
    RegisterClasses();
    HWND owner = CreateWindowExW(0, u"X11TopLevel", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 nullptr, nullptr);
    for (const auto& c : kHintCases) {
        SCOPED_TRACE(c.name);
        HWND window = CreateWindowExW(c.exStyle, c.className, u"w", c.style, 10, 10, 120, 80, c.owned ? owner : nullptr,
                                      nullptr, nullptr, nullptr);
        DispatchPending();
        const Window id = GetNativeWindowId(window);
        ASSERT_NE(id, 0u);
        Testing::SyncDisplay();
        const auto motif = WindowProperty(display, id, "_MOTIF_WM_HINTS");
        ASSERT_EQ(motif.size(), 5u);
        EXPECT_EQ(motif[1], c.functions);
        EXPECT_EQ(motif[2], c.decorations);
        const auto type = WindowProperty(display, id, "_NET_WM_WINDOW_TYPE");
        ASSERT_EQ(type.size(), 1u);
        EXPECT_EQ(Atom(type[0]), XInternAtom(display, c.type, False));
        Window transientFor = 0;
        XGetTransientForHint(display, id, &transientFor);
        EXPECT_EQ(transientFor, c.owned ? Window(GetNativeWindowId(owner)) : Window(0));
        XSizeHints size{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display, id, &size, &supplied));
        EXPECT_EQ((size.flags & PMaxSize) != 0, c.fixedSize);
        if (c.fixedSize) {
            EXPECT_EQ(size.max_width, 120);
            EXPECT_EQ(size.min_height, 80);
        }
        const auto state = WindowProperty(display, id, "_NET_WM_STATE");
        EXPECT_EQ(!state.empty() && Atom(state[0]) == XInternAtom(display, "_NET_WM_STATE_ABOVE", False), c.above);
        DestroyWindow(window);
    }
    // A style changed later is told again.
    SetWindowLongW(owner, GWL_STYLE, LONG(WS_POPUP | WS_CAPTION));
    Testing::SyncDisplay();
    EXPECT_EQ(WindowProperty(display, GetNativeWindowId(owner), "_MOTIF_WM_HINTS")[1], 4);
    DestroyWindow(owner);
    XCloseDisplay(display);
}

// Menus and drop-down lists (classes with CS_DROPSHADOW) are placed by us, not by the window
// manager; other pop-ups stay managed.
TEST(X11TopLevelTest, TheLayersOwnPopUpsAreNotManaged)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    RegisterClasses();
    WNDCLASSEXW shadow{};
    shadow.cbSize = sizeof shadow;
    shadow.style = 0x00020000; // CS_DROPSHADOW
    shadow.lpfnWndProc = PlainProc;
    shadow.lpszClassName = u"X11PopUp";
    RegisterClassExW(&shadow);
    for (const char16_t* className : {u"X11PopUp", u"X11TopLevel"}) {
        HWND window = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, className, u"", WS_POPUP, 10, 10, 50, 50,
                                      nullptr, nullptr, nullptr, nullptr);
        DispatchPending();
        Testing::SyncDisplay();
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(display, GetNativeWindowId(window), &attributes));
        EXPECT_EQ(attributes.override_redirect != 0, std::u16string(className) == u"X11PopUp");
        DestroyWindow(window);
    }
    XCloseDisplay(display);
}

int g_activations = 0;

// A check that the display's keyboard focus is on a window.
std::function<bool()> FocusIs(Display* display, Window expected)
{
    return [display, expected] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == expected;
    };
}

LRESULT ActivationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ACTIVATE)
        ++g_activations;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(X11TopLevelTest, ActiveWindowAndDisplayFocusFollowEachOther)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    TestHelpers::RegisterTestClass(u"X11Activation", ActivationProc);
    HWND a = CreateWindowExW(0, u"X11Activation", u"a", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    HWND b = CreateWindowExW(0, u"X11Activation", u"b", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 150, 0, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    auto focusIs = [display](Window expected) { return FocusIs(display, expected); };
    // Shown last, b is active and has the display's focus once mapped.
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_TRUE(PumpUntil(focusIs(GetNativeWindowId(b))));

    // The window manager (here: another client) focuses a: it becomes the active window.
    XSetInputFocus(display, GetNativeWindowId(a), RevertToParent, CurrentTime);
    XFlush(display);
    EXPECT_TRUE(PumpUntil([a] { return GetActiveWindow() == a; }));

    // Another program takes the focus: none of ours is active any more.
    Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 300, 0, 50, 50, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XFlush(display);
    const int before = g_activations;
    EXPECT_TRUE(PumpUntil([] { return GetActiveWindow() == nullptr; }));
    EXPECT_GT(g_activations, before); // a was told it is inactive

    // Activating one of ours takes the focus back.
    SetActiveWindow(b);
    EXPECT_TRUE(PumpUntil(focusIs(GetNativeWindowId(b))));
    EXPECT_EQ(GetActiveWindow(), b);
    DestroyWindow(a);
    DestroyWindow(b);
    XDestroyWindow(display, other);
    XCloseDisplay(display);
}

int g_childFocusLosses = 0;
int g_dialogDeactivations = 0;

LRESULT FocusCountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KILLFOCUS && GetParent(window))
        ++g_childFocusLosses;
    if (message == WM_ACTIVATE && LOWORD(wParam) == 0 && GetWindow(window, GW_OWNER))
        ++g_dialogDeactivations;
    if (message == WM_ACTIVATE)
        return 0; // the focus stays where the program put it
    return DefWindowProcW(window, message, wParam, lParam);
}

// A display report of the owner's focus, read before the program shows and activates a dialog
// (whose own focus request reaches the display later), must not take the dialog's activation
// and its box's focus back.
LRESULT ShowerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP) {
        ShowWindow(reinterpret_cast<HWND>(wParam), SW_SHOW);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(X11TopLevelTest, AShownDialogKeepsTheFocusAgainstTheOwnersLateFocusReport)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    TestHelpers::RegisterTestClass(u"X11FocusCounting", FocusCountingProc);
    TestHelpers::RegisterTestClass(u"X11Shower", ShowerProc);
    HWND owner = CreateWindowExW(0, u"X11FocusCounting", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                 200, nullptr, nullptr, nullptr, nullptr);
    const Window ownerNative = GetNativeWindowId(owner);
    auto focusIs = [display](Window expected) { return FocusIs(display, expected); };
    ASSERT_TRUE(PumpUntil(focusIs(ownerNative)));
    HWND dialog = CreateWindowExW(0, u"X11FocusCounting", u"dialog", WS_POPUP | WS_CAPTION, 20, 20, 120, 60, owner,
                                  nullptr, nullptr, nullptr);
    HWND box = CreateWindowExW(0, u"X11FocusCounting", u"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, dialog, nullptr,
                               nullptr, nullptr);
    HWND helper = CreateWindowExW(0, u"X11Shower", u"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetFocus(box); // the hidden dialog keeps the logical focus until it is shown
    // The window manager focuses the owner again; the report is read in the same pump that runs
    // the program's deferred show, before the show.
    Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 300, 0, 50, 50, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSetInputFocus(display, ownerNative, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessageW(helper, WM_APP, WPARAM(dialog), 0);
    const Window native = GetNativeWindowId(dialog);
    EXPECT_TRUE(PumpUntil(focusIs(native)));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    PumpUntil([until] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetFocus(), box);
    EXPECT_EQ(g_childFocusLosses, 0);
    EXPECT_EQ(g_dialogDeactivations, 0);
    DestroyWindow(helper);
    DestroyWindow(dialog);
    DestroyWindow(owner);
    XDestroyWindow(display, other);
    XCloseDisplay(display);
}

// An event of the display that arrives while the thread waits ends the wait: the wait reads the
// display instead of looking only at its queue (it spun, with the descriptor readable, until a
// timer came due, and for ever without one).
TEST(X11TopLevelTest, AWaitWokenByTheDisplayReadsIt)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    RegisterClasses();
    HWND window = CreateWindowExW(0, u"X11TopLevel", u"", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr, nullptr,
                                  nullptr, nullptr);
    for (int i = 0; i < 50; ++i) {
        Testing::SyncDisplay();
        DispatchPending();
    }
    // The arrivals so far seen, so that only the display's event can end the next wait.
    PostMessageW(window, WM_USER, 0, 0);
    ASSERT_TRUE(WaitMessage());
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&message);
    std::atomic<bool> returned{false};
    std::thread watchdog([&returned] {
        for (int i = 0; i < 1000 && !returned; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!returned) {
            std::fprintf(stderr, "WaitMessage did not return for the display's event\n");
            std::abort();
        }
    });
    XEvent expose{};
    expose.xexpose.type = Expose;
    expose.xexpose.window = GetNativeWindowId(window);
    expose.xexpose.width = 10;
    expose.xexpose.height = 10;
    XSendEvent(display, expose.xexpose.window, False, ExposureMask, &expose);
    XFlush(display);
    EXPECT_TRUE(WaitMessage());
    returned = true;
    watchdog.join();
    DestroyWindow(window);
    DispatchPending();
    XCloseDisplay(display);
}

// A dialog asked for at the bottom of the screen is moved up until the frame the window manager
// puts around it (title bar and border) fits the work area too, not only its client area.
TEST(X11TopLevelTest, ADialogFitsTheWorkAreaWithItsFrame)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    {
        TestHelpers::CFramingWindowManager manager(display);
        if (!manager.Ready()) {
            XCloseDisplay(display);
            GTEST_SKIP() << "openbox could not be started";
        }
        RegisterClasses();
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        HWND owner = CreateWindowExW(0, u"X11TopLevel", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);
        HWND dialog = CreateWindowExW(0, u"X11TopLevel", u"dialog", WS_POPUP | WS_CAPTION | WS_SYSMENU, 40,
                                      screenHeight - 150, 200, 150, owner, nullptr, nullptr, nullptr);
        ShowWindow(dialog, SW_SHOW);
        const Window id = GetNativeWindowId(dialog);
        XWindowAttributes attributes{};
        ASSERT_TRUE(PumpUntil([&] {
            Testing::SyncDisplay();
            return XGetWindowAttributes(display, id, &attributes) && attributes.map_state == IsViewable;
        }));
        const auto extents = WindowProperty(display, id, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
        ASSERT_EQ(extents.size(), 4u);
        EXPECT_GT(extents[2], 0) << "openbox draws a title bar";
        const auto area = WindowProperty(display, DefaultRootWindow(display), "_NET_WORKAREA");
        ASSERT_GE(area.size(), 4u);
        int x = 0, y = 0;
        Window child = 0;
        // The window manager moves the client in by the frame once it is mapped.
        PumpUntil([&] {
            XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            return y >= extents[2] + area[1];
        });
        EXPECT_GE(y - extents[2], area[1]);
        EXPECT_LE(y + 150 + extents[3], area[1] + area[3]) << "the frame's bottom edge is inside the work area";
        // What we ask for leaves room for the frame already (openbox moves a window it finds
        // partly off the screen; other window managers do not). The place is the client's.
        XSizeHints size{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display, id, &size, &supplied));
        EXPECT_EQ(size.win_gravity, StaticGravity);
        EXPECT_GE(size.y - extents[2], area[1]);
        EXPECT_LE(size.y + 150 + extents[3], area[1] + area[3]);
        // The frame bounds hold the frame around the client area: what a placement near the
        // screen's edge must fit.
        RECT outer{}, framed{};
        ASSERT_TRUE(GetWindowRect(dialog, &outer));
        ASSERT_TRUE(GetWindowFrameBounds(dialog, &framed));
        EXPECT_EQ(framed.left, outer.left - extents[0]);
        EXPECT_EQ(framed.top, outer.top - extents[2]);
        EXPECT_EQ(framed.right, outer.right + extents[1]);
        EXPECT_EQ(framed.bottom, outer.bottom + extents[3]);
        DestroyWindow(dialog);
        DestroyWindow(owner);
        DispatchPending();
    }
    XCloseDisplay(display);
}

std::vector<POINT> g_moves; // WM_MOVE of the window below, client origins
std::vector<SIZE> g_sizes;  // its WM_SIZE

LRESULT MoveLoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOVE)
        g_moves.push_back({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    if (message == WM_SIZE)
        g_sizes.push_back({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return DefWindowProcW(window, message, wParam, lParam);
}

POINT ClientOnScreen(Display* display, Window id)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return {x, y};
}

// Turns the loop a while for what the window manager still sends.
void Settle()
{
    for (int i = 0; i < 50; ++i) {
        Testing::SyncDisplay();
        DispatchPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

// The user drags a window by the title bar the window manager drew: the layer takes the place
// the display shows (GetWindowRect) and the window hears of it (WM_MOVE); so with a resize the
// window manager makes. The place is the client area's: asked for again, it keeps the window
// where it is (not moved by the frame), and our own moves come back as nothing more.
TEST(X11TopLevelTest, AWindowTheUserMovesByItsTitleBarReportsItsNewPlace)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the X server has no XTEST extension";
    }
    {
        TestHelpers::CFramingWindowManager manager(display);
        if (!manager.Ready()) {
            XCloseDisplay(display);
            GTEST_SKIP() << "openbox could not be started";
        }
        WNDCLASSEXW logging{};
        logging.cbSize = sizeof logging;
        logging.lpfnWndProc = MoveLoggingProc;
        logging.lpszClassName = u"X11MoveLogging";
        RegisterClassExW(&logging);
        HWND window = CreateWindowExW(0, u"X11MoveLogging", u"moved", WS_OVERLAPPEDWINDOW, 100, 120, 160, 100,
                                      nullptr, nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOW);
        const Window id = GetNativeWindowId(window);
        std::vector<long> extents; // left, right, top, bottom
        ASSERT_TRUE(PumpUntil([&] {
            Testing::SyncDisplay();
            extents = WindowProperty(display, id, "_NET_FRAME_EXTENTS");
            return !WindowProperty(display, id, "WM_STATE").empty() && extents.size() == 4;
        }));
        Settle();
        POINT shown = ClientOnScreen(display, id);
        EXPECT_EQ(shown.x, 100);
        EXPECT_EQ(shown.y, 120) << "the client area is where it was asked for, the frame around it";

        g_moves.clear();
        const int grabX = shown.x + 50, grabY = shown.y - int(extents[2]) / 2;
        XTestFakeMotionEvent(display, -1, grabX, grabY, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        for (int step = 1; step <= 8; ++step)
            XTestFakeMotionEvent(display, -1, grabX + 15 * step, grabY + 10 * step, 5);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        RECT rect{};
        ASSERT_TRUE(PumpUntil([&] {
            Testing::SyncDisplay();
            shown = ClientOnScreen(display, id);
            GetWindowRect(window, &rect);
            return shown.x >= 200 && rect.left == shown.x && rect.top == shown.y;
        })) << "moved by its title bar to "
            << shown.x << ", " << shown.y << "; the layer has " << rect.left << ", " << rect.top;
        Settle();
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, 220);
        EXPECT_EQ(rect.top, 200);
        EXPECT_EQ(rect.right - rect.left, 160);
        ASSERT_FALSE(g_moves.empty());
        EXPECT_EQ(g_moves.back().x, 220);
        EXPECT_EQ(g_moves.back().y, 200);

        // Two moves of ours in a row, back to where the user left it.
        g_moves.clear();
        SetWindowPos(window, nullptr, 190, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(window, nullptr, 220, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        Settle();
        shown = ClientOnScreen(display, id);
        EXPECT_EQ(shown.x, 220);
        EXPECT_EQ(shown.y, 200) << "not moved by the frame";
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, 220);
        EXPECT_EQ(rect.top, 200);
        EXPECT_EQ(g_moves.size(), 2u) << "our own moves are not reported again";

        // The window manager resizes it (as a drag of its border does): _NET_MOVERESIZE_WINDOW
        // with width and height, from a pager.
        g_sizes.clear();
        XEvent resize{};
        resize.xclient.type = ClientMessage;
        resize.xclient.window = id;
        resize.xclient.message_type = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False);
        resize.xclient.format = 32;
        resize.xclient.data.l[0] = (1 << 10) | (1 << 11) | (2 << 12);
        resize.xclient.data.l[3] = 200;
        resize.xclient.data.l[4] = 130;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &resize);
        XSync(display, False);
        RECT client{};
        EXPECT_TRUE(PumpUntil([&] {
            Testing::SyncDisplay();
            GetClientRect(window, &client);
            return client.right == 200 && client.bottom == 130;
        })) << client.right
            << " x " << client.bottom;
        ASSERT_FALSE(g_sizes.empty());
        EXPECT_EQ(g_sizes.back().cx, 200);
        EXPECT_EQ(g_sizes.back().cy, 130);
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.left, 220);
        EXPECT_EQ(rect.top, 200);
        DestroyWindow(window);
        DispatchPending();
    }
    XCloseDisplay(display);
}

} // namespace

// A dialog program that takes no owner from its arguments (zenity's file chooser) is made
// transient for our window once its window shows: the window manager keeps it in front. A
// process that shows no window yet is none.
TEST(X11TopLevelTest, AnotherProcesssShownWindowBecomesTransientForOurs)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    ASSERT_STREQ(GetBackendName(), "x11");
    RegisterClasses();
    HWND owner = CreateWindowExW(0, u"X11TopLevel", u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    DispatchPending();
    // The other program's window, as its toolkit makes it: _NET_WM_PID names its process.
    const long otherProcess = 999999;
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, 80, 60, 0, 0, 0);
    XChangeProperty(display, other, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&otherProcess), 1);
    XSync(display, False);
    EXPECT_FALSE(SetProcessWindowOwner(int(otherProcess), owner)) << "not shown yet";
    XMapWindow(display, other);
    XSync(display, False);
    EXPECT_FALSE(SetProcessWindowOwner(int(otherProcess) + 1, owner));
    ASSERT_TRUE(SetProcessWindowOwner(int(otherProcess), owner));
    Window transientFor = 0;
    XSync(display, False);
    ASSERT_TRUE(XGetTransientForHint(display, other, &transientFor));
    EXPECT_EQ(transientFor, Window(GetNativeTopLevelWindowId(owner)));
    XDestroyWindow(display, other);
    DestroyWindow(owner);
    XCloseDisplay(display);
}
