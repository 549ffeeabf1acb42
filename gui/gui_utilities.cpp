/*
 * Places windows on the screen and converts points between an object's client area and the screen.
 * CenterWindow goes through ComputeCenteredPosition to GetCenteredPosition, which does the
 * arithmetic without moving anything. Apart from that, the code keeps one shared current draw
 * surface and a counter beside it that tells holders when their view is stale.
 */
#include "gui/gui_utilities.h"

#include "gui/window_layer.h"

namespace Orlo::GUI {

using namespace Win32;

void ComputeCenteredPosition(IWindow& window)
{
    window.SetPosition(GetCenteredPosition(window.GetParentWindow(), window.GetSize()));
}

Core::C2DPoint GetCenteredPosition(HWND owner, const Core::C2DSize& size)
{
    Core::C2DPoint position;
    if (owner) {
        Core::C2DPoint origin = GetWindowScreenPosition(owner);
        Core::C2DSize outer = GetWindowOuterSize(owner);
        // An owner at x 100 and 800 wide centres a 400 wide window at 100 + (800 - 400) / 2 = 300.
        // A window wider than its owner gets a negative offset and overhangs both sides evenly.
        position = {origin.x + (outer.width - size.width) / 2, origin.y + (outer.height - size.height) / 2};
    } else {
        position = {(GetSystemMetricForDpi(SM_CXSCREEN) - size.width) / 2,
                    (GetSystemMetricForDpi(SM_CYSCREEN) - size.height) / 2};
    }
    return ConstrainToScreen({position, size});
}

void CenterWindow(IWindow& window)
{
    Core::C2DSize before = window.GetSize();
    ComputeCenteredPosition(window);
    if (window.GetSize() != before)
        ComputeCenteredPosition(window);
}

void ObjectClientToScreen(IObject& object, Core::C2DPoint& point)
{
    ClientToScreenPoint(object.GetParentWindow(), point);
}

void ObjectScreenToClient(IObject& object, Core::C2DPoint& point)
{
    ScreenToClientPoint(object.GetParentWindow(), point);
}

HWND GetTopLevelWindow(IObject& object)
{
    return GetTopLevelWindow(object.GetParentWindow());
}

bool IsInActiveWindow(IObject& object)
{
    HWND top = GetTopLevelWindow(object);
    // Without the null test, an object with no top-level window would match when GetActiveWindow
    // returns null.
    return top && top == GetActiveWindow();
}

bool IsFrameworkWindow(HWND window)
{
    return GetWidgetFromWindow(window) != nullptr;
}

namespace {
Graphics::IDrawSurface* g_currentDrawSurface = nullptr;
unsigned long long g_currentDrawSurfaceGeneration = 0;
} // namespace

Graphics::IDrawSurface* GetCurrentDrawSurface()
{
    return g_currentDrawSurface;
}

Graphics::IDrawSurface* SetCurrentDrawSurface(Graphics::IDrawSurface* surface)
{
    Graphics::IDrawSurface* previous = g_currentDrawSurface;
    g_currentDrawSurface = surface;
    // Counts even when the same surface is set again, so restoring the previous surface does not
    // revive older views.
    ++g_currentDrawSurfaceGeneration;
    return previous;
}

unsigned long long GetCurrentDrawSurfaceGeneration()
{
    return g_currentDrawSurfaceGeneration;
}

} // namespace Orlo::GUI
