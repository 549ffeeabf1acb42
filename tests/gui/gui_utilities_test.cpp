#include "gui/gui_utilities.h"

#include <gtest/gtest.h>

#include "gui/window_layer.h"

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
    EXPECT_EQ(GetCenteredPosition(owner, {301, 201}), C2DPoint(249, 199));

    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    EXPECT_EQ(GetCenteredPosition(nullptr, {800, 600}), C2DPoint((w - 800) / 2, (h - 600) / 2));
    // Larger than the screen: the top-left edge stays visible.
    EXPECT_EQ(GetCenteredPosition(nullptr, {w + 200, 10}), C2DPoint(GetSystemMetrics(SM_XVIRTUALSCREEN), (h - 10) / 2));
    // An owner near the right edge pushes the window back onto the screen.
    SetWindowPos(owner, nullptr, w - 50, 0, 600, 400, SWP_NOZORDER);
    EXPECT_EQ(GetCenteredPosition(owner, {301, 201}).x, GetSystemMetrics(SM_XVIRTUALSCREEN) +
                                                             GetSystemMetrics(SM_CXVIRTUALSCREEN) - 301);
    EXPECT_FALSE(IsFrameworkWindow(owner));
    DestroyWindow(owner);
}

TEST(GuiUtilitiesTest, NestedDrawSurfaceSlotsRestore)
{
    auto* a = reinterpret_cast<Graphics::IDrawSurface*>(0x10);
    auto* b = reinterpret_cast<Graphics::IDrawSurface*>(0x20);
    Graphics::IDrawSurface* before = GetCurrentDrawSurface();
    Graphics::IDrawSurface* outer = SetCurrentDrawSurface(a);
    Graphics::IDrawSurface* inner = SetCurrentDrawSurface(b);
    EXPECT_EQ(GetCurrentDrawSurface(), b);
    SetCurrentDrawSurface(inner);
    EXPECT_EQ(GetCurrentDrawSurface(), a);
    SetCurrentDrawSurface(outer);
    EXPECT_EQ(GetCurrentDrawSurface(), before);
}
