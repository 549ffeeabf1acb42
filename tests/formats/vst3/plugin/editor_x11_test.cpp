// The editor view of a wah instance inside a real X window, driven as a Linux host drives it:
// its frame and run loop, the host's calls in their usual order, three times over.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "appengine/model/skin_model.h"
#include "audio/plugin/global_settings.h"
#include "audio/plugin/gui/plugin_menu.h"
#include "audio/plugin/gui/plugin_skin_gui.h"
#include "core/work_clock.h"
#include "datamodel/actions.h"
#include "formats/vst3/host/plugin_instance.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/plugin/editor_view.h"
#include "gui/file_dialogs.h"
#include "gui/menus.h"
#include "system/special_folders.h"
#include "tests/audio/plugin/gui/menu_lines.h"
#include "tests/formats/vst3/plugin/wah_instance.h"
#include "tests/system/temp_folder.h"
#include "win32/golden_pictures.h"
#include "win32/window_driver.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/win32/x11_window_manager.h"

namespace OrloExt::VST3Plugin::Testing {
namespace {

using namespace Orlo;
using namespace Orlo::VST3;
using Orlo::Audio::VST3Host::CHostPlugFrame;
using Orlo::Audio::VST3Host::CHostRunLoop;

constexpr const char* kSizedSkin = R"(<SKIN id="sized" width="300" height="200"></SKIN>)";

// One connection for the whole program: a new connection may be given the window ids of a
// closed one before the layer has read the old window's end.
Display* HostDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

unsigned ChildCount(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    if (children)
        XFree(children);
    return count;
}

// Rounds enough for eight sanitizer programs sharing the X server and the cores; only a failing
// case waits them all.
template <class F> bool RunUntil(CHostRunLoop& loop, F done)
{
    for (int i = 0; i < 3000 && !done(); ++i)
        loop.RunOnce(10);
    return done();
}

TEST(EditorInX11, ThreeRoundsInAHostWindowLeaveNoChildRegistrationOrHandle)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    ASSERT_STREQ(Win32::GetBackendName(), "x11");
    CTempFolder folder;
    folder.MakeFile("sized.xml", kSizedSkin);
    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);

    CWahInstance wah;
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    gui.SetPresetSkinFile((folder / "sized.xml").c_str());
    auto runLoop = MakeObject<CHostRunLoop>();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto frame = MakeObject<CHostPlugFrame>(runLoop.Get());
        auto view = TPtr<IPlugView>::Adopt(wah.Controller().createView(kEditorViewName));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_EQ(size.right, 300);
        EXPECT_EQ(size.bottom, 200);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(host)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        auto* skinWindow = static_cast<Win32::HWND>(gui.GetNativeWindow());
        ASSERT_NE(skinWindow, nullptr);
        // Our root is a native child of the host's window.
        Win32::Testing::SyncDisplay();
        EXPECT_EQ(ChildCount(display, host), 1u);
        // The display's descriptor and the layer's queue are watched, and the timer runs.
        EXPECT_GE(runLoop->GetEventHandlerCount(), 2u);
        EXPECT_EQ(runLoop->GetTimerCount(), 1u);

        if (round == 1) {
            auto scale = TPtr<IPlugViewContentScaleSupport>::Query(view.Get());
            ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
            ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] { return !frame->GetResizeRequests().empty(); }));
            EXPECT_EQ(frame->GetResizeRequests().size(), 1u);
            EXPECT_EQ(frame->GetResizeRequests()[0].right, 450);
            EXPECT_EQ(frame->GetResizeRequests()[0].bottom, 300);
        } else {
            for (int i = 0; i < 5; ++i)
                runLoop->RunOnce(10);
            EXPECT_TRUE(frame->GetResizeRequests().empty());
        }

        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(view->setFrame(nullptr), kResultOk);
        view.Reset();
        EXPECT_FALSE(Win32::IsWindow(skinWindow));
        EXPECT_EQ(runLoop->GetEventHandlerCount(), 0u);
        EXPECT_EQ(runLoop->GetTimerCount(), 0u);
        Win32::Testing::SyncDisplay();
        EXPECT_EQ(ChildCount(display, host), 0u);
        // Back to the layer's own scale for the next round.
        gui.SetScaleFactor(1.0);
    }
    XDestroyWindow(display, host);
    XSync(display, False);
}

// The geometry of the only child of window (the plug-in's root); false without exactly one.
bool ChildSize(Display* display, Window window, unsigned& width, unsigned& height)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    const Window child = count == 1 ? children[0] : 0;
    if (children)
        XFree(children);
    if (!child)
        return false;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    return XGetGeometry(display, child, &root, &x, &y, &width, &height, &border, &depth) != 0;
}

// How many different colours the host window shows in its top-left width x height.
size_t ColoursShown(Display* display, Window window, unsigned width, unsigned height)
{
    XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    std::set<unsigned long> colours;
    for (unsigned y = 0; y < height; y += 2)
        for (unsigned x = 0; x < width; x += 2)
            colours.insert(XGetPixel(image, int(x), int(y)));
    XDestroyImage(image);
    return colours.size();
}

// The only child of window (the plug-in's root); 0 without exactly one.
Window OnlyChild(Display* display, Window window)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, window, &root, &parent, &children, &count);
    const Window child = count == 1 ? children[0] : 0;
    if (children)
        XFree(children);
    return child;
}

// What the display shows of a window, as rows of 0x00RRGGBB; empty when it cannot be read.
std::vector<uint32_t> PixelsShown(Display* display, Window window, int width, int height)
{
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(uint32_t(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return pixels;
}

// GTK hosts map their plug-in window only after attached returns, and map it again after a
// minimise: each time the editor shows its picture, never the black of an unpainted buffer.
TEST(EditorInX11, AHostThatMapsItsWindowAfterAttachedSeesThePaintedEditor)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    CWahInstance wah;
    wah.Prepare();
    // The state of the factory skin's golden picture: peaks at both ends and the pedal part-way.
    for (const auto& [title, value] : {std::pair{"Lo Peak", 24.0}, {"Hi Peak", 18.0}, {"Position", 40.0}})
        wah.Plug()
            .GetController()
            .GetInputAdapters()
            .GetAdapter(int(wah.FindParameter(title)))
            ->SetValue(value);
    wah.Process(512);
    wah.Plug().OnThreadUpdate();
    wah.Plug().PumpMainThread();
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    gui.SetPresetSkinFile((std::string(ORLO_SOURCE_DIR) + "/products/wah/skin/Skins/default.xml").c_str());
    gui.SetScaleFactor(1.0);
    const std::string golden = std::string(ORLO_SOURCE_DIR) + "/tests/data/products/wah/editor_zoom100.png";

    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 700, 0, 0, 0);
    XSync(display, False);
    auto runLoop = MakeObject<CHostRunLoop>();
    auto frame = MakeObject<CHostPlugFrame>(runLoop.Get());
    auto view = TPtr<IPlugView>::Adopt(wah.Controller().createView(kEditorViewName));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(host)), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    for (int i = 0; i < 20; ++i) // the host is busy elsewhere for a while
        runLoop->RunOnce(10);

    for (const char* step : {"mapped late", "mapped again"}) {
        SCOPED_TRACE(step);
        XMapWindow(display, host);
        XSync(display, False);
        int differing = -2;
        RunUntil(*runLoop.Get(), [&] {
            Win32::Testing::SyncDisplay();
            XSync(display, False);
            const Window editor = OnlyChild(display, host);
            differing = editor ? Win32::Testing::FindRowDifferingFromGolden(
                                     PixelsShown(display, editor, size.right, size.bottom), size.right,
                                     size.bottom, golden, 2)
                               : -2;
            return differing == -1;
        });
        EXPECT_EQ(differing, -1);
        // Minimised: the host unmaps its window; the editor keeps drawing meanwhile.
        XUnmapWindow(display, host);
        XSync(display, False);
        for (int i = 0; i < 5; ++i)
            runLoop->RunOnce(10);
    }

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    view.Reset();
    XDestroyWindow(display, host);
    XSync(display, False);
}


// The factory skin's editor at 100 % in a host window at the screen's corner, painted, driven
// with real input through the server (XTEST).
class FactoryEditorInX11 : public ::testing::Test
{
protected:
    // The host's scale becomes the process's: put back for the next test.
    Win32::Testing::CProcessScaleScope scaleScope;
    // Knob centres in the factory skin at 100 %.
    static constexpr int kAttack[2] = {712, 233};
    static constexpr int kOutGain[2] = {750, 117};

    void SetUp() override
    {
        display = HostDisplay();
        if (!display)
            GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTEST extension";
        auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
        gui.SetPresetSkinFile((std::string(ORLO_SOURCE_DIR) + "/products/wah/skin/Skins/default.xml").c_str());
        gui.SetScaleFactor(1.0);
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 700, 0, 0, 0);
        // The editor lives in a child of the host's top-level window, as in GTK hosts.
        embedder = XCreateSimpleWindow(display, host, 0, 0, 1000, 700, 0, 0, 0);
        XMapWindow(display, embedder);
        XMapWindow(display, host);
        XSync(display, False);
        view = TPtr<IPlugView>::Adopt(wah.Controller().createView(kEditorViewName));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(embedder)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
            XSync(display, False);
            return ColoursShown(display, embedder, unsigned(size.right), unsigned(size.bottom)) > 50;
        }));
        client = OnlyChild(display, embedder);
        ASSERT_NE(client, 0u);
    }

    void TearDown() override
    {
        if (opening)
            Win32::Unwatch(opening);
        if (view) {
            EXPECT_EQ(view->removed(), kResultOk);
            view->setFrame(nullptr);
            view.Reset();
        }
        if (host) {
            XDestroyWindow(display, host);
            XSync(display, False);
        }
    }

    void MoveTo(const int (&point)[2])
    {
        XTestFakeMotionEvent(display, -1, point[0], point[1], 0);
        XSync(display, False);
    }
    void Click(const int (&point)[2])
    {
        MoveTo(point);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }
    // The left button pressed on Attack, the pointer moved up 40 px in steps of 4, released.
    void DragAttackUp()
    {
        MoveTo(kAttack);
        XTestFakeButtonEvent(display, 1, True, 0);
        XSync(display, False);
        Settle();
        for (int y = kAttack[1] - 4; y >= kAttack[1] - 40; y -= 4) {
            MoveTo({kAttack[0], y});
            runLoop->RunOnce(10);
        }
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }
    void WheelUp()
    {
        XTestFakeButtonEvent(display, 4, True, 0);
        XTestFakeButtonEvent(display, 4, False, 0);
        XSync(display, False);
    }
    // Runs the host's loop for a while and hands the edits made meanwhile to the host (from its
    // loop, which drives the plug-in's main-thread calls while the editor shows).
    void Settle()
    {
        for (int i = 0; i < 10; ++i)
            runLoop->RunOnce(10);
        wah.Plug().OnThreadUpdate();
        wah.Plug().PumpMainThread();
        for (int i = 0; i < 5; ++i)
            runLoop->RunOnce(10);
    }
    // The parameters the host was told of a new value since the last Clear.
    std::set<ParamID> Edited()
    {
        std::set<ParamID> edited;
        for (const auto& call : wah.Handler().GetCalls())
            if (call.kind == CRecordingComponentHandler::CallKind::PerformEdit)
                edited.insert(call.id);
        return edited;
    }

    Display* display = nullptr;
    CWahInstance wah;
    TPtr<CHostRunLoop> runLoop = MakeObject<CHostRunLoop>();
    TPtr<CHostPlugFrame> frame = MakeObject<CHostPlugFrame>(runLoop.Get());
    TPtr<IPlugView> view;
    // Opens a dialog from our own loop, as its menu item does, and waits until it shows.
    bool OpenDialog(const char* action)
    {
        auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
        DataModel::Objects::IAction* item = gui.FindAction(action);
        if (!item)
            return false;
        opening = Win32::WatchTimer(10, [this, item] {
            Win32::Unwatch(opening);
            opening = 0;
            item->Execute();
        });
        // Building a dialog takes seconds in a sanitized build on a busy machine.
        bool shown = false;
        for (int i = 0; i < 5 && !shown; ++i)
            shown = RunUntil(*runLoop.Get(), [&] { return Win32::IsModalLoopSuspended() && ShownDialog() != 0; });
        if (!shown)
            return false;
        // The keyboard focus on it, as a window manager gives a new dialog.
        XSetInputFocus(display, ShownDialog(), RevertToParent, CurrentTime);
        for (int i = 0; i < 10; ++i)
            runLoop->RunOnce(10);
        return true;
    }
    Win32::WatchId opening = 0;
    // The mapped top-level window that names a window it is transient for: our open dialog
    // (inside a window manager's frame when one runs).
    Window ShownDialog(Window* transientFor = nullptr)
    {
        XSync(display, False);
        return FindTransient(DefaultRootWindow(display), transientFor, 3);
    }
    Window FindTransient(Window under, Window* transientFor, int depth)
    {
        Window root = 0, parent = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        XQueryTree(display, under, &root, &parent, &children, &count);
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            Window owner = 0;
            if (!XGetWindowAttributes(display, children[i], &attributes) ||
                attributes.map_state != IsViewable || attributes.override_redirect)
                continue;
            if (XGetTransientForHint(display, children[i], &owner)) {
                found = children[i];
                if (transientFor)
                    *transientFor = owner;
            } else if (depth > 1 && children[i] != host) {
                found = FindTransient(children[i], transientFor, depth - 1);
            }
        }
        if (children)
            XFree(children);
        return found;
    }
    void PressKey(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, 0);
        XSync(display, False);
    }
    bool WaitClosed()
    {
        return RunUntil(*runLoop.Get(), [&] { return !Win32::IsModalLoopSuspended() && ShownDialog() == 0; });
    }

    Window host = 0;
    Window embedder = 0; // the host's window the editor is embedded in
    Window client = 0;   // the editor's own X window
};

// Each dialog of the editor: transient for the host's top-level window (not the window it is
// embedded in), inside the screen when the editor sits at its bottom, closed by Escape.
TEST_F(FactoryEditorInX11, DialogsStandOverTheHostsWindowInsideTheScreenAndCloseWithEscape)
{
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    for (const char* action : {"Global Settings...", "Preset Settings..."}) {
        SCOPED_TRACE(action);
        XMoveWindow(display, host, 0, screenHeight - 120);
        XSync(display, False);
        for (int i = 0; i < 5; ++i)
            runLoop->RunOnce(10);
        ASSERT_TRUE(OpenDialog(action));
        Window owner = 0;
        const Window dialog = ShownDialog(&owner);
        EXPECT_EQ(owner, host);
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display, dialog, &attributes));
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, dialog, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        EXPECT_GE(x, 0);
        EXPECT_GE(y, 0);
        EXPECT_LE(x + attributes.width, screenWidth);
        EXPECT_LE(y + attributes.height, screenHeight);
        PressKey(XK_Escape, true);
        PressKey(XK_Escape, false);
        EXPECT_TRUE(WaitClosed());
    }
}

// Under a window manager that frames windows (openbox), a dialog of an editor whose host sits
// at the screen's bottom keeps its whole frame, title bar and bottom border, inside the work
// area: its buttons stay reachable.
TEST_F(FactoryEditorInX11, DialogsKeepTheWindowManagersFrameInsideTheWorkArea)
{
    Win32::TestHelpers::CFramingWindowManager manager(display);
    if (!manager.Ready())
        GTEST_SKIP() << "openbox could not be started";
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    std::vector<long> area =
        Win32::TestHelpers::WindowProperty(display, DefaultRootWindow(display), "_NET_WORKAREA");
    if (area.size() < 4)
        area = {0, 0, screenWidth, screenHeight};
    const long areaBottom = area[1] + area[3];
    for (const char* action : {"Global Settings...", "Preset Settings..."}) {
        SCOPED_TRACE(action);
        // A low host: centred on it, the dialog would run past the bottom.
        XMoveResizeWindow(display, host, 0, screenHeight - 200, 1000, 200);
        XSync(display, False);
        for (int i = 0; i < 10; ++i)
            runLoop->RunOnce(10);
        ASSERT_TRUE(OpenDialog(action));
        const Window dialog = ShownDialog();
        std::vector<long> extents; // left, right, top, bottom
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
            XSync(display, False);
            extents = Win32::TestHelpers::WindowProperty(display, dialog, "_NET_FRAME_EXTENTS");
            return extents.size() == 4;
        }));
        EXPECT_GT(extents[2], 0) << "openbox draws a title bar";
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display, dialog, &attributes));
        // Where we ask the window manager to put its client area, the frame around it (openbox
        // itself pulls in some windows it finds partly off the screen; other window managers do
        // not).
        XSizeHints size{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(display, dialog, &size, &supplied));
        // A screen too small for the framed dialog keeps its title bar inside.
        const bool fits = extents[2] + attributes.height + extents[3] <= area[3];
        EXPECT_GE(size.y - extents[2], area[1]);
        if (fits) {
            EXPECT_LE(size.y + attributes.height + extents[3], areaBottom);
        }
        // And where it shows, after the window manager has placed it.
        for (int i = 0; i < 20; ++i)
            runLoop->RunOnce(10);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display, dialog, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        EXPECT_GE(y - extents[2], area[1]);
        if (fits) {
            EXPECT_LE(y + attributes.height + extents[3], areaBottom)
                << "the frame's bottom edge is inside the work area";
        }
        PressKey(XK_Escape, true);
        PressKey(XK_Escape, false);
        EXPECT_TRUE(WaitClosed());
    }
}

// The host's content scale is the dialogs' too: a dialog opened after the host asked for 150 %
// is half as large again as at 100 %, and the editor keeps the size the host asked for.
TEST_F(FactoryEditorInX11, DialogsShowAtTheHostsScale)
{
    auto dialogWidth = [&] {
        if (!OpenDialog("Global Settings..."))
            return 0;
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, ShownDialog(), &attributes);
        PressKey(XK_Escape, true);
        PressKey(XK_Escape, false);
        EXPECT_TRUE(WaitClosed());
        return attributes.width;
    };
    const int atOne = dialogWidth();
    ASSERT_GT(atOne, 100);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    auto scale = TPtr<IPlugViewContentScaleSupport>::Query(view.Get());
    ASSERT_TRUE(scale);
    ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
    ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] { return !frame->GetResizeRequests().empty(); }));
    const ViewRect resized = frame->GetResizeRequests().back();
    EXPECT_NEAR(resized.right - resized.left, size.right * 1.5, 1.0);
    Settle();
    EXPECT_NEAR(dialogWidth(), atOne * 1.5, atOne * 0.05);
}

// A zoom the screen cannot hold is held to the largest step that fits its work area; the
// current zoom stays reachable.
TEST_F(FactoryEditorInX11, TheZoomStopsWhereTheEditorStillFitsTheScreen)
{
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    ASSERT_GT(2 * size.right, screenWidth); // 200 % would not fit
    gui.SetZoomPercent(200.0);
    RunUntil(*runLoop.Get(), [&] { return !frame->GetResizeRequests().empty(); });
    ASSERT_FALSE(frame->GetResizeRequests().empty());
    const ViewRect zoomed = frame->GetResizeRequests().back();
    EXPECT_LE(zoomed.right - zoomed.left, screenWidth);
    EXPECT_LE(zoomed.bottom - zoomed.top, screenHeight);
    EXPECT_GT(gui.GetZoomPercent(), 100.0);
    EXPECT_LT(gui.GetZoomPercent(), 200.0);
    EXPECT_EQ(std::fmod(gui.GetZoomPercent() + 1e-6, 10.0) < 1e-3, true);
    gui.SetZoomPercent(100.0);
    RunUntil(*runLoop.Get(), [&] { return gui.GetZoomPercent() == 100.0; });
    EXPECT_EQ(gui.GetZoomPercent(), 100.0);
}

// Alt held on a dialog whose release goes to another program's window (Alt+F4 under a window
// manager) is not held afterwards: a press on a knob drags it rather than resetting it.
TEST_F(FactoryEditorInX11, AltReleasedElsewhereAfterADialogLeavesNoAltHeld)
{
    const ParamID attack = ParamID(wah.FindParameter("Attack"));
    ASSERT_TRUE(OpenDialog("Global Settings..."));
    PressKey(XK_Alt_L, true);
    // What a window manager sends the dialog for Alt+F4.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = ShownDialog();
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, close.xclient.window, False, NoEventMask, &close);
    XSync(display, False);
    ASSERT_TRUE(WaitClosed());
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 1100, 800, 40, 40, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);
    RunUntil(*runLoop.Get(), [&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(display, other, &attributes) && attributes.map_state == IsViewable;
    });
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    PressKey(XK_Alt_L, false);
    Settle();
    const double before = wah.Controller().getParamNormalized(attack);
    DragAttackUp();
    Settle();
    EXPECT_GT(wah.Controller().getParamNormalized(attack), before + 0.05);
    XDestroyWindow(display, other);
    XSync(display, False);
}

TEST_F(FactoryEditorInX11, TheWheelTurnsTheKnobUnderThePointerNotTheOneClickedLast)
{
    const ParamID attack = ParamID(wah.FindParameter("Attack"));
    const ParamID outGain = ParamID(wah.FindParameter("Out Gain"));
    Click(kAttack);
    Settle();
    wah.Handler().Clear();
    MoveTo(kOutGain);
    for (int i = 0; i < 3; ++i)
        WheelUp();
    Settle();
    const std::set<ParamID> edited = Edited();
    EXPECT_EQ(edited.count(outGain), 1u);
    EXPECT_EQ(edited.count(attack), 0u);
}

// A right click on a control's name opens its parameter's MIDI menu, and the knob keeps its value:
// "MIDI Learn" (the second item) starts learning, which takes the inputs off the global settings.
TEST_F(FactoryEditorInX11, ARightClickOnAKnobsNameOpensItsMIDIMenu)
{
    const ParamID outGain = ParamID(wah.FindParameter("Out Gain"));
    auto& useGlobal = wah.Plug().GetInternals().GetMIDIInputDefault();
    ASSERT_TRUE(useGlobal.GetValue());
    const double before = wah.Controller().getParamNormalized(outGain);
    constexpr int kOutGainName[2] = {kOutGain[0], kOutGain[1] - 32};
    MoveTo(kOutGainName);
    XTestFakeButtonEvent(display, 3, True, 0);
    XTestFakeButtonEvent(display, 3, False, 0);
    XSync(display, False);
    ASSERT_TRUE(RunUntil(*runLoop.Get(), [] { return Win32::IsModalLoopSuspended(); }));
    for (KeySym key : {XK_Down, XK_Down, XK_Return}) {
        PressKey(key, true);
        PressKey(key, false);
    }
    RunUntil(*runLoop.Get(), [] { return !Win32::IsModalLoopSuspended(); });
    ASSERT_FALSE(Win32::IsModalLoopSuspended());
    Settle();
    EXPECT_FALSE(useGlobal.GetValue());
    EXPECT_EQ(wah.Controller().getParamNormalized(outGain), before);
}

// A knob dragged after a factory preset's load is one undo step and marks the preset modified;
// Undo puts the value back and announces that one parameter to the host (a lane of another
// control in Touch records nothing).
TEST_F(FactoryEditorInX11, AnEditAfterAPresetLoadIsUndoneAndMarksThePresetModified)
{
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    DataModel::Objects::IAction* next = gui.FindActionByIdentifier("NextPreset");
    DataModel::Objects::IAction* undo = gui.FindActionByIdentifier("Undo");
    ASSERT_NE(next, nullptr);
    ASSERT_NE(undo, nullptr);
    next->Execute();
    Settle();
    ASSERT_FALSE(gui.IsPresetModified());
    const ParamID attack = ParamID(wah.FindParameter("Attack"));
    const double loaded = wah.Controller().getParamNormalized(attack);

    DragAttackUp();
    RunUntil(*runLoop.Get(), [&] {
        wah.Plug().OnThreadUpdate();
        wah.Plug().PumpMainThread();
        return gui.IsPresetModified() && undo->IsEnabled();
    });
    EXPECT_TRUE(gui.IsPresetModified());
    ASSERT_TRUE(undo->IsEnabled());
    EXPECT_NE(wah.Controller().getParamNormalized(attack), loaded);

    Settle();
    wah.Handler().Clear();
    undo->Execute();
    RunUntil(*runLoop.Get(), [&] {
        wah.Plug().OnThreadUpdate();
        wah.Plug().PumpMainThread();
        return wah.Controller().getParamNormalized(attack) == loaded;
    });
    EXPECT_NEAR(wah.Controller().getParamNormalized(attack), loaded, 1e-9);
    Settle();
    std::vector<CRecordingComponentHandler::CallKind> kinds;
    for (const auto& call : wah.Handler().GetCalls()) {
        if (call.kind == CRecordingComponentHandler::CallKind::RestartComponent ||
            call.kind == CRecordingComponentHandler::CallKind::SetDirty)
            continue;
        EXPECT_EQ(call.id, attack);
        kinds.push_back(call.kind);
    }
    using Kind = CRecordingComponentHandler::CallKind;
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::BeginEdit, Kind::PerformEdit, Kind::EndEdit}));
}

// With a lane playing, Ardour sets its value from its loop (setParamNormalized) and in its blocks,
// also while our menu is open. After an Undo, our menu opened and closed with Escape while the lane
// plays leaves the drag to be redone.
TEST_F(FactoryEditorInX11, AMenuOpenedWhileALanePlaysKeepsRedo)
{
    constexpr int kMenuButton[2] = {748, 29};
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    DataModel::Objects::IAction* undo = gui.FindActionByIdentifier("Undo");
    DataModel::Objects::IAction* redo = gui.FindActionByIdentifier("Redo");
    ASSERT_NE(undo, nullptr);
    ASSERT_NE(redo, nullptr);
    wah.Prepare();
    IEditController& controller = wah.Controller();
    const ParamID attack = ParamID(wah.FindParameter("Attack"));
    const ParamID position = ParamID(wah.FindParameter("Position"));
    const double before = controller.getParamNormalized(attack);
    double lane = 0.0;
    const auto lanePlays = [&] {
        lane = std::fmod(lane + 0.013, 1.0);
        controller.setParamNormalized(position, lane);
        CParameterChanges changes(1, 1);
        int32 index = 0;
        changes.addParameterData(position, index)->addPoint(0, std::fmod(lane + 0.5, 1.0), index);
        wah.Process(512, nullptr, &changes);
        wah.Plug().OnThreadUpdate();
        wah.Plug().PumpMainThread();
    };

    DragAttackUp();
    ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
        wah.Plug().OnThreadUpdate();
        wah.Plug().PumpMainThread();
        return undo->IsEnabled() && controller.getParamNormalized(attack) != before;
    }));
    Settle();
    const double dragged = controller.getParamNormalized(attack);
    undo->Execute();
    ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
        lanePlays();
        return controller.getParamNormalized(attack) == before && redo->IsEnabled();
    }));

    for (int round = 0; round < 2; ++round) {
        Click(kMenuButton);
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
            lanePlays();
            return Win32::IsModalLoopSuspended();
        }));
        for (int i = 0; i < 20; ++i) {
            lanePlays();
            runLoop->RunOnce(10);
        }
        for (int level = 0; level < 2 && Win32::IsModalLoopSuspended(); ++level) {
            PressKey(XK_Escape, true);
            PressKey(XK_Escape, false);
            RunUntil(*runLoop.Get(), [&] {
                lanePlays();
                return !Win32::IsModalLoopSuspended();
            });
        }
        ASSERT_FALSE(Win32::IsModalLoopSuspended());
        for (int i = 0; i < 20; ++i) {
            lanePlays();
            runLoop->RunOnce(10);
        }
        EXPECT_TRUE(redo->IsEnabled()) << round;
    }
    redo->Execute();
    EXPECT_TRUE(RunUntil(*runLoop.Get(), [&] {
        lanePlays();
        return controller.getParamNormalized(attack) == dragged;
    }));
}

// A factory preset loaded from outside the editor (as the host's program is, through the presets
// manager) is the preset as loaded, edited before or not; the values a JUCE host then sends back
// as the floats it holds, after "Factory Preset" (which names no preset here), are no edit of it.
TEST_F(FactoryEditorInX11, APresetLoadedForTheHostStaysUnmodifiedByTheValuesItSendsBack)
{
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    auto& presets = wah.Plug().GetInternals().GetPresetsManager();
    IEditController& controller = wah.Controller();
    const ParamID program = wah.FindParameter("Factory Preset");
    const std::string folder = std::string(ORLO_SOURCE_DIR) + "/products/wah/data/Presets/Factory Presets/";
    for (const char* name : {"Auto Wah.preset", "Half Pedal.preset"}) {
        SCOPED_TRACE(name);
        gui.SetPresetModified(true);
        ASSERT_TRUE(presets.LoadPresetFile((folder + name).c_str(), nullptr));
        Settle();
        EXPECT_FALSE(gui.IsPresetModified());

        ASSERT_EQ(controller.setParamNormalized(program, 0.5), kResultOk);
        for (ParamID id = 0; id < program; ++id)
            controller.setParamNormalized(id, double(float(controller.getParamNormalized(id))));
        Settle();
        EXPECT_FALSE(gui.IsPresetModified());
    }
}

// Ardour as the editor's host: it keeps each input's value as a float; each edit goes into that
// float and straight back to the controller as it; after a values restart it reads every value
// back and hands over each that its float does not hold.
class CFloatEchoingHandler final : public TUnknownImpl<IComponentHandler>
{
public:
    explicit CFloatEchoingHandler(IEditController& controller) : m_controller(controller)
    {
        // The wah's own inputs, which come first.
        for (int32 i = 0; i < controller.getParameterCount(); ++i) {
            ParameterInfo info{};
            if (controller.getParameterInfo(i, info) != kResultOk ||
                (info.flags & (ParameterInfo::kIsReadOnly | ParameterInfo::kIsProgramChange)))
                break;
            m_kept[info.id] = float(controller.getParamNormalized(info.id));
        }
    }

    int restarts = 0;

    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        if (m_kept.count(id))
            Hand(id, value);
        return kResultOk;
    }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32 flags) override
    {
        if (!(flags & kParamValuesChanged))
            return kResultOk;
        ++restarts;
        for (const auto& [id, kept] : std::map<ParamID, float>(m_kept))
            if (const ParamValue value = m_controller.getParamNormalized(id); double(kept) != value)
                Hand(id, value);
        return kResultOk;
    }

private:
    ~CFloatEchoingHandler() override = default;
    void Hand(ParamID id, ParamValue value)
    {
        m_kept[id] = float(value);
        m_controller.setParamNormalized(id, double(m_kept[id]));
    }

    IEditController& m_controller; // holds this handler
    std::map<ParamID, float> m_kept;
};

// What the editor shows of one undo step: the input values as the host keeps them, and the mark.
struct SShownStep
{
    std::vector<float> values;
    bool marked;
    bool operator==(const SShownStep&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SShownStep& step)
{
    for (float value : step.values)
        out << value << " ";
    return out << (step.marked ? "marked" : "unmarked");
}

// The wah's factory presets and skins where this program's instances look for them (the data
// folder beside the program, as the bundle's lies beside its module), while it lives; made before
// the instance. A preset loaded takes the global skin, the factory one. The other tests of this
// program run without the folder, as they were written for.
class CFactoryPresetsBesideTheProgram
{
public:
    CFactoryPresetsBesideTheProgram()
    {
        const std::unique_ptr<char[]> data(System::GetModuleDataFolderPath());
        if (!data)
            return;
        m_made = data.get();
        std::error_code error;
        std::filesystem::remove_all(m_made, error); // left by a run that was killed
        std::filesystem::create_directories(m_made, error);
        const std::filesystem::path source(ORLO_SOURCE_DIR);
        for (const auto& [from, to] :
             {std::pair{"products/wah/data/Presets", "Presets"}, {"products/wah/skin/Skins", "Skins"}})
            std::filesystem::copy(source / from, m_made / to, std::filesystem::copy_options::recursive, error);
    }
    ~CFactoryPresetsBesideTheProgram()
    {
        std::error_code error;
        if (!m_made.empty())
            std::filesystem::remove_all(m_made, error);
    }
    CFactoryPresetsBesideTheProgram(const CFactoryPresetsBesideTheProgram&) = delete;
    CFactoryPresetsBesideTheProgram& operator=(const CFactoryPresetsBesideTheProgram&) = delete;

private:
    std::filesystem::path m_made;
};

// The factory editor with the factory presets, in a host that hands every value back as a float
// (Ardour), used through the menu's button: each item chosen in the real menu as the user chooses
// it (the menu's choice answered for the display), a look through the menu opened and closed
// with Escape.
class FactoryEditorInArdour : private CFactoryPresetsBesideTheProgram, public FactoryEditorInX11
{
protected:
    // The maker's and product's names, which open the plug-in menu as the menu's button does.
    static constexpr int kMenuButton[2] = {70, 29};

    void SetUp() override
    {
        FactoryEditorInX11::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(wah.Controller().setComponentHandler(echo.Get()), kResultOk);
        Settle();
    }
    void TearDown() override
    {
        if (answering) {
            GUI::Dialogs::SetFileDialogProgram("");
            GUI::Dialogs::SetFileDialogPortalBus("");
        }
        FactoryEditorInX11::TearDown();
    }

    // The plug-in asks for a values restart (as after a state it read): Ardour reads every value
    // back and hands over its floats, which differ from the values by their rounding. The steps
    // of the history made before keep the values.
    void HostReadsBack()
    {
        const int before = echo->restarts;
        wah.Plug().GetController().RequestParamValuesRestart();
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
            wah.Plug().OnThreadUpdate();
            return echo->restarts > before;
        }));
        Settle();
    }
    Audio::Plugin::CAudioPluginSkinGUI& Gui()
    {
        return dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    }
    bool Enabled(const char* identifier) { return Gui().FindActionByIdentifier(identifier)->IsEnabled(); }
    SShownStep Shown()
    {
        SShownStep step{{}, Gui().IsPresetModified()};
        // The wah's own inputs, which come first.
        IEditController& controller = wah.Controller();
        for (int32 i = 0; i < controller.getParameterCount(); ++i) {
            ParameterInfo info{};
            if (controller.getParameterInfo(i, info) != kResultOk ||
                (info.flags & (ParameterInfo::kIsReadOnly | ParameterInfo::kIsProgramChange)))
                break;
            step.values.push_back(float(controller.getParamNormalized(info.id)));
        }
        return step;
    }
    // Runs the host's loop until the editor shows another step than before (or a while).
    SShownStep ShownAfter(const SShownStep& before)
    {
        RunUntil(*runLoop.Get(), [&] {
            wah.Plug().OnThreadUpdate();
            wah.Plug().PumpMainThread();
            return !(Shown() == before);
        });
        Settle();
        return Shown();
    }
    // A click on the menu's button and item chosen in the menu it opens, through its sub-menus.
    void Choose(const std::string& item)
    {
        GUI::CPopupMenu menu;
        std::function<void()> skinCommand;
        Audio::Plugin::FillPluginMenu(Gui(), menu, skinCommand);
        Audio::Plugin::Testing::Lines lines;
        Audio::Plugin::Testing::Describe(menu.GetHandle(), "", lines);
        std::vector<int> path;
        for (const std::string& line : lines) {
            const std::size_t depth = line.find_first_not_of(' ') / 2;
            path.resize(depth + 1, -1);
            ++path[depth];
            const std::string text = line.substr(2 * depth);
            if (text == item || text == "[x] " + item)
                break;
            if (&line == &lines.back())
                path.clear();
        }
        ASSERT_FALSE(path.empty()) << item << " is not in the menu or greyed";
        Win32::Testing::ScriptMenuChoice(path);
        Click(kMenuButton);
        Settle();
    }
    void UndoAndRedoAcross(const std::function<void()>& load);
    // The menu opened and closed with Escape.
    void LookThroughMenu()
    {
        Click(kMenuButton);
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [] { return Win32::IsModalLoopSuspended(); }));
        for (int level = 0; level < 2 && Win32::IsModalLoopSuspended(); ++level) {
            PressKey(XK_Escape, true);
            PressKey(XK_Escape, false);
            RunUntil(*runLoop.Get(), [] { return !Win32::IsModalLoopSuspended(); });
        }
        ASSERT_FALSE(Win32::IsModalLoopSuspended());
        Settle();
    }
    // The file dialogs answer with path (a program of the test's in place of the desktop's chooser).
    void Answer(const std::string& path)
    {
        const std::string script = folder / "dialog";
        std::ofstream(script) << "#!/bin/sh\ncat \"$(dirname \"$0\")/answer\"\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::ofstream(folder / "answer") << path << "\n";
        GUI::Dialogs::SetFileDialogProgram(script);
        GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
        answering = true;
    }

    TPtr<CFloatEchoingHandler> echo = MakeObject<CFloatEchoingHandler>(wah.Controller());
    CTempFolder folder;
    bool answering = false;
};

// A fresh session, the values handed back rounded by the host since the history began: a drag,
// a load, the undo of the load, a look through the menu and another undo go back to the start,
// and the steps undone come back, each with its values and its mark. The step the history began
// with holds the values as the plug-in had them; the load's, the host's floats.
void FactoryEditorInArdour::UndoAndRedoAcross(const std::function<void()>& load)
{
    HostReadsBack();
    std::vector<SShownStep> states{Shown()};
    DragAttackUp();
    states.push_back(ShownAfter(states.back()));
    ASSERT_TRUE(states.back().marked);
    load();
    states.push_back(ShownAfter(states.back()));
    ASSERT_FALSE(states.back().marked);
    ASSERT_NE(states[2].values, states[1].values);

    for (int step = 1; step >= 0; --step) {
        SCOPED_TRACE(testing::Message() << "undo to step " << step);
        Choose("Undo");
        EXPECT_EQ(ShownAfter(states[std::size_t(step) + 1]), states[std::size_t(step)]);
        LookThroughMenu();
        EXPECT_EQ(Shown(), states[std::size_t(step)]);
        EXPECT_TRUE(Enabled("Redo"));
    }
    for (std::size_t step = 1; step < states.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "redo to step " << step);
        ASSERT_TRUE(Enabled("Redo"));
        Choose("Redo");
        EXPECT_EQ(ShownAfter(states[step - 1]), states[step]);
        LookThroughMenu();
    }
    EXPECT_FALSE(Enabled("Redo"));
}

TEST_F(FactoryEditorInArdour, AnUndoneFactoryPresetPickComesBackAfterALookThroughTheMenu)
{
    UndoAndRedoAcross([&] { Choose("Half Pedal"); });
}

TEST_F(FactoryEditorInArdour, AnUndoneLoadComesBackAfterALookThroughTheMenu)
{
    const std::string slow = folder / "Slow LFO.preset";
    std::filesystem::copy_file(
        std::string(ORLO_SOURCE_DIR) + "/products/wah/data/Presets/Factory Presets/Slow LFO.preset", slow);
    UndoAndRedoAcross([&] {
        Answer(slow);
        Choose("Load...");
    });
}

// "Save" writes the file of the step the user undid to; it edits nothing of the state, so the
// steps undone stay to be redone: after the undo of a "Save As..." whose values the host had
// handed back rounded since the step before (the menu looked through on the way), and at the
// undone "Save As..." step before it.
TEST_F(FactoryEditorInArdour, ASaveAtAnUndoneStepKeepsRedo)
{
    const std::string first = folder / "first.preset";
    const std::string second = folder / "second.preset";
    const auto saveAs = [&](const std::string& file) {
        Answer(file);
        Choose("Save As...");
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] { return std::filesystem::exists(file); }));
        Settle();
    };
    saveAs(first);
    HostReadsBack();
    std::vector<SShownStep> states{Shown()}; // first saved
    DragAttackUp();
    states.push_back(ShownAfter(states.back()));
    ASSERT_TRUE(states.back().marked);
    saveAs(second);
    states.push_back(Shown());
    ASSERT_FALSE(states.back().marked);

    for (const int step : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "save at step " << step);
        Choose("Undo");
        EXPECT_EQ(ShownAfter(states[std::size_t(step) + 1]).values, states[std::size_t(step)].values);
        // The menu looked through on the way to "Save".
        LookThroughMenu();
        std::filesystem::remove(first);
        Choose("Save");
        EXPECT_TRUE(RunUntil(*runLoop.Get(), [&] { return std::filesystem::exists(first); }));
        EXPECT_FALSE(Shown().marked);
        LookThroughMenu();
        EXPECT_TRUE(Enabled("Redo"));
        EXPECT_EQ(Shown().values, states[std::size_t(step)].values);
    }
    for (std::size_t step = 1; step < states.size(); ++step) {
        SCOPED_TRACE(testing::Message() << "redo to step " << step);
        ASSERT_TRUE(Enabled("Redo"));
        Choose("Redo");
        EXPECT_EQ(ShownAfter(states[step - 1]).values, states[step].values);
    }
    EXPECT_EQ(std::string(Gui().GetSaveablePresetFile()), second);
    EXPECT_FALSE(Enabled("Redo"));
}

// What an XEmbed host (GTK's socket) sends the client embedded in it.
void SendXEmbed(Display* display, Window client, long message, long data1 = 0)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = XInternAtom(display, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    event.xclient.data.l[3] = data1;
    XSendEvent(display, client, False, NoEventMask, &event);
    XSync(display, False);
}

// A key press and release as an XEmbed host forwards them to its client.
void ForwardKey(Display* display, Window client, KeySym symbol)
{
    for (const int type : {KeyPress, KeyRelease}) {
        XEvent event{};
        event.xkey.type = type;
        event.xkey.display = display;
        event.xkey.window = client;
        event.xkey.root = DefaultRootWindow(display);
        event.xkey.keycode = XKeysymToKeycode(display, symbol);
        event.xkey.same_screen = True;
        XSendEvent(display, client, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
    }
    XSync(display, False);
}

// In an XEmbed host the clicked knob takes the keys the host forwards until the user clicks the
// host, which takes the focus back (XEMBED_FOCUS_OUT): the knob no longer takes them.
TEST_F(FactoryEditorInX11, AKnobTakesTheKeysUntilTheXEmbedHostTakesTheFocusBack)
{
    constexpr long kEmbeddedNotify = 0, kRequestFocus = 3, kFocusIn = 4, kFocusOut = 5;
    const ParamID attack = ParamID(wah.FindParameter("Attack"));
    SendXEmbed(display, client, kEmbeddedNotify, long(host));
    Settle();
    XEvent event;
    while (XCheckTypedWindowEvent(display, host, ClientMessage, &event)) {
    }
    Click(kAttack);
    bool asked = false;
    RunUntil(*runLoop.Get(), [&] {
        while (XCheckTypedWindowEvent(display, host, ClientMessage, &event))
            asked = asked || event.xclient.data.l[1] == kRequestFocus;
        return asked;
    });
    ASSERT_TRUE(asked); // the host keeps the display's focus and is asked for it
    SendXEmbed(display, client, kFocusIn);
    Settle();
    wah.Handler().Clear();
    ForwardKey(display, client, XK_Up);
    Settle();
    EXPECT_EQ(Edited().count(attack), 1u);

    SendXEmbed(display, client, kFocusOut);
    Settle();
    EXPECT_EQ(Win32::GetFocus(), nullptr);
    wah.Handler().Clear();
    ForwardKey(display, client, XK_Up);
    Settle();
    EXPECT_EQ(Edited().count(attack), 0u);
}

// The host's own work on its run loop: a timer that repaints a window of the host's.
class CHostRepaint final : public TUnknownImpl<Linux::ITimerHandler>
{
public:
    CHostRepaint(Display* display, Window window) : m_display(display), m_window(window) {}

    void onTimer() override
    {
        ++ticks;
        XSetForeground(m_display, DefaultGC(m_display, DefaultScreen(m_display)),
                       (ticks * 0x10204Bu) & 0xFFFFFFu);
        XFillRectangle(m_display, m_window, DefaultGC(m_display, DefaultScreen(m_display)), 0, 0, 40, 40);
        XFlush(m_display);
    }

    unsigned ticks = 0;

private:
    ~CHostRepaint() override = default;

    Display* m_display;
    Window m_window;
};

// Ends the program when the host's loop stops coming back from its calls into the plug-in: a
// hang is a failure, not a test that never ends.
class CHangDetector
{
public:
    explicit CHangDetector(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { Watch(); }) {}
    ~CHangDetector()
    {
        {
            std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void Beat()
    {
        std::lock_guard lock(m_lock);
        ++m_beats;
        m_changed.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock lock(m_lock);
        while (!m_stop) {
            const uint64_t seen = m_beats;
            if (!m_changed.wait_for(lock, m_limit, [&] { return m_stop || m_beats != seen; })) {
                std::fprintf(stderr, "the host's run loop hung in a call into the plug-in\n");
                std::_Exit(1);
            }
        }
    }

    const std::chrono::seconds m_limit;
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_beats = 0;
    bool m_stop = false;
    std::thread m_thread;
};

uint32_t PixelOf(Display* display, Window window)
{
    XImage* image = XGetImage(display, window, 5, 5, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const auto pixel = uint32_t(XGetPixel(image, 0, 0));
    XDestroyImage(image);
    return pixel;
}

// While our pop-up menu and our settings dialog are open, the host's loop keeps running: its
// calls into the plug-in come back, its own window repaints, and the calls to the host stay on
// its thread. A close of the view with the dialog still open ends the dialog first.
// Looking through our menu changes nothing: a host that marks its preset edited on any news from
// the plug-in (Ardour puts a "*" beside it) hears none.
TEST_F(FactoryEditorInX11, OpeningAndClosingOurMenuTellsTheHostNothing)
{
    constexpr int kMenuButton[2] = {748, 29};
    Settle();
    wah.Handler().Clear();
    Click(kMenuButton);
    RunUntil(*runLoop.Get(), [] { return Win32::IsModalLoopSuspended(); });
    ASSERT_TRUE(Win32::IsModalLoopSuspended());
    for (int level = 0; level < 2 && Win32::IsModalLoopSuspended(); ++level) {
        PressKey(XK_Escape, true);
        PressKey(XK_Escape, false);
        RunUntil(*runLoop.Get(), [] { return !Win32::IsModalLoopSuspended(); });
    }
    ASSERT_FALSE(Win32::IsModalLoopSuspended());
    Settle();
    for (const auto& call : wah.Handler().GetCalls())
        ADD_FAILURE() << "call " << int(call.kind) << " id " << call.id << " value " << call.value << " flags "
                      << call.flags;
}

// A values restart (after a program change the host made) reaches the host from its own loop while
// the editor shows: Ardour makes no other call meanwhile, and the restart waited for the editor's
// next mouse event.
TEST_F(FactoryEditorInX11, AValuesRestartReachesTheHostFromItsLoopAlone)
{
    Settle();
    wah.Handler().Clear();
    wah.Plug().GetController().RequestParamValuesRestart();
    wah.Plug().OnThreadUpdate(); // the plug-in's timer thread hands it to the main thread
    const auto restarted = [&] {
        for (const auto& call : wah.Handler().GetCalls())
            if (call.kind == CRecordingComponentHandler::CallKind::RestartComponent &&
                (call.flags & kParamValuesChanged) != 0)
                return true;
        return false;
    };
    EXPECT_TRUE(RunUntil(*runLoop.Get(), restarted));
}

TEST_F(FactoryEditorInX11, TheHostsLoopRunsWhileOurMenuAndDialogAreOpen)
{
    constexpr int kMenuButton[2] = {748, 29};
    const Window panel = XCreateSimpleWindow(display, DefaultRootWindow(display), 1100, 800, 40, 40, 0, 0, 0);
    XMapWindow(display, panel);
    XSync(display, False);
    auto repaint = MakeObject<CHostRepaint>(display, panel);
    ASSERT_EQ(runLoop->registerTimer(repaint.Get(), 10), kResultOk);
    CHangDetector hangs(std::chrono::seconds(60));
    const auto runHost = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            runLoop->RunOnce(10);
            hangs.Beat();
        }
    };
    const auto hostKeepsRunning = [&](const char* what) {
        SCOPED_TRACE(what);
        XSync(display, False);
        const unsigned ticks = repaint->ticks;
        const uint32_t pixel = PixelOf(display, panel);
        for (int i = 0; i < 1000 && repaint->ticks < ticks + 10; ++i)
            runHost(1);
        EXPECT_TRUE(Win32::IsModalLoopSuspended()); // still open
        EXPECT_GE(repaint->ticks, ticks + 10);
        XSync(display, False);
        EXPECT_NE(PixelOf(display, panel), pixel);
    };

    Click(kMenuButton);
    RunUntil(*runLoop.Get(), [] { return Win32::IsModalLoopSuspended(); });
    ASSERT_TRUE(Win32::IsModalLoopSuspended());
    hostKeepsRunning("menu");
    // Escape closes one level: the pointer resting on the first item may have opened its submenu.
    for (int level = 0; level < 2 && Win32::IsModalLoopSuspended(); ++level) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), True, 0);
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Escape), False, 0);
        XSync(display, False);
        RunUntil(*runLoop.Get(), [] { return !Win32::IsModalLoopSuspended(); });
    }
    EXPECT_FALSE(Win32::IsModalLoopSuspended());

    // The settings dialog, opened from our own loop as its menu item opens it.
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    DataModel::Objects::IAction* settings = gui.FindAction("Global Settings...");
    ASSERT_NE(settings, nullptr);
    Win32::WatchId open = 0;
    open = Win32::WatchTimer(10, [&] {
        Win32::Unwatch(open);
        settings->Execute();
    });
    RunUntil(*runLoop.Get(), [] { return Win32::IsModalLoopSuspended(); });
    ASSERT_TRUE(Win32::IsModalLoopSuspended());
    hostKeepsRunning("dialog");

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(Win32::IsModalLoopSuspended());
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    view.Reset();
    runLoop->unregisterTimer(repaint.Get());
    EXPECT_EQ(runLoop->GetEventHandlerCount(), 0u);
    EXPECT_EQ(runLoop->GetTimerCount(), 0u);
    for (const auto& call : wah.Handler().GetCalls())
        EXPECT_EQ(call.thread, std::this_thread::get_id());
    XDestroyWindow(display, panel);
    XSync(display, False);
}

// A skin stopped by its clock tells the user with a box, then opens the skin chooser. The host
// that closes the editor while either waits ends it, and nothing opens after it: a loop left
// suspended outlived the editor, and running it again (the chooser's end, the module's exit) ran
// on the freed editor's frames.
TEST_F(FactoryEditorInX11, ClosingTheEditorOverAStoppedSkinsBoxOrChooserEndsThem)
{
    CTempFolder temp;
    // The chooser's program waits as a user would.
    const std::string program = temp / "chooser";
    std::ofstream(program) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\nexec sleep 60\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    GUI::Dialogs::SetFileDialogProgram(program);
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    for (const bool inChooser : {false, true}) {
        SCOPED_TRACE(inChooser ? "chooser" : "box");
        if (!view) {
            view = TPtr<IPlugView>::Adopt(wah.Controller().createView(kEditorViewName));
            ASSERT_TRUE(view);
            ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
            ASSERT_EQ(
                view->attached(reinterpret_cast<void*>(uintptr_t(embedder)), kPlatformTypeX11EmbedWindowID),
                kResultOk);
        }
        AppEngine::ISkinModel* model = gui.GetSkinHost().GetSkinModel();
        ASSERT_NE(model, nullptr);
        const std::shared_ptr<Core::CWorkClock> clock = model->GetWorkClock();
        ASSERT_NE(clock, nullptr);
        clock->Stop("a test's stop");
        ASSERT_TRUE(
            RunUntil(*runLoop.Get(), [&] { return Win32::IsModalLoopSuspended() && ShownDialog() != 0; }));
        if (inChooser) {
            XSetInputFocus(display, ShownDialog(), RevertToParent, CurrentTime);
            PressKey(XK_Return, true);
            PressKey(XK_Return, false);
            ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] { return std::filesystem::exists(temp / "started"); }));
            ASSERT_TRUE(Win32::IsModalLoopSuspended());
        }
        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_FALSE(Win32::IsModalLoopSuspended());
        for (int i = 0; i < 20; ++i)
            runLoop->RunOnce(10);
        EXPECT_FALSE(Win32::IsModalLoopSuspended());
        EXPECT_EQ(view->setFrame(nullptr), kResultOk);
        view.Reset();
    }
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
}

// Puts the global skin of the user's settings back, saved, when it goes.
struct CGlobalSkinKept
{
    explicit CGlobalSkinKept(Audio::Plugin::CAudioPluginDefaultSettings& settings)
        : settings(settings), kept(settings.GetSkinFile())
    {
    }
    ~CGlobalSkinKept()
    {
        settings.SetSkinFile(kept.GetString());
        settings.Save();
    }
    CGlobalSkinKept(const CGlobalSkinKept&) = delete;
    CGlobalSkinKept& operator=(const CGlobalSkinKept&) = delete;

    Audio::Plugin::CAudioPluginDefaultSettings& settings;
    Core::CCharString kept;
};

// A Save As and a Load through the file dialog, one after the other: each time the preset's name
// shows in its box and nothing else of the header moves (the name's cell took a wrong origin at the
// first name fitted at a paint and drew the name at the editor's top-left, over the maker's name,
// from the next one on).
TEST_F(FactoryEditorInX11, ThePresetsNameStaysInItsBoxAfterASaveAsAndALoadThroughTheFileDialog)
{
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    auto& presets = wah.Plug().GetInternals().GetPresetsManager();
    const std::string folder = std::string(ORLO_SOURCE_DIR) + "/products/wah/data/Presets/Factory Presets/";
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const auto shown = [&](int width, int height) {
        Settle();
        Win32::Testing::SyncDisplay();
        XSync(display, False);
        return PixelsShown(display, client, width, height);
    };
    // The factory skin as the global skin too: a preset without a skin record goes back to it. The
    // user's settings file outlives the test: what it held goes back.
    const std::string skin = std::string(ORLO_SOURCE_DIR) + "/products/wah/skin/Skins/default.xml";
    ASSERT_NE(gui.GetConnections().GetDefaultSettings(), nullptr);
    const CGlobalSkinKept kept(*gui.GetConnections().GetDefaultSettings());
    gui.GetConnections().GetDefaultSettings()->SetSkinFile(skin.c_str());
    gui.SetSkinChoice(true, skin.c_str());
    // The maker's and the product's names at the header's left.
    const auto header = [&] { return shown(200, 40); };
    ASSERT_TRUE(presets.LoadPresetFile((folder + "Auto Wah.preset").c_str(), nullptr));
    const std::vector<uint32_t> maker = header();
    ASSERT_FALSE(maker.empty());

    CTempFolder temp;
    const std::string program = temp / "chooser";
    GUI::Dialogs::SetFileDialogPortalBus(GUI::Dialogs::kNoFileDialogPortal);
    // Names of two heights (without and with descenders), so that each fitting changes the cell.
    const struct
    {
        const char* action;
        std::string file;
        const char* name;
    } steps[] = {{"Save As...", temp / "Mine.preset", "Mine"},
                 {"Load...", folder + "Synced Sweep.preset", "Synced Sweep"},
                 {"Save As...", temp / "Mine again.preset", "Mine again"},
                 {"Load...", folder + "Half Pedal.preset", "Half Pedal"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' '" << step.file << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        GUI::Dialogs::SetFileDialogProgram(program);
        DragAttackUp();
        Settle();
        DataModel::Objects::IAction* item = gui.FindAction(step.action);
        ASSERT_NE(item, nullptr);
        opening = Win32::WatchTimer(10, [this, item] {
            Win32::Unwatch(opening);
            opening = 0;
            item->Execute();
        });
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
            return std::string(gui.GetPresetName()) == step.name && !Win32::IsModalLoopSuspended();
        })) << gui.GetPresetName();
        EXPECT_TRUE(std::filesystem::exists(step.file));
        EXPECT_EQ(header(), maker);
    }
    GUI::Dialogs::SetFileDialogProgram("");
    GUI::Dialogs::SetFileDialogPortalBus("");
}

// Host picks made while a box of ours waits (Ardour's strip picks from its own loop, ours
// suspended; the About box here, the legal information folder not being installed beside the test
// program): each time the preset's name shows in its box and nothing else of the header moves, and
// after two picks inside two boxes the editor still paints what the plug-in holds. The name's cell,
// laid out in place at its text's fitting, had taken its widget's inner origin as its own at an
// earlier in-place layout, and drew the name at the editor's top-left from then on.
TEST_F(FactoryEditorInX11, ThePresetsNameStaysInItsBoxAfterHostPicksInsideBoxes)
{
    auto& gui = dynamic_cast<Audio::Plugin::CAudioPluginSkinGUI&>(*wah.Plug().GetInternals().GetGUI());
    auto& presets = wah.Plug().GetInternals().GetPresetsManager();
    const std::string folder = std::string(ORLO_SOURCE_DIR) + "/products/wah/data/Presets/Factory Presets/";
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    const auto shown = [&](int width, int height) {
        Settle();
        Win32::Testing::SyncDisplay();
        XSync(display, False);
        return PixelsShown(display, client, width, height);
    };
    // The factory skin as the global skin too: a preset without a skin record goes back to it. The
    // user's settings file outlives the test: what it held goes back.
    const std::string skin = std::string(ORLO_SOURCE_DIR) + "/products/wah/skin/Skins/default.xml";
    ASSERT_NE(gui.GetConnections().GetDefaultSettings(), nullptr);
    const CGlobalSkinKept kept(*gui.GetConnections().GetDefaultSettings());
    gui.GetConnections().GetDefaultSettings()->SetSkinFile(skin.c_str());
    gui.SetSkinChoice(true, skin.c_str());
    // The maker's and the product's names at the header's left.
    const auto header = [&] { return shown(200, 40); };
    ASSERT_TRUE(presets.LoadPresetFile((folder + "Auto Wah.preset").c_str(), nullptr));
    const std::vector<uint32_t> maker = header();
    ASSERT_FALSE(maker.empty());
    // What the editor paints for the last pick's preset, picked with no box open.
    ASSERT_TRUE(presets.LoadPresetFile((folder + "Half Pedal.preset").c_str(), nullptr));
    const std::vector<uint32_t> halfPedal = shown(size.right, size.bottom);
    ASSERT_TRUE(presets.LoadPresetFile((folder + "Auto Wah.preset").c_str(), nullptr));
    ASSERT_NE(shown(size.right, size.bottom), halfPedal);

    const struct
    {
        const char* box;
        const char* preset;
    } picks[] = {{"About", "Synced Sweep"}, {"About", "Half Pedal"}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.preset);
        DataModel::Objects::IAction* item = gui.FindAction(pick.box);
        ASSERT_NE(item, nullptr);
        opening = Win32::WatchTimer(10, [this, item] {
            Win32::Unwatch(opening);
            opening = 0;
            item->Execute();
        });
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] { return Win32::IsModalLoopSuspended() && ShownDialog() != 0; }));
        // The host's pick, from its own loop while our box waits.
        ASSERT_TRUE(presets.LoadPresetFile((folder + pick.preset + ".preset").c_str(), nullptr));
        for (int i = 0; i < 20; ++i)
            runLoop->RunOnce(10);
        XSetInputFocus(display, ShownDialog(), RevertToParent, CurrentTime);
        for (int i = 0; i < 5; ++i)
            runLoop->RunOnce(10);
        PressKey(XK_Escape, true);
        PressKey(XK_Escape, false);
        ASSERT_TRUE(WaitClosed());
        Settle();
        EXPECT_STREQ(gui.GetPresetName(), pick.preset);
        EXPECT_EQ(header(), maker);
    }
    // The editor paints what the plug-in holds (the curve, the value labels, the name) and follows
    // it still: a drag and a pick without a box change what it shows. A frozen editor had lost the
    // curve and most labels; a few pixels of the pedal's strip may move between two paints.
    const auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
        for (size_t k = 0; k < a.size() && k < b.size(); ++k)
            count += a[k] != b[k];
        return count;
    };
    EXPECT_LT(differing(shown(size.right, size.bottom), halfPedal), 64u);
    DragAttackUp();
    EXPECT_NE(shown(size.right, size.bottom), halfPedal);
    const std::vector<uint32_t> dragged = shown(size.right, size.bottom);
    ASSERT_TRUE(presets.LoadPresetFile((folder + "Auto Wah.preset").c_str(), nullptr));
    EXPECT_NE(shown(size.right, size.bottom), dragged);
    EXPECT_EQ(header(), maker);
    ASSERT_TRUE(presets.LoadPresetFile((folder + "Half Pedal.preset").c_str(), nullptr));
    EXPECT_LT(differing(shown(size.right, size.bottom), halfPedal), 64u);
    AppEngine::ISkinModel* model = gui.GetSkinHost().GetSkinModel();
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetWorkClock(), nullptr);
    EXPECT_FALSE(model->GetWorkClock()->IsStopped());
}

// The built bundle with its factory skin, as a host loads it: the editor in an X window, painted,
// scaled by the host, then closed, three times over.
TEST(EditorInX11, TheBundlesOwnEditorPaintsAndFollowsTheHostsScale)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    Audio::VST3Host::CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(ORLO_WAH_VST3_BUNDLE, error)) << error;
    auto application = MakeObject<CHostApplication>("tests");
    auto handler = MakeObject<CRecordingComponentHandler>();
    Audio::VST3Host::CPluginInstance instance;
    ASSERT_TRUE(instance.Open(module, module.GetClasses()[0],
                              static_cast<IHostApplication*>(application.Get()), handler.Get(), error))
        << error;
    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1400, 1100, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    auto runLoop = MakeObject<CHostRunLoop>();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto frame = MakeObject<CHostPlugFrame>(runLoop.Get());
        auto view = TPtr<IPlugView>::Adopt(instance.GetController()->createView(kEditorViewName));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
        ViewRect size{};
        ASSERT_EQ(view->getSize(&size), kResultOk);
        const int width = size.right - size.left;
        const int height = size.bottom - size.top;
        ASSERT_GT(width, 400);
        ASSERT_GT(height, 200);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(host)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        // Painted: the skin's panels, texts and knobs, not one flat colour.
        ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
            XSync(display, False);
            return ColoursShown(display, host, unsigned(width), unsigned(height)) > 50;
        }));
        unsigned shownWidth = 0, shownHeight = 0;
        ASSERT_TRUE(ChildSize(display, host, shownWidth, shownHeight));
        EXPECT_EQ(int(shownWidth), width);
        EXPECT_EQ(int(shownHeight), height);

        if (round == 1) {
            auto scale = TPtr<IPlugViewContentScaleSupport>::Query(view.Get());
            ASSERT_TRUE(scale);
            ASSERT_EQ(scale->setContentScaleFactor(1.5f), kResultOk);
            ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] { return !frame->GetResizeRequests().empty(); }));
            ASSERT_EQ(frame->GetResizeRequests().size(), 1u);
            const ViewRect resized = frame->GetResizeRequests()[0];
            // Texts lay out at the new size, so the height follows the scale only roughly.
            EXPECT_NEAR(resized.right - resized.left, width * 1.5, 1.0);
            EXPECT_NEAR(resized.bottom - resized.top, height * 1.5, height * 0.05);
            ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
                XSync(display, False);
                return ChildSize(display, host, shownWidth, shownHeight) &&
                       int(shownWidth) == resized.right - resized.left &&
                       ColoursShown(display, host, shownWidth, shownHeight) > 50;
            }));
            EXPECT_EQ(int(shownHeight), resized.bottom - resized.top);
            ViewRect now{};
            ASSERT_EQ(view->getSize(&now), kResultOk);
            EXPECT_EQ(now.right - now.left, resized.right - resized.left);
            // Back to 100 % for the next round.
            ASSERT_EQ(scale->setContentScaleFactor(1.0f), kResultOk);
            for (int i = 0; i < 5; ++i)
                runLoop->RunOnce(10);
        }

        EXPECT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(view->setFrame(nullptr), kResultOk);
        view.Reset();
        for (int i = 0; i < 5; ++i)
            runLoop->RunOnce(10);
        EXPECT_EQ(runLoop->GetEventHandlerCount(), 0u);
        EXPECT_EQ(runLoop->GetTimerCount(), 0u);
        XSync(display, False);
        EXPECT_EQ(ChildCount(display, host), 0u);
    }
    instance.Close();
    XDestroyWindow(display, host);
    XSync(display, False);
}

// The editor's own reset (Alt+click on a knob) gives what the host's reset gives: the value a
// fresh instance starts with, the default preset's ("Default" has the peaks at +12 dB and the
// pedal at 50 %, where the declared defaults are 0 dB and 0 %).
TEST(EditorInX11, TheEditorsResetGivesTheHostsDefault)
{
    Display* display = HostDisplay();
    if (!display)
        GTEST_SKIP() << "no X server could be reached (run under xvfb-run)";
    Audio::VST3Host::CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(ORLO_WAH_VST3_BUNDLE, error)) << error;
    auto application = MakeObject<CHostApplication>("tests");
    auto handler = MakeObject<CRecordingComponentHandler>();
    Audio::VST3Host::CPluginInstance instance;
    ASSERT_TRUE(instance.Open(module, module.GetClasses()[0],
                              static_cast<IHostApplication*>(application.Get()), handler.Get(), error))
        << error;
    IEditController& controller = *instance.GetController();
    const Window host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 520, 0, 0, 0);
    XMapWindow(display, host);
    XSync(display, False);
    auto runLoop = MakeObject<CHostRunLoop>();
    auto frame = MakeObject<CHostPlugFrame>(runLoop.Get());
    auto view = TPtr<IPlugView>::Adopt(controller.createView(kEditorViewName));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->setFrame(frame.Get()), kResultOk);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(host)), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_TRUE(RunUntil(*runLoop.Get(), [&] {
        XSync(display, False);
        return ColoursShown(display, host, unsigned(size.right), unsigned(size.bottom)) > 50;
    }));
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    // Knob centres of the factory skin at 100 %.
    const struct
    {
        const char* title;
        int x, y;
    } knobs[] = {{"Position", 94, 272}, {"Lo Peak", 433, 352}, {"Hi Peak", 433, 433}, {"In Gain", 674, 117}};
    for (const auto& knob : knobs) {
        SCOPED_TRACE(knob.title);
        Audio::VST3Host::ParameterDescription parameter{};
        ASSERT_TRUE(instance.FindParameter(knob.title, parameter));
        ASSERT_EQ(controller.setParamNormalized(parameter.id, 0.9), kResultOk);
        XTestFakeMotionEvent(display, -1, knob.x, knob.y, 0);
        XTestFakeKeyEvent(display, alt, True, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XTestFakeKeyEvent(display, alt, False, 0);
        XSync(display, False);
        RunUntil(*runLoop.Get(),
                 [&] { return controller.getParamNormalized(parameter.id) == parameter.defaultNormalized; });
        EXPECT_NE(parameter.defaultNormalized, 0.9);
        EXPECT_EQ(controller.getParamNormalized(parameter.id), parameter.defaultNormalized);
    }
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    view.Reset();
    instance.Close();
    XDestroyWindow(display, host);
    XSync(display, False);
}

} // namespace
} // namespace OrloExt::VST3Plugin::Testing
