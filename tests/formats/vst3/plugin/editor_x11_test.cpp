// The editor view of a wah instance inside a real X window, driven as a Linux host drives it:
// its frame and run loop, the host's calls in their usual order, three times over.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "audio/plugin/gui/plugin_skin_gui.h"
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

} // namespace
} // namespace OrloExt::VST3Plugin::Testing
