/*
 * Tests windows of the layer that live inside X windows of a host. The test plays the host on an X
 * connection of its own, opened once and shared by the tests. RunHostLoopUntil is the host's loop:
 * it polls the layer's descriptors and lets it dispatch until a condition holds. Requests on two
 * connections are not ordered against each other, so one side is synchronised before the other
 * looks at its work. Results are checked through the layer's calls and by reading windows,
 * properties and pixels back from the X server.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <tuple>
#include <vector>

#include "win32/window.h"
#include "win32/window_driver.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace Orlo::Win32;

namespace {

// Running totals raised by EmbeddedProc and never reset.
int g_paints = 0;
int g_ticks = 0;

LRESULT EmbeddedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        ++g_paints;
        PAINTSTRUCT ps;
        // BeginPaint marks the area as painted; without it WM_PAINT would keep coming.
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

// Several tests call this. The result is ignored, since a repeat finds the name already in use
// with the same procedure.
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
    // A failed open is kept as well: the null pointer makes each test skip without another try.
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

// A host's top-level window at the screen's corner, mapped.
Window MapHostWindow(Display* display, unsigned width, unsigned height)
{
    Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display, host);
    // The layer refers to this window over its own connection, so the server must have created it
    // before the id is passed on.
    XSync(display, False);
    return host;
}

// A host's run loop: wait on the layer's descriptors and next deadline, then let it dispatch.
void RunHostLoopUntil(const std::function<bool()>& done)
{
    // Returns after 10 seconds even if done never held, without saying so; callers check the
    // condition again afterwards.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        std::vector<pollfd> fds;
        for (int fd : GetEventDescriptors())
            fds.push_back({fd, POLLIN, 0});
        const int64_t deadline = GetNextDeadline();
        // A negative deadline means that none is set. The cap has done asked again regularly: -1
        // waits 100 ms, 20 waits 20 and 5000 waits 100.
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
    // The layer's requests must have reached the server before the host's connection asks for the
    // tree.
    Testing::SyncDisplay();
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

    Testing::SyncDisplay();
    XImage* image = XGetImage(display, native, 5, 5, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // RGB(255, 0, 0) keeps red in the lowest byte, the X pixel in the third; the mask drops what
    // lies above the 24 colour bits.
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
    // 40 + 10 across and 30 + 20 down; the borders are 0 wide and add nothing.
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 50);

    XMoveWindow(display, host, 140, 30);
    XFlush(display);
    // The host moves 100 to the right, so the editor goes from 50 to 150. The layer was given only
    // the view, which has not moved within the host, so it must follow the view's ancestor too.
    RunHostLoopUntil([&] {
        GetWindowRect(editor, &r);
        return r.left == 150;
    });
    EXPECT_EQ(r.left, 150);

    // X destroys the view and the editor's native window along with the host. The layer must drop
    // both handles by itself, so no DestroyWindow follows.
    XDestroyWindow(display, host);
    XFlush(display);
    RunHostLoopUntil([&] { return !IsWindow(editor); });
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_FALSE(IsWindow(viewWrapper));
    XSync(display, False);
}

// An editor larger than the screen holds the image of the part the screen shows: that part is
// shown where it lies in the editor's native window.
TEST(X11EmbedTest, AnEditorLargerThanTheScreenShowsItsPartOnTheScreen)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    Window host = MapHostWindow(display, 200, 200);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != WM_PAINT)
            return DefWindowProcW(window, message, wParam, lParam);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        // Blue goes first and the mark on top; the other order would cover the mark.
        FillRect(dc, &ps.rcPaint, blue);
        DeleteObject(blue);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        const RECT mark{155, 125, 165, 135};
        FillRect(dc, &mark, red);
        DeleteObject(red);
        EndPaint(window, &ps);
        return 0;
    };
    windowClass.lpszClassName = u"HugeEmbeddedEditor";
    RegisterClassExW(&windowClass);
    // With 300 to spare the editor still passes the screen on both sides after the move: from -150
    // to the screen's width + 150, and from -120 to its height + 180.
    const int width = GetSystemMetrics(SM_CXSCREEN) + 300, height = GetSystemMetrics(SM_CYSCREEN) + 300;
    HWND editor = CreateEmbeddedWindow(uint32_t(host), u"HugeEmbeddedEditor", WS_VISIBLE, width, height, nullptr);
    ASSERT_TRUE(IsWindow(editor));
    SetWindowPos(editor, nullptr, -150, -120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The editor's point 160, 130 lies at 10, 10 on the screen, inside the red mark; column 149
    // lies at -1, just off it.
    RunHostLoopUntil([&] { return Testing::GetBackingPixel(editor, 160, 130) == 0xFFFF0000u; });
    EXPECT_EQ(Testing::GetBackingPixel(editor, 149, 130), 0u); // off the screen: not held

    Testing::SyncDisplay();
    // Point 190, 170 lies at 40, 50 on the screen, outside the mark, so it is blue.
    for (const auto& [x, y, colour] : {std::tuple{160, 130, 0xFF0000ul}, std::tuple{190, 170, 0x0000FFul}}) {
        XImage* image = XGetImage(display, GetNativeWindowId(editor), x, y, 1, 1, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, colour) << x << ", " << y;
        XDestroyImage(image);
    }

    DestroyWindow(editor);
    XDestroyWindow(display, host);
    XSync(display, False);
}

} // namespace

namespace {

// What an XEmbed host sends its embedded client.
void SendXEmbed(Display* display, Window client, long message, long detail, long data1 = 0)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = XInternAtom(display, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[2] = detail;
    event.xclient.data.l[3] = data1;
    // With no event mask the server delivers to the client that created the window, here the
    // layer.
    XSendEvent(display, client, False, NoEventMask, &event);
    XFlush(display);
}

TEST(X11EmbedTest, AnXEmbedHostMovesTheFocusInAndOutAndIsAskedForIt)
{
    constexpr long kEmbeddedNotify = 0, kRequestFocus = 3, kFocusIn = 4, kFocusOut = 5;
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    Window host = MapHostWindow(display, 200, 200);
    RegisterEditorClass();
    HWND editor = CreateEmbeddedWindow(uint32_t(host), u"EmbeddedEditor", WS_VISIBLE, 100, 100, nullptr);
    ASSERT_TRUE(IsWindow(editor));
    HWND first = CreateWindowExW(0, u"EmbeddedEditor", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, editor, nullptr,
                                 nullptr, nullptr);
    HWND second = CreateWindowExW(0, u"EmbeddedEditor", u"", WS_CHILD | WS_VISIBLE, 50, 0, 50, 50, editor, nullptr,
                                  nullptr, nullptr);
    const Window client = GetNativeWindowId(editor);

    // The client says it follows XEmbed and wants to be shown.
    Testing::SyncDisplay();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
    // The property's type is the same atom as its name. Its two values are the protocol version
    // and the flags, where bit 0 asks to be mapped.
    ASSERT_EQ(XGetWindowProperty(display, client, info, 0, 2, False, info, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(reinterpret_cast<long*>(data)[0], 0);
    EXPECT_EQ(reinterpret_cast<long*>(data)[1], 1); // mapped
    XFree(data);

    SendXEmbed(display, client, kEmbeddedNotify, 0, long(host));
    SendXEmbed(display, client, kFocusIn, 0);
    // No child has had the focus yet, so it goes to the editor itself.
    RunHostLoopUntil([&] { return GetFocus() == editor; });
    EXPECT_EQ(GetFocus(), editor);
    // With the focus on a child, the next steps show that it is dropped when the host takes it
    // away and returns to that child, not to the editor.
    SetFocus(second);
    SendXEmbed(display, client, kFocusOut, 0);
    RunHostLoopUntil([&] { return GetFocus() == nullptr; });
    EXPECT_EQ(GetFocus(), nullptr);
    SendXEmbed(display, client, kFocusIn, 0);
    RunHostLoopUntil([&] { return GetFocus() == second; });
    EXPECT_EQ(GetFocus(), second); // back where it was

    // Focus moved by the program is asked of the host, which keeps the display's focus.
    XEvent event;
    // Messages left from the steps above must not count as the request that the next SetFocus
    // should cause.
    while (XCheckTypedWindowEvent(display, host, ClientMessage, &event)) {
    }
    SendXEmbed(display, client, kFocusOut, 0);
    RunHostLoopUntil([&] { return GetFocus() == nullptr; });
    SetFocus(first);
    bool asked = false;
    RunHostLoopUntil([&] {
        // Word 1 holds the message number, as in SendXEmbed. The result is accumulated because
        // other messages may follow the request in the queue.
        while (XCheckTypedWindowEvent(display, host, ClientMessage, &event))
            asked = asked || event.xclient.data.l[1] == kRequestFocus;
        return asked;
    });
    EXPECT_TRUE(asked);
    EXPECT_EQ(GetFocus(), first);

    DestroyWindow(editor);
    XDestroyWindow(display, host);
    XSync(display, False);
}

} // namespace
