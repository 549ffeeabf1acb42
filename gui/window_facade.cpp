/*
 * Answers questions about a window handle and changes the window through its framework object
 * where one is attached, otherwise through the native window functions. Size, visibility, focus
 * and reparenting look for a widget, while opacity looks for a top-level window object. The
 * message functions and the active window lookup go straight to the system.
 */
#include "gui/window_facade.h"

#include "win32/message_box.h"

#include "gui/widget_base.h"
#include "gui/window_base.h"

namespace Orlo::GUI {

// Makes no widget lookup: the result is device pixels, not the units of GetWindowOrWidgetSize.
Core::C2DSize GetWindowSize(HWND window)
{
    return GetWindowSizeInPixels(window);
}

Core::C2DSize GetWindowOrWidgetSize(HWND window)
{
    if (CWidgetBase* widget = GetWidgetFromWindow(window))
        return widget->GetSize();
    return GetWindowSizeInUnits(window);
}

bool IsWindowShown(HWND window)
{
    if (CWidgetBase* widget = GetWidgetFromWindow(window))
        return widget->IsShown();
    return IsNativeWindowVisible(window);
}

// The native fallback looks only at the layered style, which SetLayeredOpacity removes at full
// opacity.
bool IsWindowOpaque(HWND window)
{
    if (CWindowBase* object = GetWindowObjectFromWindow(window))
        return !object->IsTransparent();
    return IsNotLayeredWindow(window);
}

void FocusWindow(HWND window)
{
    if (CWidgetBase* widget = GetWidgetFromWindow(window))
        widget->SetFocus(true);
    else
        Win32::SetFocus(window);
}

void ReparentWidgetWindow(HWND window, HWND newParent)
{
    CWidgetBase* widget = GetWidgetFromWindow(window);
    CWidgetBase* parent = GetWidgetFromWindow(newParent);
    // Both handles must belong to widgets; a mixed pair takes the native path, which moves child
    // windows only.
    if (widget && parent)
        widget->Reparent(*parent);
    else
        ReparentNativeWindow(window, newParent);
}

void SetWindowOpacity(HWND window, float opacity)
{
    if (CWindowBase* object = GetWindowObjectFromWindow(window))
        object->SetOpacity(opacity);
    else
        SetLayeredOpacity(window, opacity);
}

int ShowErrorMessage(HWND parent, const char* text, const char* caption)
{
    return Win32::MessageBoxA(parent, text, caption, Win32::MB_ICONERROR);
}

int ShowInfoMessage(HWND parent, const char* text, const char* caption)
{
    return Win32::MessageBoxA(parent, text, caption, Win32::MB_ICONINFORMATION);
}

int ShowWarningMessage(HWND parent, const char* text, const char* caption)
{
    return Win32::MessageBoxA(parent, text, caption, Win32::MB_ICONWARNING);
}

HWND GetActiveDialogParent()
{
    // The layer activates owned pop-ups when they are shown, so the active window is already the
    // last active pop-up of its owner chain.
    return Win32::GetActiveWindow();
}

} // namespace Orlo::GUI
