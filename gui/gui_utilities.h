#pragma once

#include "gui/gui_objects.h"

namespace Orlo::Graphics {
class IDrawSurface;
} // namespace Orlo::Graphics

// Helpers shared by windows, widgets and dialogs. GUI thread only.
namespace Orlo::GUI {

// Centres a window over its owner, or the screen without one, kept on the virtual screen; a
// second pass follows when the move changed the window's size (another scale).
void CenterWindow(IWindow& window);
void ComputeCenteredPosition(IWindow& window);
// Where a window of that size goes: centred over the owner (or the screen when null), moved
// onto the virtual screen.
Core::C2DPoint GetCenteredPosition(HWND owner, const Core::C2DSize& size);
// Between client coordinates of the object's window and the screen.
void ObjectClientToScreen(IObject& object, Core::C2DPoint& point);
void ObjectScreenToClient(IObject& object, Core::C2DPoint& point);
// The first window without WS_CHILD above the object; null when the chain ends first.
HWND GetTopLevelWindow(IObject& object);
bool IsInActiveWindow(IObject& object);
bool IsFrameworkWindow(HWND window); // it carries a widget of ours
// The surface a drawing script currently draws on; Set returns the previous one.
Graphics::IDrawSurface* GetCurrentDrawSurface();
Graphics::IDrawSurface* SetCurrentDrawSurface(Graphics::IDrawSurface* surface);
// Raised by every SetCurrentDrawSurface: a script's view of the current surface is valid only
// while the generation it was taken in lasts.
unsigned long long GetCurrentDrawSurfaceGeneration();

} // namespace Orlo::GUI
