/*
 * Tests the window layer's X11 drop handling from end to end. A foreign source drags on a second
 * thread while the main thread dispatches window events, and a recording target keeps what the
 * layer passes on; the expectations then compare both sides after the thread is joined. One test
 * covers a drop, a refusal and a leave; the other ends a child process with a drop target still
 * registered.
 */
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
#include "tests/win32/xdnd_foreign_source.h"

using namespace Orlo::Win32;
using Orlo::Win32::TestHelpers::CForeignSource;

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
    // The count starts at 0 and Release deletes nothing, as the target lives on the stack. Back at
    // 0 means the layer has given up all its references.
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
    // Both formats are read during the call, while the data object is at hand. The point is not
    // recorded, so lastPoint keeps the value of the last enter or over.
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override
    {
        text = Read(data, CF_UNICODETEXT);
        files = Read(data, CF_HDROP);
        *effect &= DROPEFFECT_COPY;
        return S_OK;
    }

    // Returns the whole block byte for byte, closing zeros included; "(none)" tells a refused
    // format from an empty one. The bytes are copied out before the medium that owns them is
    // released.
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

// The bytes of the text with its 16-bit closing zero: 18 characters give (18 + 1) * 2 = 38 bytes.
std::string Wide(const std::u16string& text)
{
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

// Keeps the window layer dispatching until done() holds or ten seconds pass. A timeout is not
// reported; the expectations after it have to catch it. The 20 ms poll lets done() be checked
// again even when no event arrives.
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
    // The source sends raw X messages to a native window id, which makes sense on this backend
    // alone.
    ASSERT_STREQ(GetBackendName(), "x11");

    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = PlainProc;
    description.lpszClassName = u"XdndTestWindow";
    RegisterClassExW(&description);
    HWND window = CreateWindowExW(0, u"XdndTestWindow", u"drop here", WS_POPUP | WS_VISIBLE, 40, 30, 200, 100,
                                  nullptr, nullptr, nullptr, nullptr);
    // The child covers the right half, x from 100 to 199 in the parent, so a drag's x decides
    // whether it meets the registered target.
    HWND child = CreateWindowExW(0, u"XdndTestWindow", nullptr, WS_CHILD | WS_VISIBLE, 100, 0, 100, 100,
                                 window, nullptr, nullptr, nullptr);
    ASSERT_TRUE(child);
    // Messages go to the top-level window's X id although the target is registered on the child;
    // the layer has to find the child from the point.
    const Window native = GetNativeWindowId(window);
    ASSERT_NE(native, 0u);
    OleInitialize(nullptr);
    CRecordingTarget target;
    ASSERT_EQ(RegisterDragDrop(child, &target), S_OK);
    DispatchPending(); // the window appears
    Testing::SyncDisplay();

    // Dropped on the child: read through the drag selection.
    CForeignSource source;
    // Drag waits for replies that the main thread's dispatching produces, so running it on that
    // thread would only time out.
    std::thread dropping([&] {
        source.Drag(native, 150, 50, true);
        source.done = true;
    });
    RunUntil([&] { return source.done.load(); });
    dropping.join();
    EXPECT_EQ(target.enters, 1);
    EXPECT_TRUE(target.offersText);
    // The target gets screen coordinates: the window's origin at 40, 30 plus the point inside it,
    // so 190, 80.
    EXPECT_EQ(target.lastPoint.x, 40 + 150);
    EXPECT_EQ(target.lastPoint.y, 30 + 50);
    EXPECT_TRUE(source.statusAccepted);
    EXPECT_EQ(source.statusAction, source.Named("XdndActionCopy"));
    EXPECT_TRUE(source.finishedAccepted);
    EXPECT_EQ(source.finishedAction, source.Named("XdndActionCopy"));
    EXPECT_EQ(target.text, Wide(u"Wah from elsewhere"));
    // A DROPFILES block of the local files: header, two wide paths, the closing zero.
    std::string expected(20, '\0');
    // Byte 0 is the low byte of the offset to the paths, right after the 20-byte header; byte 16
    // is the flag for wide characters.
    expected[0] = 20;
    expected[16] = 1;
    // The comment line and the http address are left out and %20 becomes a space. With their zeros
    // the paths take 32 and 22 bytes, so the block is 20 + 32 + 22 + 2 = 76 bytes.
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
    // Drag returns as soon as XdndLeave is sent, so done alone could end the loop before the leave
    // is dispatched.
    RunUntil([&] { return leaving.done.load() && target.leaves == 1; });
    left.join();
    // One enter from the drop and one from this drag: the refused drag over the parent never
    // reached the target.
    EXPECT_EQ(target.enters, 2);
    EXPECT_EQ(target.leaves, 1);

    EXPECT_EQ(RevokeDragDrop(child), S_OK);
    // Revoking must drop the layer's last reference, since the target goes out of scope with the
    // test.
    EXPECT_EQ(target.references, 0u);
    OleUninitialize();
    DestroyWindow(window);
}

} // namespace

// A window of ours still there when the process ends (a host that unloads the module after a
// skin's failed load left one): the layer cannot close before, so the backend goes with the
// statics, after the drag-and-drop state made later than it, and closes that state cleanly.
// (The freed atoms were freed again in an optimised build.)
TEST(XdndTest, ABackendLeftToTheProcessExitClosesDragAndDropCleanly)
{
    Display* probe = XOpenDisplay(nullptr);
    if (!probe)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    XCloseDisplay(probe);
    // This style runs the test binary anew for the child, so it does not inherit the X connection
    // or state of earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit runs the destructors of statics but not of locals, so the target is still
    // registered when the backend goes. Code 0 needs a window, a refused CloseWindowLayer and the
    // x11 backend; a crash during exit ends the child by a signal and fails the expectation.
    EXPECT_EXIT(
        {
            WNDCLASSEXW description{};
            description.cbSize = sizeof description;
            description.lpfnWndProc = PlainProc;
            description.lpszClassName = u"XdndExitWindow";
            RegisterClassExW(&description);
            HWND window = CreateWindowExW(0, u"XdndExitWindow", u"left", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                          nullptr, nullptr, nullptr, nullptr);
            OleInitialize(nullptr);
            CRecordingTarget target;
            RegisterDragDrop(window, &target);
            DispatchPending();
            const bool closed = CloseWindowLayer();
            std::exit(window && !closed && std::strcmp(GetBackendName(), "x11") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
