#pragma once

#include "win32/window.h"

// The frame a window manager puts around a top-level window, which the window's own rectangle
// leaves out (as the platform's GetWindowRect leaves out the extended frame it draws).
namespace Orlo::Win32 {

// The window's rectangle on the screen with that frame (the platform's extended frame bounds);
// a child's, or a window's without a window manager, is its own rectangle. False for a window
// that is not one of this thread's.
BOOL GetWindowFrameBounds(HWND window, RECT* bounds);

} // namespace Orlo::Win32
