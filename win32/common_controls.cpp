/*
 * Ties the class names of the tab control and the tooltip to their window procedures through one
 * reused class record.
 */
#include "win32/common_controls.h"

#include "win32/standard_controls_internal.h"

namespace Orlo::Win32 {

LRESULT TabControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

namespace Controls {

// Called once, inside the registration of the standard controls.
void RegisterCommonControls()
{
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.style = CS_DBLCLKS;
    c.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    c.lpfnWndProc = TabControlProc;
    c.lpszClassName = u"SysTabControl32";
    RegisterClassExW(&c);
    // The record still holds the tab class's values: without this reset tooltips would take
    // CS_DBLCLKS too, while the size and arrow cursor carry over on purpose.
    c.style = 0;
    c.lpfnWndProc = TooltipProc;
    c.lpszClassName = u"tooltips_class32";
    RegisterClassExW(&c);
}

} // namespace Controls
} // namespace Orlo::Win32
