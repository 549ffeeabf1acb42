#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../event_counter.h"
#include "../link_test_support.h"
#include "datamodel/guiwidgets/pads.h"
#include "gui/light_widget_adapter.h"
#include "gui/widget_adapter.h"
#include "gui/widget_base.h"
#include "tests/gui/light_test_helpers.h"
#include "viewers_test_helpers.h"
#include "win32/window.h"
#include "win32/window_driver.h"

using namespace Orlo;
using DataModel::GUIWidgets::CGUIParamMouseCoordinates;
using DataModel::GUIWidgets::CGUIXYZoomSelector;
using DataModel::GUIWidgets::CGUIXYZoomSelectorMouseControl;
using DataModel::Objects::CCaptureParam;
using Tests::CEventCounter;

namespace {

Win32::LRESULT CALLBACK_PadHost(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam,
                                Win32::LPARAM lParam)
{
    return Win32::DefWindowProcW(window, message, wParam, lParam);
}

void Pump()
{
    Win32::MSG message;
    while (Win32::PeekMessageW(&message, nullptr, 0, 0, Win32::PM_REMOVE)) {
        Win32::TranslateMessage(&message);
        Win32::DispatchMessageW(&message);
    }
}

// A top-level window at the screen's origin showing one light widget, which the pointer reaches
// through the window layer's real input.
class CPadHost
{
public:
    explicit CPadHost(GUI::ILightWidget& root)
    {
        static const bool registered = [] {
            Win32::WNDCLASSEXA host{};
            host.cbSize = sizeof host;
            host.lpfnWndProc = CALLBACK_PadHost;
            host.lpszClassName = "PadTestHost";
            Win32::RegisterClassExA(&host);
            return true;
        }();
        (void)registered;
        const Core::C2DSize size = root.GetSize();
        m_top = Win32::CreateWindowExA(0, "PadTestHost", "pad", Win32::WS_POPUP | Win32::WS_VISIBLE, 0, 0,
                                       size.width, size.height, nullptr, nullptr, nullptr, nullptr);
        m_adapter = std::make_unique<GUI::CLightWidgetAdapter>(&root, 0);
        ok = m_top && m_adapter->CreateIn(*GUI::GetWidgetForWindow(m_top));
        Pump();
    }
    ~CPadHost()
    {
        m_adapter.reset();
        Win32::DestroyWindow(m_top);
        Pump();
    }

    static void Move(int x, int y)
    {
        Win32::Testing::InjectPointerMove(x, y);
        Pump();
    }
    static void Button(int button, bool down)
    {
        Win32::Testing::InjectButton(button, down);
        Pump();
    }
    static void Key(uint32_t symbol, bool down)
    {
        Win32::Testing::InjectKey(symbol, down);
        Pump();
    }

    bool ok = false;

private:
    Win32::HWND m_top = nullptr;
    std::unique_ptr<GUI::CLightWidgetAdapter> m_adapter;
};

constexpr uint32_t kAltLeft = 0xFFE9;
constexpr uint32_t kControlLeft = 0xFFE3;

} // namespace

TEST(MouseCoordinatesPad, WritesThePointerPositionInsideOnly)
{
    CCaptureParam x, y;
    Tests::SetUpParam(x, 0, 1, 0.25);
    Tests::SetUpParam(y, 0, 1, 0.25);
    CEventCounter gestures(x.GetBeginCaptureEvent());
    CGUIParamMouseCoordinates pad(&x, &y);
    pad.SetSize({101, 101});
    CPadHost host(pad);
    ASSERT_TRUE(host.ok);
    struct Case
    {
        int px, py;
        double x, y;
    };
    for (const Case& c :
         {Case{0, 0, 0, 1}, Case{50, 50, 0.5, 0.5}, Case{100, 100, 1, 0}, Case{100, 0, 1, 1}}) {
        CPadHost::Move(c.px, c.py);
        EXPECT_DOUBLE_EQ(x.GetValue(), c.x) << c.px << "," << c.py;
        EXPECT_DOUBLE_EQ(y.GetValue(), c.y) << c.px << "," << c.py;
    }
    CPadHost::Move(30, 70);
    CPadHost::Move(-5, 70); // leaving keeps the last positions
    EXPECT_DOUBLE_EQ(x.GetValue(), 0.3);
    EXPECT_DOUBLE_EQ(y.GetValue(), 0.3);

    // Moves write whether a button is held or not; no host sees a gesture.
    CPadHost::Move(10, 10);
    CPadHost::Button(0, true);
    CPadHost::Move(20, 20);
    CPadHost::Button(0, false);
    EXPECT_DOUBLE_EQ(x.GetValue(), 0.2);
    EXPECT_EQ(gestures.Take(), 0);

    // A reversed configuration mirrors the value.
    pad.GetXControl().SetReverse(true);
    CPadHost::Move(25, 10);
    EXPECT_DOUBLE_EQ(x.GetValue(), 0.75);
}

TEST(MouseCoordinatesPad, TheLastColumnIsOneAndThinAxesAreLeftAlone)
{
    CCaptureParam x, y;
    Tests::SetUpParam(x, 0, 1, 0.5);
    Tests::SetUpParam(y, 0, 1, 0.5);
    CGUIParamMouseCoordinates pad(&x, &y);
    pad.SetSize({200, 1});
    CPadHost host(pad);
    ASSERT_TRUE(host.ok);
    CPadHost::Move(199, 0);
    EXPECT_DOUBLE_EQ(x.GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(y.GetValue(), 0.5); // one pixel high: y untouched
    CPadHost::Move(200, 0);              // outside
    EXPECT_DOUBLE_EQ(x.GetValue(), 1.0);
}

namespace {

// A 101 x 101 zoom selector with its six parameters: x and y 0..1, zooms 1..100 (default 1),
// offsets 0..1 (default 0), and the gestures each zoom and offset parameter sees.
struct Selector
{
    Selector()
    {
        Tests::SetUpParam(x, 0, 1, 0);
        Tests::SetUpParam(y, 0, 1, 0);
        for (CCaptureParam* zoom : {&xZoom, &yZoom})
            Tests::SetUpParam(*zoom, 1, 100, 1);
        for (CCaptureParam* offset : {&xOffset, &yOffset})
            Tests::SetUpParam(*offset, 0, 1, 0);
        for (CCaptureParam* p : {&xZoom, &yZoom, &xOffset, &yOffset}) {
            p->GetEditableInfo().SetDefault(p == &xZoom || p == &yZoom ? 1 : 0);
            begins.push_back(std::make_unique<CEventCounter>(p->GetBeginCaptureEvent()));
            ends.push_back(std::make_unique<CEventCounter>(p->GetEndCaptureEvent()));
        }
        selector.SetSize({101, 101});
    }
    // Every zoom and offset parameter saw exactly n gestures since the last call.
    void ExpectGestures(int n)
    {
        for (size_t i = 0; i < begins.size(); ++i) {
            EXPECT_EQ(begins[i]->Take(), n) << i;
            EXPECT_EQ(ends[i]->Take(), n) << i;
        }
    }
    void Drag(int x0, int y0, int x1, int y1)
    {
        CPadHost::Move(x0, y0);
        CPadHost::Button(0, true);
        CPadHost::Move((x0 + x1) / 2, (y0 + y1) / 2);
        CPadHost::Move(x1, y1);
        CPadHost::Button(0, false);
    }

    CCaptureParam x, y, xZoom, yZoom, xOffset, yOffset;
    CGUIXYZoomSelector selector{&x, &y, &xZoom, &xOffset, &yZoom, &yOffset};
    std::vector<std::unique_ptr<CEventCounter>> begins, ends;
};

} // namespace

TEST(XYZoomSelector, ADragZoomsToItsRectangleInOneGesture)
{
    Selector s;
    CPadHost host(s.selector);
    ASSERT_TRUE(host.ok);
    s.Drag(20, 30, 69, 79); // a 50 x 50 selection centred on (44.5, 54.5)
    s.ExpectGestures(1);
    const double zoom = 101.0 / 50;
    EXPECT_DOUBLE_EQ(s.xZoom.GetValue(), zoom);
    EXPECT_DOUBLE_EQ(s.yZoom.GetValue(), zoom);
    EXPECT_NEAR(s.xOffset.GetValue(), (zoom * 0.45 - 0.5) / (zoom - 1), 1e-12);
    EXPECT_NEAR(s.yOffset.GetValue(), (zoom * (1 - 1.1 / 2) - 0.5) / (zoom - 1), 1e-12);
    EXPECT_DOUBLE_EQ(s.x.GetValue(), 0.69);                              // the pointer also sets x and y
    EXPECT_EQ(s.selector.GetSelectorGraphics().GetSelection().width, 0); // the frame hides

    // Right to left over the same points: two pixels narrower.
    EXPECT_EQ(CGUIXYZoomSelectorMouseControl::SelectionBetween({69, 79}, {20, 30}),
              Core::C2DRectangle(21, 31, 48, 48));
    EXPECT_EQ(CGUIXYZoomSelectorMouseControl::SelectionBetween({20, 30}, {69, 79}),
              Core::C2DRectangle(20, 30, 50, 50));
}

TEST(XYZoomSelector, ClicksThinDragsAndReleasesOutside)
{
    Selector s;
    CPadHost host(s.selector);
    ASSERT_TRUE(host.ok);
    // A click at zoom 1: the zooms stay 1 and the offsets are not written.
    s.xOffset.SetValue(0.3);
    s.Drag(40, 40, 40, 40);
    s.ExpectGestures(1);
    EXPECT_DOUBLE_EQ(s.xZoom.GetValue(), 1);
    EXPECT_DOUBLE_EQ(s.xOffset.GetValue(), 0.3);

    // A one-pixel-wide drag leaves x alone and zooms y.
    s.Drag(40, 10, 40, 59);
    EXPECT_DOUBLE_EQ(s.xZoom.GetValue(), 1);
    EXPECT_DOUBLE_EQ(s.xOffset.GetValue(), 0.3);
    EXPECT_DOUBLE_EQ(s.yZoom.GetValue(), 101.0 / 50);

    // At x zoom 2 a click centres the view on the clicked point.
    s.selector.GetXControl().SetZoom(2);
    s.selector.GetXControl().SetOffset(0);
    s.Drag(80, 40, 80, 40);
    const double cx = (80.5 / 100 + 0) / 2;
    EXPECT_DOUBLE_EQ(s.xZoom.GetValue(), 2);
    EXPECT_NEAR(s.xOffset.GetValue(), (2 * cx - 0.5) / (2 - 1), 1e-12);

    // Released outside the window: the point is kept within the range's area.
    s.selector.GetXControl().SetZoom(1);
    s.Drag(50, 50, 150, 100);
    EXPECT_DOUBLE_EQ(s.xZoom.GetValue(), 101.0 / 51);
    s.ExpectGestures(3);
}

TEST(XYZoomSelector, AViewOffsetOutsideZeroToOneCountsAsItsNearestEnd)
{
    // A skin's offset is not bounded: far outside 0..1 it must act as 0 or 1, never overflow.
    struct Case
    {
        double offset, actsAs;
    };
    for (const Case& c : {Case{1e30, 1}, Case{-1e30, 0}, Case{3, 1}}) {
        double written[2][2];
        for (int run = 0; run < 2; ++run) {
            Selector s;
            CPadHost host(s.selector);
            ASSERT_TRUE(host.ok);
            for (auto* control : {&s.selector.GetXControl(), &s.selector.GetYControl()}) {
                control->SetZoom(2);
                control->SetOffset(run == 0 ? c.offset : c.actsAs);
            }
            s.Drag(60, 60, -500, -500);
            written[run][0] = s.xOffset.GetValue();
            written[run][1] = s.yOffset.GetValue();
        }
        EXPECT_DOUBLE_EQ(written[0][0], written[1][0]) << c.offset;
        EXPECT_DOUBLE_EQ(written[0][1], written[1][1]) << c.offset;
    }
}

TEST(XYZoomSelector, RightClicksAndTheResetModifierReset)
{
    Selector s;
    CPadHost host(s.selector);
    ASSERT_TRUE(host.ok);
    auto set = [&] {
        s.xZoom.SetValue(4), s.yZoom.SetValue(3), s.xOffset.SetValue(0.5), s.yOffset.SetValue(0.25);
    };
    auto expectDefaults = [&](const char* what) {
        EXPECT_DOUBLE_EQ(s.xZoom.GetValue(), 1) << what;
        EXPECT_DOUBLE_EQ(s.yZoom.GetValue(), 1) << what;
        EXPECT_DOUBLE_EQ(s.xOffset.GetValue(), 0) << what;
        EXPECT_DOUBLE_EQ(s.yOffset.GetValue(), 0) << what;
    };
    set();
    CPadHost::Move(30, 30);
    CPadHost::Button(1, true);
    CPadHost::Button(1, false);
    expectDefaults("right click");
    s.ExpectGestures(1);

    set();
    CPadHost::Key(kAltLeft, true);
    CPadHost::Button(0, true);
    CPadHost::Button(0, false);
    CPadHost::Key(kAltLeft, false);
    expectDefaults("alt click");
    s.ExpectGestures(1);

    // With Control as the modifier, Alt starts a drag instead and Control resets.
    s.selector.GetMouseControl().SetResetModifier(3);
    set();
    CPadHost::Key(kAltLeft, true);
    s.Drag(10, 10, 60, 60);
    CPadHost::Key(kAltLeft, false);
    EXPECT_DOUBLE_EQ(s.xZoom.GetValue(), 101.0 / 51); // from the view's own zoom, 1
    CPadHost::Key(kControlLeft, true);
    CPadHost::Button(0, true);
    CPadHost::Button(0, false);
    CPadHost::Key(kControlLeft, false);
    expectDefaults("control click");
    s.ExpectGestures(2);
}

namespace {
// Names the right and left button calls that reach it.
class CButtonLog final : public GUI::CMouseTarget
{
public:
    void OnLeftButtonDown(const GUI::IMouseEvent&) override { calls.push_back("left down"); }
    void OnRightButtonDown(const GUI::IMouseEvent&) override { calls.push_back("right down"); }
    void OnRightButtonUp(const GUI::IMouseEvent&) override { calls.push_back("right up"); }
    void OnRightClick(const GUI::IMouseEvent&) override { calls.push_back("right click"); }
    std::vector<std::string> calls;
};
} // namespace

// The right button's press and release reset the view and stay away from the target after the
// control (the light widget's default handling); the click and the left button go on to it.
TEST(XYZoomSelector, TheRightButtonStaysAwayFromTheDefaultTarget)
{
    Selector s;
    CButtonLog next;
    CGUIXYZoomSelectorMouseControl control(&next, s.selector);
    s.xZoom.SetValue(4);
    using GUI::TestHelpers::CFakeMouse;
    control.OnRightButtonDown(CFakeMouse(30, 30));
    control.OnRightButtonUp(CFakeMouse(30, 30));
    EXPECT_TRUE(next.calls.empty());
    EXPECT_DOUBLE_EQ(s.xZoom.GetValue(), 1);
    s.ExpectGestures(1);
    control.OnRightClick(CFakeMouse(30, 30));
    control.OnLeftButtonDown(CFakeMouse(30, 30, true));
    EXPECT_EQ(next.calls, (std::vector<std::string>{"right click", "left down"}));
}

TEST(XYZoomSelector, ThePictureOfTheFrameMidDrag)
{
    Selector s;
    CPadHost host(s.selector);
    ASSERT_TRUE(host.ok);
    s.selector.GetSelectorGraphics().SetFrameColor({255, 220, 0});
    CPadHost::Move(20, 30);
    CPadHost::Button(0, true);
    CPadHost::Move(70, 60);
    Graphics::CDIBBitmap picture({101, 101}, 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(picture.CreateDrawSurface());
    Graphics::SetSourceColor(*surface, {20, 24, 30}, 1);
    Graphics::FillRectangle(*surface, {0, 0, 101, 101});
    s.selector.GetGraphics()->Draw(*surface);
    surface->Flush();
    CPadHost::Button(0, false);
    EXPECT_EQ(s.selector.GetSelectorGraphics().GetSelection().width, 0);
    Tests::ExpectMatchesGolden(picture, "zoom_selector_frame.png", 0, 0);
}
