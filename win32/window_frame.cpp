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
    // The window's place is its client area's; the window manager's frame lies around it.
    const RECT frame = window->surface->GetFrameExtents();
    bounds->left -= frame.left;
    bounds->top -= frame.top;
    bounds->right += frame.right;
    bounds->bottom += frame.bottom;
    return TRUE;
}

} // namespace Orlo::Win32
