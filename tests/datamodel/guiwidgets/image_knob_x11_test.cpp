/*
 * Drives an image knob with pointer events that travel through a real X server and checks that a
 * press, two moves and a release become one capture gesture. A small sender fills in raw Xlib
 * events and posts them to the host's top window over a display connection the test opens itself.
 * Delivery is asynchronous, so the test pumps the widget side until the parameter's log ends with
 * "end". On any other backend it skips before opening a display.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/guiwidgets/image_knob.h"
#include "param_widget_host.h"

// Last: Xlib defines macros (None, True, Status) that the headers above may use as names.
#include <X11/Xlib.h>

using namespace Orlo;
using namespace Orlo::GUIWidgetsTests;
using DataModel::GUIWidgets::CGUIImageParamKnob;
using Log = std::vector<std::string>;

namespace {

// Sends pointer events to a window as the X server would deliver them.
class CXPointer
{
public:
    CXPointer(Display* display, Window window) : m_display(display), m_window(window) {}

    void Button(int x, int y, bool down)
    {
        XEvent event{};
        event.type = down ? ButtonPress : ButtonRelease;
        event.xbutton.window = m_window;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.button = Button1;
        // X reports the buttons as they were just before the event, so a press carries no button
        // mask and the release still carries Button1Mask.
        event.xbutton.state = down ? 0 : Button1Mask;
        event.xbutton.same_screen = True;
        Send(event, down ? ButtonPressMask : ButtonReleaseMask);
    }
    void Move(int x, int y, bool held)
    {
        XEvent event{};
        event.type = MotionNotify;
        event.xmotion.window = m_window;
        event.xmotion.x = x;
        event.xmotion.y = y;
        event.xmotion.state = held ? Button1Mask : 0;
        event.xmotion.same_screen = True;
        Send(event, PointerMotionMask);
    }

private:
    void Send(XEvent& event, long mask)
    {
        event.xany.display = m_display;
        XSendEvent(m_display, m_window, False, mask, &event);
        // Xlib buffers requests in the client; the flush hands the event to the server now.
        XFlush(m_display);
    }

    Display* m_display;
    Window m_window;
};

class ImageKnobOnX11 : public ParamWidgetHost
{
};

// Run by the guiwidgets_x11_scenarios test under Xvfb; skipped on the off-screen backend.
TEST_F(ImageKnobOnX11, ADragThroughTheXServerIsOneGesture)
{
    if (std::strcmp(Win32::GetBackendName(), "x11") != 0)
        GTEST_SKIP() << "runs on the X11 backend (under xvfb-run)";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    DataModel::Objects::CCaptureParam param;
    Describe(param, DataModel::Objects::kParamTypeContinuous, 0, 1, 0.5);
    auto knob = std::make_unique<CGUIImageParamKnob>(&param, Timers());
    knob->GetKnobGraphics().SetImagesCount(128);
    for (int state = 0; state < 5; ++state)
        knob->GetKnobGraphics().SetStateImage(state, MakeStrip(128, {64, 64}), nullptr);
    knob->GetKnobGraphics().FitWidgetToImage();
    Place(*knob, {20, 20});
    CParamLog log(param);

    CXPointer pointer(display, Window(Win32::GetNativeWindowId(m_top)));
    pointer.Move(50, 80, false);
    pointer.Button(50, 80, true);
    pointer.Move(50, 65, true);
    pointer.Move(50, 50, true);
    pointer.Button(50, 50, false);
    // The cap of 200 rounds makes a lost event fail the comparison below instead of hanging the
    // test.
    for (int round = 0; round < 200 && (log.entries.empty() || log.entries.back() != "end"); ++round) {
        XSync(display, False);
        Win32::Testing::SyncDisplay();
        Pump();
    }
    // 60 pixels span the range: 15 give 0.25 * 127 = 31.75, frame 32, and 30 give 63.5, taken to
    // 64.
    EXPECT_EQ(log.Take(), (Log{"begin", CParamLog::Value(32.0 / 127), CParamLog::Value(64.0 / 127), "end"}));
    EXPECT_EQ(knob->GetKnobGraphics().GetFrameIndex(), 64);
    Remove(*knob);
    XCloseDisplay(display);
}

} // namespace
