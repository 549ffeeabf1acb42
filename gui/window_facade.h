#pragma once

#include "gui/window_layer.h"

// What the rest of the program calls for any window handle: these prefer the framework object
// of the window (its widget or its top-level window object) and fall back to the native window.
// Window thread only.
namespace Orlo::GUI {

Core::C2DSize GetWindowSize(HWND window); // pixels
Core::C2DSize GetWindowOrWidgetSize(HWND window);
bool IsWindowShown(HWND window);
bool IsWindowOpaque(HWND window);
void FocusWindow(HWND window);
void ReparentWidgetWindow(HWND window, HWND newParent);
void SetWindowOpacity(HWND window, float opacity);
// The system message boxes with the error, information and warning icons (UTF-8 texts); the
// box's answer (0 when it could not be shown).
int ShowErrorMessage(HWND parent, const char* text, const char* caption);
int ShowInfoMessage(HWND parent, const char* text, const char* caption);
int ShowWarningMessage(HWND parent, const char* text, const char* caption);
// The window a dialog should be owned by: the active window; null without one.
HWND GetActiveDialogParent();

} // namespace Orlo::GUI
