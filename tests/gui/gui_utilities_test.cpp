/*
 * Checks window centring, the current draw surface slot and the helpers that act on an object's
 * top-level window. The centring and top-level tests create real popup windows at known screen
 * positions, so expected coordinates follow from plain arithmetic, and they destroy those windows
 * at the end. Widgets are nested inside a plain window in the last test, and messages are pumped
 * after creation and again after destruction.
 */
#include "gui/gui_utilities.h"

#include <gtest/gtest.h>

#include "gui/widget.h"
#include "gui/widget_adapter.h"
#include "gui/window_classes.h"
#include "gui/window_layer.h"
#include "gui_test_helpers.h"

using namespace Orlo;
using namespace Orlo::GUI;
using namespace Orlo::Win32;
using Core::C2DPoint;

TEST(GuiUtilitiesTest, WindowsCentreOverTheirOwnerOrTheScreen)
{
    WNDCLASSEXA plain{};
    plain.cbSize = sizeof plain;
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = "UtilitiesTestPlain";
    RegisterClassExA(&plain);
    HWND owner = CreateWindowExA(0, "UtilitiesTestPlain", nullptr, WS_POPUP, 100, 100, 600, 400, nullptr, nullptr,
                                 nullptr, nullptr);
    // Half the spare room, rounded down, is added to the owner's corner: 100 + (600 - 301) / 2 =
    // 249 and 100 + (400 - 201) / 2 = 199. The odd sizes pin the rounding.
    EXPECT_EQ(GetCenteredPosition(owner, {301, 201}), C2DPoint(249, 199));

    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(GetCenteredPosition(nullptr, {800, 600}), C2DPoint((w - 800) / 2, (h - 600) / 2));
    // Larger than the screen: the top-left edge stays visible.
    EXPECT_EQ(GetCenteredPosition(nullptr, {w + 200, 10}), C2DPoint(GetSystemMetrics(SM_XVIRTUALSCREEN), (h - 10) / 2));
    // An owner near the right edge pushes the window back onto the screen.
    SetWindowPos(owner, nullptr, w - 50, 0, 600, 400, SWP_NOZORDER);
    // Plain centring would give x = w - 50 + 149 = w + 99. The expected value instead puts the
    // window's right edge exactly on the right edge of the virtual screen.
    EXPECT_EQ(GetCenteredPosition(owner, {301, 201}).x, GetSystemMetrics(SM_XVIRTUALSCREEN) +
                                                             GetSystemMetrics(SM_CXVIRTUALSCREEN) - 301);
    EXPECT_FALSE(IsFrameworkWindow(owner));
    DestroyWindow(owner);
}

TEST(GuiUtilitiesTest, NestedDrawSurfaceSlotsRestore)
{
    // Made-up addresses suffice because the test compares the pointers and does not dereference
    // them.
    auto* a = reinterpret_cast<Graphics::IDrawSurface*>(0x10);
    auto* b = reinterpret_cast<Graphics::IDrawSurface*>(0x20);
    Graphics::IDrawSurface* before = GetCurrentDrawSurface();
    Graphics::IDrawSurface* outer = SetCurrentDrawSurface(a);
    Graphics::IDrawSurface* inner = SetCurrentDrawSurface(b);
    EXPECT_EQ(GetCurrentDrawSurface(), b);
    // Each set returns the previous surface, so inner holds a and outer holds the initial value.
    // Restoring must run in reverse order, as here, to end at the starting state.
    SetCurrentDrawSurface(inner);
    EXPECT_EQ(GetCurrentDrawSurface(), a);
    SetCurrentDrawSurface(outer);
    EXPECT_EQ(GetCurrentDrawSurface(), before);
}

namespace {

class CNestedChild final : public CWidget
{
public:
    bool CreateInWidget(IWidget& parent) override { return CreateChildWindowIn(parent, true, false, 0); }
};

class COwnedDialog final : public CFrameWindow
{
};

// WS_POPUP gives no border or caption, so the client origin lies exactly at x, y. The registration
// result is ignored because an earlier call may have registered the class already; creation then
// uses that one. The caller destroys the window.
HWND UtilitiesPlainWindow(int x, int y, int width, int height)
{
    WNDCLASSEXA plain{};
    plain.cbSize = sizeof plain;
    plain.lpfnWndProc = DefWindowProcW;
    plain.lpszClassName = "UtilitiesTestPlain";
    RegisterClassExA(&plain);
    return CreateWindowExA(0, "UtilitiesTestPlain", nullptr, WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr,
                           nullptr, nullptr, nullptr);
}

} // namespace

TEST(GuiUtilitiesTest, ObjectFormsGoThroughTheObjectsTopLevelWindow)
{
    HWND top = UtilitiesPlainWindow(100, 100, 300, 200);
    HWND other = UtilitiesPlainWindow(500, 100, 50, 50);
    EXPECT_FALSE(IsFrameworkWindow(top));
    {
        // The block destroys these widgets before the top-level window goes away, innermost first,
        // as locals die in reverse order.
        CNestedChild outer, middle, inner;
        outer.SetPosition({10, 20});
        outer.SetSize({150, 100});
        middle.SetPosition({5, 5});
        middle.SetSize({100, 80});
        inner.SetPosition({3, 4});
        inner.SetSize({20, 20});
        // The top window is not a framework window, so it is reached through the widget that
        // GetWidgetForWindow supplies for it.
        ASSERT_TRUE(outer.CreateIn(*GetWidgetForWindow(top)));
        ASSERT_TRUE(middle.CreateIn(outer));
        ASSERT_TRUE(inner.CreateIn(middle));
        TestHelpers::Pump();

        // Three levels deep, the frame is the top-level window; a widget without a window has none.
        EXPECT_EQ(GetTopLevelWindow(inner), top);
        CNestedChild loose;
        EXPECT_EQ(GetTopLevelWindow(loose), nullptr);
        EXPECT_FALSE(IsInActiveWindow(loose));
        EXPECT_TRUE(IsFrameworkWindow(inner.GetNativeHandle()));
        EXPECT_FALSE(IsFrameworkWindow(other));

        // Points are in the top-level window's client coordinates.
        C2DPoint point(5, 7);
        // The widget's own offset must not be added. Inner lies at 18, 29 within the top window,
        // so widget-relative coordinates would give 123, 136 instead of 105, 107.
        ObjectClientToScreen(inner, point);
        EXPECT_EQ(point, C2DPoint(105, 107));
        ObjectScreenToClient(middle, point);
        EXPECT_EQ(point, C2DPoint(5, 7));

        SetActiveWindow(top);
        EXPECT_TRUE(IsInActiveWindow(inner));
        SetActiveWindow(other);
        EXPECT_FALSE(IsInActiveWindow(inner));

        // A window of ours centres over its owner.
        COwnedDialog dialog;
        dialog.SetSize({101, 51});
        ASSERT_TRUE(dialog.Create(top));
        CenterWindow(dialog);
        // The size is read back rather than assumed, since the window may not keep the requested
        // one. At 101 by 51 the expected position would be 199, 174.
        const Core::C2DSize size = dialog.GetSize();
        EXPECT_EQ(dialog.GetPosition(),
                  C2DPoint(100 + (300 - size.width) / 2, 100 + (200 - size.height) / 2));
    }
    DestroyWindow(other);
    DestroyWindow(top);
    // Drains what destruction left in the thread's queue, so that it does not reach a later test.
    TestHelpers::Pump();
}
