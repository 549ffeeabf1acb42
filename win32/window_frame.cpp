#include "win32/window_frame.h"

#include "win32/window_internal.h"

namespace Orlo::Win32 {

BOOL GetWindowFrameBounds(HWND handle, RECT* bounds)
{
    const std::shared_ptr<Detail::CWindow> window = Detail::FindOwnWindow(handle);
    if (!window || !bounds || !GetWindowRect(handle, bounds))
        return FALSE;
    if (window->parent || !window->surface)
        return TRUE;
    // The window's corner is the frame's (the window manager moves the client in by the frame).
    const RECT frame = window->surface->GetFrameExtents();
    bounds->right += frame.left + frame.right;
    bounds->bottom += frame.top + frame.bottom;
    return TRUE;
}

} // namespace Orlo::Win32
