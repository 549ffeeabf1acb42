// The editor view of a wah instance inside a real X window, driven as a Linux host drives it:
// its frame and run loop, the host's calls in their usual order, three times over.

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "audio/plugin/gui/plugin_skin_gui.h"
#include "formats/vst3/host/plugin_instance.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host/run_loop.h"
#include "formats/vst3/plugin/editor_view.h"
#include "tests/formats/vst3/plugin/wah_instance.h"
#include "tests/system/temp_folder.h"
#include "win32/window_driver.h"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

template <class F> bool RunUntil(CHostRunLoop& loop, F done)
{
    for (int i = 0; i < 300 && !done(); ++i)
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
    gui.SetSkinFilePath((folder / "sized.xml").c_str());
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

} // namespace
} // namespace OrloExt::VST3Plugin::Testing
