/*
 * Exercises the functions that sit between the framework and native windows: objects attached to
 * handles, class registration, conversion between units and pixels, geometry, z-order, styles and
 * input state. The fixture registers one plain window class for the suite, and the tests build
 * real windows from it with Top and Child. A test that changes the scale or injects input calls
 * Pump before it asserts, so that pending messages are handled first. The scale outlives a single
 * test, so TearDown sets it back to 1.0 after destroying the top-level windows.
 */
#include "gui/window_layer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

#include "gui/native_events.h"
#include "win32/window_driver.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Core::C2DPoint;
using Core::C2DRectangle;
using Core::C2DSize;

namespace {

// The "transparent" property is a switch a test can set on one window: while it is present, hit
// tests answer HTTRANSPARENT, otherwise the system default applies. No second window class is
// needed for that.
LRESULT CALLBACK_Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCHITTEST && GetPropA(window, "transparent"))
        return HTTRANSPARENT;
    return DefWindowProcW(window, message, wParam, lParam);
}

class WindowLayerTest : public ::testing::Test
{
protected:
    // Runs once for the suite, since a class name can be registered only once per module. The
    // manual clock is switched on here and stays on for the tests of this suite.
    static void SetUpTestSuite()
    {
        WNDCLASSEXA plain{};
        plain.cbSize = sizeof plain;
        plain.lpfnWndProc = CALLBACK_Plain;
        plain.lpszClassName = "LayerTestPlain";
        RegisterClassExA(&plain);
        Testing::UseManualClock(true);
    }

    void TearDown() override
    {
        // A test may already have destroyed its window, so IsWindow filters out dead handles and
        // null is passed in their place.
        for (HWND w : m_created)
            DestroyWindowIfAny(IsWindow(w) ? w : nullptr);
        // The scale is reset before the last Pump, so messages caused by the reset or by the
        // destruction do not reach the next test.
        Testing::SetScale(1.0);
        Pump();
    }

    // WS_POPUP without a border makes the client area as large as the window, so the sizes
    // asserted below need no allowance for a frame.
    HWND Top(int x, int y, int w, int h)
    {
        HWND window = CreateWindowExA(0, "LayerTestPlain", "top", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                      nullptr, nullptr);
        m_created.push_back(window);
        return window;
    }

    // Children are not recorded in m_created: the system destroys them together with their parent.
    static HWND Child(HWND parent, int x, int y, int w, int h)
    {
        return CreateWindowExA(0, "LayerTestPlain", nullptr, WS_CHILD | WS_VISIBLE, x, y, w, h, parent, nullptr,
                               nullptr, nullptr);
    }

    // Dispatches until the queue is empty and then returns rather than waiting. There is no
    // TranslateMessage, so key messages produce no character messages.
    static void Pump()
    {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }

    // Top-level windows made by Top, in order of creation; entries may be dead handles by the time
    // TearDown runs.
    std::vector<HWND> m_created;
};


} // namespace

TEST_F(WindowLayerTest, ObjectsAreFoundThroughWindowPropertiesUntilRemoved)
{
    HWND top = Top(0, 0, 50, 50);
    HWND child = Child(top, 0, 0, 10, 10);
    // The addresses of two local ints serve as distinct object pointers. They are compared and
    // must not be dereferenced, as no widget or window object lives there.
    int widgetTag = 0, windowTag = 0;
    auto* widget = reinterpret_cast<CWidgetBase*>(&widgetTag);
    auto* object = reinterpret_cast<CWindowBase*>(&windowTag);

    EXPECT_EQ(GetWidgetFromWindow(child), nullptr);
    EXPECT_EQ(SetWidgetOfWindow(child, widget), 1);
    EXPECT_EQ(SetWindowObjectOfWindow(top, object), 1);
    EXPECT_EQ(GetWidgetFromWindow(child), widget);
    EXPECT_EQ(GetWindowObjectFromWindow(top), object);
    EXPECT_EQ(GetWidgetFromWindow(top), nullptr); // the two atoms are apart
    EXPECT_EQ(SetWidgetOfWindow(child, widget), 1); // a second attach replaces the first
    EXPECT_EQ(GetWidgetFromWindow(child), widget);

    // Attaching null is how an object is removed. The result is 1 when there was something to
    // remove and 0 when there was not.
    EXPECT_EQ(SetWidgetOfWindow(child, nullptr), 1);
    EXPECT_EQ(SetWidgetOfWindow(child, nullptr), 0); // nothing left to remove
    EXPECT_EQ(GetWidgetFromWindow(child), nullptr);

    EXPECT_FALSE(IsNullWindow(top));
    MarkNullWindow(top, true);
    EXPECT_TRUE(IsNullWindow(top));
    MarkNullWindow(top, false);
    EXPECT_FALSE(IsNullWindow(top));

    // Detaches the object while the handle is still valid; the lookup after DestroyWindow then
    // runs on a dead handle.
    SetWindowObjectOfWindow(top, nullptr);
    DestroyWindow(top);
    EXPECT_EQ(GetWindowObjectFromWindow(top), nullptr); // a dead handle finds nothing
    EXPECT_EQ(GetWidgetFromWindow(nullptr), nullptr);
    EXPECT_EQ(SetWidgetOfWindow(nullptr, widget), 0);
}

TEST_F(WindowLayerTest, ClassNamesCarryTheModulePrefixAndRegisterOnce)
{
    // A suffix of its own: the window classes register theirs when their tests run first.
    std::string name = MakeWindowClassName("_Orlo_GUI_LayerTestClass_");
    ASSERT_NE(name.find("::_Orlo_GUI_LayerTestClass_"), std::string::npos);
    // Something must stand before the "::", and the next check shows that this prefix does not
    // depend on the suffix.
    EXPECT_GT(name.find("::"), 0u);
    EXPECT_EQ(name.substr(0, name.find("::")), MakeWindowClassName("x").substr(0, name.find("::")));

    WNDCLASSEXA description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = DefWindowProcW;
    description.lpszClassName = name.c_str();
    // Taken as a starting value because other tests may have registered classes in the same
    // process. Two attempts with one name must raise it by exactly one.
    size_t before = GetWindowClassManager().GetCount();
    EXPECT_TRUE(RegisterWindowClass(description));
    EXPECT_FALSE(RegisterWindowClass(description)); // the system refuses the second
    EXPECT_EQ(GetWindowClassManager().GetCount(), before + 1);
    EXPECT_TRUE(GetWindowClassManager().IsRegistered(name.c_str()));
    // Windows are still made with the class registered first.
    HWND window = CreateWindowExA(0, name.c_str(), nullptr, WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
}

TEST_F(WindowLayerTest, UnitsConvertAt144DpiWithHalvesAwayFromZero)
{
    HWND top = Top(0, 0, 100, 100);
    // 1.5 times the base of 96 DPI gives the 144 expected below.
    Testing::SetScale(1.5);
    Pump();
    ASSERT_TRUE(IsDpiAware());
    EXPECT_EQ(GetWindowDpi(top), 144u);
    EXPECT_DOUBLE_EQ(GetWindowScaleFactor(top), 1.5);
    // 3 * 1.5 = 4.5 becomes 5 and -4.5 becomes -5, so a point and its mirror image stay symmetric.
    // On the way back 5 / 1.5 = 3.33 rounds to 3, which restores the original value.
    EXPECT_EQ(ToDevicePoint(top, {3, -3}), C2DPoint(5, -5));
    EXPECT_EQ(ToFrameworkUnits(top, C2DPoint(5, -5)), C2DPoint(3, -3));
    // 10 * 1.5 is exactly 15, while 1 * 1.5 = 1.5 rounds up to 2.
    EXPECT_EQ(ToDeviceSize(top, {10, 1}), C2DSize(15, 2));
    EXPECT_EQ(ToFrameworkRectangle(top, {3, 3, 6, 9}), C2DRectangle(2, 2, 4, 6));
    // A skin's size near int's end saturates in pixels rather than converting out of range.
    const int kLimit = std::numeric_limits<int>::max();
    EXPECT_EQ(ToDeviceSize(top, {kLimit, 10}), C2DSize(kLimit, 15));
    EXPECT_EQ(ToDevicePoint(top, {-kLimit, 0}), C2DPoint(std::numeric_limits<int>::min(), 0));

    // A DPI-unaware thread sees units and pixels as one.
    {
        // Awareness belongs to the thread, so the scope must end before the later checks, which
        // expect the 1.5 scale again.
        CThreadDpiAwarenessScope unaware(DPI_AWARENESS_CONTEXT_UNAWARE);
        EXPECT_FALSE(IsDpiAware());
        EXPECT_EQ(ToDevicePoint(top, {3, -3}), C2DPoint(3, -3));
        EXPECT_DOUBLE_EQ(GetWindowScaleFactor(top), 1.0);
    }
    EXPECT_TRUE(IsDpiAware()); // the scope restored the awareness
    // Without a window the factor is 1.0, even though the scale is 1.5 at this point.
    EXPECT_DOUBLE_EQ(GetWindowScaleFactor(nullptr), 1.0);

    // The screen's size is given in units at the screen's DPI; other metrics stay at 96 DPI.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // Adding 0.5 before the cast rounds to the nearest unit: a screen 1920 pixels wide would be
    // 1280 units.
    EXPECT_EQ(GetSystemMetricForDpi(SM_CXSCREEN), int(width / 1.5 + 0.5));
    EXPECT_EQ(GetSystemMetricForDpi(SM_CYSCREEN), int(height / 1.5 + 0.5));
    EXPECT_EQ(GetSystemMetricForDpi(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN));
}

TEST_F(WindowLayerTest, ScaleRectangleCoversTheScaledArea)
{
    // Rectangles are x, y, width and height. The edges are scaled and rounded outward, not the
    // size: for {1, 1, 1, 1} at 1.5 the left edge 1.5 goes down to 1 and the right edge 2 * 1.5 is
    // 3, so the width becomes 2.
    struct Case
    {
        C2DRectangle in;
        double sx, sy;
        C2DRectangle out;
    };
    const Case cases[] = {
        {{1, 1, 1, 1}, 1.5, 1.5, {1, 1, 2, 2}},
        {{1, 1, 1, 1}, 1.0, 1.0, {1, 1, 1, 1}},
        {{1, 1, 1, 1}, 0.0, 2.0, {1, 1, 1, 1}}, // a scale not above 0 gives a copy
        {{-3, -1, 3, 1}, 1.5, 2.0, {-5, -2, 5, 2}},
        {{INT_MAX - 1, 0, 1, 1}, 4.0, 1.0, {INT_MIN, 0, 0, 1}}, // both edges beyond the int range
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleRectangle(c.in, c.sx, c.sy), c.out) << c.in.x << "," << c.sx;
}

TEST_F(WindowLayerTest, ScaleForWidthFollowsTheRealPixelSize)
{
    HWND top = Top(0, 0, 100, 60);
    HWND child = Child(top, 0, 0, 30, 20);
    // A reference width of 0 cannot be divided by, so the result falls back to the window's own
    // scale factor.
    EXPECT_DOUBLE_EQ(GetWindowScaleFactorForWidth(child, {0, 20}), GetWindowScaleFactor(child));
    EXPECT_DOUBLE_EQ(GetWindowScaleFactorForWidth(child, {30, 20}), 1.0);
    // The factor is real size over reference size: 30 / 20 = 1.5 here, and 60 / 40 = 1.5 for the
    // height below.
    EXPECT_DOUBLE_EQ(GetWindowScaleFactorForWidth(child, {20, 20}), 1.5);
    EXPECT_DOUBLE_EQ(GetWindowScaleFactorForHeight(top, {100, 40}), 1.5); // client height of a top level
}

TEST_F(WindowLayerTest, ConstrainToScreenKeepsTheTopLeftVisible)
{
    // The virtual screen spans the monitors and its origin may be negative, so the expected values
    // are built from the metrics instead of from 0.
    int w = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int h = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    int l = GetSystemMetrics(SM_XVIRTUALSCREEN);
    int t = GetSystemMetrics(SM_YVIRTUALSCREEN);
    EXPECT_EQ(ConstrainToScreen({l + 10, t + 10, 20, 20}), C2DPoint(l + 10, t + 10));
    // The rectangle sticks out at the right and bottom and is shifted back until its far edges
    // touch the screen's.
    EXPECT_EQ(ConstrainToScreen({l + w - 5, t + h - 5, 20, 30}), C2DPoint(l + w - 20, t + h - 30));
    // Wider than the screen by 100, it cannot fit, so the left edge wins and x is l. The top, 40
    // above the screen, comes down to t.
    EXPECT_EQ(ConstrainToScreen({l + 50, t - 40, w + 100, 10}), C2DPoint(l, t));
}

TEST_F(WindowLayerTest, GeometryOfChildAndTopLevelWindows)
{
    HWND top = Top(100, 50, 200, 100);
    HWND child = Child(top, 10, 20, 30, 40);
    EXPECT_TRUE(IsChildWindow(child));
    EXPECT_EQ(GetTopLevelWindow(child), top);
    EXPECT_EQ(GetTopLevelWindow(Child(child, 0, 0, 5, 5)), top);
    EXPECT_EQ(GetTopLevelWindow(nullptr), nullptr);
    EXPECT_EQ(GetParentWindow(child), top);
    EXPECT_EQ(GetParentWindow(top), nullptr);
    // A child's position is relative to its parent. A top-level window gives (0, 0) here, and its
    // place on the screen comes from GetWindowScreenPosition.
    EXPECT_EQ(GetWindowPosition(child), C2DPoint(10, 20));
    EXPECT_EQ(GetWindowPosition(top), C2DPoint(0, 0));
    EXPECT_EQ(GetPositionInParentWindow(child), C2DPoint(10, 20));
    EXPECT_EQ(GetWindowScreenPosition(top), C2DPoint(100, 50));
    EXPECT_EQ(GetWindowSizeInUnits(child), C2DSize(30, 40));

    SetChildWindowPosition(child, {15, 25});
    // Moves relative to the current position: (15, 25) plus (1, -1) is (16, 24).
    MoveChildWindowBy(child, {1, -1});
    EXPECT_EQ(GetWindowPosition(child), C2DPoint(16, 24));
    SetWindowSize(child, {7, 8});
    EXPECT_EQ(GetWindowSizeInUnits(child), C2DSize(7, 8));
    SetWindowSize(top, {120, 90});
    EXPECT_EQ(GetClientSize(top), C2DSize(120, 90));

    C2DPoint p{0, 0};
    ClientToScreenPoint(child, p);
    // The child's client origin is the top window's (100, 50) plus (16, 24). Converting back
    // through the top window leaves just the child's offset.
    EXPECT_EQ(p, C2DPoint(116, 74));
    ScreenToClientPoint(top, p);
    EXPECT_EQ(p, C2DPoint(16, 24));

    // At 144 DPI positions and sizes come back in units.
    Testing::SetScale(1.5);
    Pump();
    SetChildWindowPosition(child, {10, 10});
    EXPECT_EQ(GetWindowPosition(child), C2DPoint(10, 10));
    // The native rectangle is read directly, to show that 10 units were placed as 15 pixels and
    // not merely read back as they were written.
    RECT r{};
    GetWindowRect(child, &r);
    POINT origin{r.left, r.top};
    ScreenToClient(top, &origin);
    EXPECT_EQ(origin.x, 15);
}

TEST_F(WindowLayerTest, ZOrderPlacesWindowsAmongSiblings)
{
    HWND top = Top(0, 0, 50, 50);
    HWND a = Child(top, 0, 0, 5, 5);
    HWND b = Child(top, 0, 0, 5, 5);
    HWND c = Child(top, 0, 0, 5, 5);
    // Lists the children from the topmost down, read afresh from the system at each call.
    auto order = [&] {
        std::vector<HWND> out;
        for (HWND w = GetWindow(top, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            out.push_back(w);
        return out;
    };
    // The order right after creation is not assumed; just the number of siblings is checked.
    std::vector<HWND> initial = order();
    ASSERT_EQ(initial.size(), 3u);
    PlaceWindowAtTop(a);
    EXPECT_EQ(order().front(), a);
    PlaceWindowAtBottom(a);
    EXPECT_EQ(order().back(), a);
    PlaceWindowAfter(a, order().front());
    EXPECT_EQ(order()[1], a);
    // With a second of three, the last window is a different one, and placing it before a must
    // leave it directly above a.
    HWND last = order().back();
    PlaceWindowBefore(last, a);
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), last);
    PlaceWindowBefore(last, a); // already in front: nothing moves
    EXPECT_EQ(GetWindow(a, GW_HWNDPREV), last);
    EXPECT_EQ(order().size(), 3u);
    (void)b;
    (void)c;
}

TEST_F(WindowLayerTest, LayeredOpacityAndWindowFlags)
{
    HWND top = Top(0, 0, 50, 50);
    SetLayeredOpacity(top, 0.999f);
    EXPECT_FALSE(IsNotLayeredWindow(top));
    BYTE alpha = 0;
    GetLayeredWindowAttributes(top, nullptr, &alpha, nullptr);
    // 0.999 * 255 = 254.7 is cut to 254, so an opacity just below 1 does not become fully opaque.
    EXPECT_EQ(alpha, 254);
    // Full opacity takes the layered style off again instead of keeping it with an alpha of 255.
    SetLayeredOpacity(top, 1.0f);
    EXPECT_TRUE(IsNotLayeredWindow(top));

    HWND child = Child(top, 0, 0, 10, 10);
    EXPECT_FALSE(IsTabStopWindow(child));
    SetWindowStyleBits(child, WS_TABSTOP, true);
    EXPECT_TRUE(IsTabStopWindow(child));
    SetWindowStyleBits(child, WS_TABSTOP, false);
    EXPECT_FALSE(IsTabStopWindow(child));

    EXPECT_TRUE(IsNativeWindowVisible(child));
    ShowNativeWindow(child, false);
    EXPECT_FALSE(IsNativeWindowVisible(child));

    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows, and "e" is one.
    SetWindowTextUtf8(top, "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(GetWindowTextUtf8(top), "Gr\xC3\xBC\xC3\x9F" "e");

    EXPECT_TRUE(IsWindowOpaqueAt(child, {1, 1}));
    // A property needs a non-null value; the window's own handle serves, since CALLBACK_Plain
    // tests just for presence.
    SetPropA(child, "transparent", child);
    EXPECT_FALSE(IsWindowOpaqueAt(child, {1, 1}));
    // Removed before the next hit test, which would otherwise answer HTTRANSPARENT instead of
    // HTCLIENT.
    RemovePropA(child, "transparent");

    // An lParam of 0 is the screen point (0, 0), which lies inside the child, and the answer
    // travels back in the event object.
    CWin32NativeEvent event(child, WM_NCHITTEST, 0, 0);
    SendNativeMessage(child, event);
    EXPECT_EQ(event.GetResult(), HTCLIENT);
}

TEST_F(WindowLayerTest, SystemColoursAndInputState)
{
    DWORD text = GetSysColor(COLOR_WINDOWTEXT);
    DWORD back = GetSysColor(COLOR_WINDOW);
    // GetSysColor packs red into the lowest byte, then green, then blue, hence the shifts by 8 and
    // 16.
    EXPECT_EQ(GetSystemColor(0), (CSystemColor{uint8_t(text), uint8_t(text >> 8), uint8_t(text >> 16)}));
    for (int kind : {1, 2, 3})
        EXPECT_EQ(GetSystemColor(kind), (CSystemColor{uint8_t(back), uint8_t(back >> 8), uint8_t(back >> 16)}));
    // A kind outside 0 to 3 gives a default colour.
    EXPECT_EQ(GetSystemColor(4), CSystemColor{});

    HWND top = Top(0, 0, 50, 50);
    // Key input goes to the window with the focus, so it is set before the key is injected.
    SetFocus(top);
    Testing::InjectKey(0xFFE1 /* Shift_L */, true);
    Pump();
    EXPECT_TRUE(IsModifierKeyDown(1));
    EXPECT_FALSE(IsModifierKeyDown(2)); // no such kind
    // The release is checked, and it also keeps the key from staying down for later tests.
    Testing::InjectKey(0xFFE1, false);
    Pump();
    EXPECT_FALSE(IsModifierKeyDown(1));

    // The point lies inside the 50 by 50 window, so the button press that follows lands on it.
    Testing::InjectPointerMove(10, 10);
    Testing::InjectButton(0, true);
    Pump();
    EXPECT_TRUE(IsMouseButtonDown(0));
    EXPECT_FALSE(IsMouseButtonDown(7));
    Testing::InjectButton(0, false);
    Pump();
    EXPECT_EQ(GetMousePosition(), C2DPoint(10, 10));
}
