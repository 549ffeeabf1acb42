#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "win32/drag_drop.h"
#include "win32/window.h"
#include "win32/window_driver.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace Orlo::Win32;

namespace {

// A drop target that reads text and files on drop and records the calls it gets.
class CRecordingTarget final : public IDropTarget
{
public:
    HRESULT QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    HRESULT DragEnter(IDataObject* data, DWORD, POINTL point, DWORD* effect) override
    {
        ++enters;
        FORMATETC text{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        offersText = data->QueryGetData(&text) == S_OK;
        lastPoint = point;
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL point, DWORD* effect) override
    {
        lastPoint = point;
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }
    HRESULT DragLeave() override
    {
        ++leaves;
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        text = Read(data, CF_UNICODETEXT);
        files = Read(data, CF_HDROP);
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }

    static std::string Read(IDataObject* data, CLIPFORMAT format)
    {
        FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (data->GetData(&request, &medium) != S_OK)
            return "(none)";
        const auto* bytes = static_cast<const char*>(GlobalLock(medium.hGlobal));
        std::string out(bytes, bytes + GlobalSize(medium.hGlobal));
        GlobalUnlock(medium.hGlobal);
        ReleaseStgMedium(&medium);
        return out;
    }

    ULONG references = 0;
    int enters = 0, leaves = 0;
    bool offersText = false;
    POINTL lastPoint{};
    std::string text, files;
};

std::string Wide(const std::u16string& text)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

// Another program dragging over one of our windows, on its own connection and thread.
class CForeignSource
{
public:
    CForeignSource() : m_display(XOpenDisplay(nullptr))
    {
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
    }
    ~CForeignSource() { XCloseDisplay(m_display); }

    // Enters at (x, y) inside the target (its own coordinates), then drops or leaves.
    void Drag(Window target, int x, int y, bool drop)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, target, DefaultRootWindow(m_display), x, y, &rootX, &rootY, &child);
        XSetSelectionOwner(m_display, Named("XdndSelection"), m_window, CurrentTime);
        Send(target, "XdndEnter", {long(m_window), 5L << 24, long(Named("text/plain;charset=utf-8")),
                                   long(Named("text/uri-list")), 0});
        Send(target, "XdndPosition", {long(m_window), 0, (long(rootX) << 16) | rootY, CurrentTime,
                                      long(Named("XdndActionCopy"))});
        WaitFor([&](const XEvent& e) {
            if (e.type != ClientMessage || e.xclient.message_type != Named("XdndStatus"))
                return false;
            statusAccepted = (e.xclient.data.l[1] & 1) != 0;
            statusAction = ::Atom(e.xclient.data.l[4]);
            return true;
        });
        if (!drop) {
            Send(target, "XdndLeave", {long(m_window), 0, 0, 0, 0});
            return;
        }
        Send(target, "XdndDrop", {long(m_window), 0, CurrentTime, 0, 0});
        WaitFor([&](const XEvent& e) {
            if (e.type == SelectionRequest) {
                Answer(e.xselectionrequest);
                return false;
            }
            if (e.type != ClientMessage || e.xclient.message_type != Named("XdndFinished"))
                return false;
            finishedAccepted = (e.xclient.data.l[1] & 1) != 0;
            finishedAction = ::Atom(e.xclient.data.l[2]);
            return true;
        });
    }

    ::Atom Named(const char* name) { return XInternAtom(m_display, name, False); }

    bool statusAccepted = false, finishedAccepted = false;
    ::Atom statusAction = 0, finishedAction = 0;
    std::atomic<bool> done{false};

private:
    void Send(Window target, const char* type, std::vector<long> values)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = Named(type);
        event.xclient.format = 32;
        for (size_t i = 0; i < 5; ++i)
            event.xclient.data.l[i] = values[i];
        XSendEvent(m_display, target, False, NoEventMask, &event);
        XFlush(m_display);
    }

    void WaitFor(const std::function<bool(const XEvent&)>& match)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            while (XPending(m_display)) {
                XEvent event;
                XNextEvent(m_display, &event);
                if (match(event))
                    return;
            }
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, 20);
        }
    }

    void Answer(const XSelectionRequestEvent& request)
    {
        const std::string text = "Wah from elsewhere";
        const std::string uris = "# dragged\r\nfile:///tmp/a%20take.wav\r\nhttp://example.org/x\r\nfile:///tmp/b.wav\r\n";
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = request.property;
        const std::string* data = request.target == Named("text/uri-list") ? &uris : &text;
        XChangeProperty(m_display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data->data()), int(data->size()));
        XSendEvent(m_display, request.requestor, False, NoEventMask, &reply);
        XFlush(m_display);
    }

    Display* m_display;
    Window m_window;
};

void RunUntil(const std::function<bool()>& done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < limit) {
        std::vector<pollfd> fds;
        for (int fd : GetEventDescriptors())
            fds.push_back({fd, POLLIN, 0});
        poll(fds.data(), fds.size(), 20);
        DispatchPending();
    }
}

LRESULT PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(XdndTest, AnotherProgramDropsTextAndFilesOnARegisteredWindow)
{
    Display* probe = XOpenDisplay(nullptr);
    if (!probe)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    XCloseDisplay(probe);
    ASSERT_STREQ(GetBackendName(), "x11");

    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = PlainProc;
    description.lpszClassName = u"XdndTestWindow";
    RegisterClassExW(&description);
    HWND window = CreateWindowExW(0, u"XdndTestWindow", u"drop here", WS_POPUP | WS_VISIBLE, 40, 30, 200, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, u"XdndTestWindow", nullptr, WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, window,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(child);
    const Window native = GetNativeWindowId(window);
    ASSERT_NE(native, 0u);
    OleInitialize(nullptr);
    CRecordingTarget target;
    ASSERT_EQ(RegisterDragDrop(child, &target), S_OK);
    DispatchPending(); // the window appears
    Testing::SyncDisplay();

    // Dropped on the child: read through the drag selection.
    CForeignSource source;
    std::thread dropping([&] {
        source.Drag(native, 150, 50, true);
        source.done = true;
    });
    RunUntil([&] { return source.done.load(); });
    dropping.join();
    EXPECT_EQ(target.enters, 1);
    EXPECT_TRUE(target.offersText);
    EXPECT_EQ(target.lastPoint.x, 40 + 150);
    EXPECT_EQ(target.lastPoint.y, 30 + 50);
    EXPECT_TRUE(source.statusAccepted);
    EXPECT_EQ(source.statusAction, source.Named("XdndActionCopy"));
    EXPECT_TRUE(source.finishedAccepted);
    EXPECT_EQ(source.finishedAction, source.Named("XdndActionCopy"));
    EXPECT_EQ(target.text, Wide(u"Wah from elsewhere"));
    // A DROPFILES block of the local files: header, two wide paths, the closing zero.
    std::string expected(20, '\0');
    expected[0] = 20;
    expected[16] = 1;
    expected += Wide(u"/tmp/a take.wav") + Wide(u"/tmp/b.wav") + std::string(2, '\0');
    EXPECT_EQ(target.files, expected);

    // Over the parent, which has no target: refused; then a drag that leaves again.
    CForeignSource outside;
    std::thread refused([&] {
        outside.Drag(native, 20, 50, true);
        outside.done = true;
    });
    RunUntil([&] { return outside.done.load(); });
    refused.join();
    EXPECT_FALSE(outside.statusAccepted);
    EXPECT_FALSE(outside.finishedAccepted);

    CForeignSource leaving;
    std::thread left([&] {
        leaving.Drag(native, 160, 20, false);
        leaving.done = true;
    });
    RunUntil([&] { return leaving.done.load() && target.leaves == 1; });
    left.join();
    EXPECT_EQ(target.enters, 2);
    EXPECT_EQ(target.leaves, 1);

    EXPECT_EQ(RevokeDragDrop(child), S_OK);
    EXPECT_EQ(target.references, 0u);
    OleUninitialize();
    DestroyWindow(window);
}

} // namespace
