#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "win32/window.h"
#include "win32/window_driver.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace Orlo::Win32;

namespace {

int g_paints = 0;
int g_ticks = 0;

LRESULT EmbeddedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        ++g_paints;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT all{0, 0, 100, 100};
        FillRect(dc, &all, red);
        DeleteObject(red);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_TIMER) {
        ++g_ticks;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterEditorClass()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = EmbeddedProc;
    windowClass.lpszClassName = u"EmbeddedEditor";
    RegisterClassExW(&windowClass);
}

// One connection for every test, never closed: the server gives a new connection the window ids
// of a closed one, and a host window id reused before the layer read the old window's
// destruction would be taken for the old window.
Display* HostDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// A host's run loop: wait on the layer's descriptors and next deadline, then let it dispatch.
void RunHostLoopUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        std::vector<pollfd> fds;
        for (int fd : GetEventDescriptors())
            fds.push_back({fd, POLLIN, 0});
        const int64_t deadline = GetNextDeadline();
        poll(fds.data(), fds.size(), deadline < 0 ? 100 : int(std::min<int64_t>(deadline, 100)));
        DispatchPending();
    }
}

TEST(X11EmbedTest, WindowLivesInsideAForeignXWindowAndIsDrivenByAnOutsideLoop)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    ASSERT_STREQ(GetBackendName(), "x11");
    const int screen = DefaultScreen(display);
    Window host = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 200, 200, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);

    RegisterEditorClass();
    HWND editor = CreateEmbeddedWindow(uint32_t(host), u"EmbeddedEditor", WS_VISIBLE, 100, 100, nullptr);
    ASSERT_TRUE(IsWindow(editor));
    const Window native = GetNativeWindowId(editor);
    ASSERT_NE(native, 0u);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, native, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    EXPECT_EQ(parent, host);

    SetTimer(editor, 1, 20, nullptr);
    RunHostLoopUntil([] { return g_paints > 0 && g_ticks > 0; });
    EXPECT_GT(g_paints, 0);
    EXPECT_GT(g_ticks, 0);

    XSync(display, False);
    XImage* image = XGetImage(display, native, 5, 5, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0xFF0000u);
    XDestroyImage(image);

    DestroyWindow(editor);
    XDestroyWindow(display, host);
    XSync(display, False);
}

} // namespace

namespace {

TEST(X11EmbedTest, TheHostsWindowIsFollowedAsItMovesAndGoes)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    const int screen = DefaultScreen(display);
    Window host = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 30, 300, 200, 0, 0, 0);
    Window view = XCreateSimpleWindow(display, host, 10, 20, 200, 150, 0, 0, 0);
    XMapWindow(display, view);
    XMapWindow(display, host);
    XSync(display, False);

    RegisterEditorClass();
    HWND editor = CreateEmbeddedWindow(uint32_t(view), u"EmbeddedEditor", WS_VISIBLE, 100, 100, nullptr);
    ASSERT_TRUE(IsWindow(editor));
    HWND viewWrapper = GetParent(editor);
    EXPECT_EQ(GetParent(viewWrapper), WrapForeignWindow(uint32_t(host)));
    RECT r{};
    GetWindowRect(editor, &r);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 50);

    XMoveWindow(display, host, 140, 30);
    XFlush(display);
    RunHostLoopUntil([&] {
        GetWindowRect(editor, &r);
        return r.left == 150;
    });
    EXPECT_EQ(r.left, 150);

    XDestroyWindow(display, host);
    XFlush(display);
    RunHostLoopUntil([&] { return !IsWindow(editor); });
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_FALSE(IsWindow(viewWrapper));
    XSync(display, False);
}

} // namespace
