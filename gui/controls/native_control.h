#pragma once

#include <memory>

#include "core/char_string.h"
#include "graphics/fonts.h"
#include "gui/gui_objects.h"
#include "win32/window.h"

namespace Orlo::GUI {

// A copy of the font scaled to the window's DPI scale factor (the size multiplied, halves away
// from zero), or null when the factor is 1 or not positive. The caller owns the copy.
Graphics::IFont* ScaleFontForWindow(Win32::HWND window, const Graphics::IFont& font);
// The same with the size divided by the factor: a window's font back in framework units.
Graphics::IFont* UnscaleFontForWindow(Win32::HWND window, const Graphics::IFont& font);

// Called by every control right before it creates its window. The window layer registers its
// controls itself, so there is nothing to load; the call keeps the place where Windows needs it.
void InitCommonControls();

// WM_COMMAND of a control, reflected to the control by its parent's widget.
constexpr Win32::UINT kReflectedCommand = 0xBC00 + 0x0111;

// Runs `paint` with the parent's erase-background option on: the system control asks the parent
// for its background while it paints, and the parent then paints its graphics there.
template <typename TPaint> void PaintOverParent(IWidget* parent, TPaint paint)
{
    if (parent)
        parent->SetEraseBackground(true);
    paint();
    if (parent)
        parent->SetEraseBackground(false);
}

// Stores a control's caption and shows it on the window when there is one.
void SetCaption(Core::CCharString& caption, Win32::HWND window, const char* utf8);

// Keeps a control's font in framework units and gives its window a copy scaled to the window's
// DPI. Lives as long as its control, across re-creations of the window.
class CNativeControlFont
{
public:
    CNativeControlFont() = default;
    CNativeControlFont(const CNativeControlFont&) = delete;
    CNativeControlFont& operator=(const CNativeControlFont&) = delete;

    // Keeps a clone of the font and applies it to the window when there is one.
    void SetFont(const Graphics::IFont& font, Win32::HWND window);
    // Hands the window the kept font (the default system font when none was set) at its scale.
    void ApplyTo(Win32::HWND window);
    // The control's font in framework units, read back from the window: a font the window got
    // behind the holder's back (WM_SETFONT by someone else) becomes the kept one.
    Graphics::IFont& GetFont(Win32::HWND window) { return RefreshFont(window); }
    // Brings the kept font in line with the window's and returns it. Fonts handed out earlier
    // stay valid while the window shows the same handle.
    Graphics::IFont& RefreshFont(Win32::HWND window);
    // Re-applies the font when the message tells of a DPI change of the window.
    void FollowDpi(Win32::HWND window, Win32::UINT message);

    // For tests and callers that need to know what the window was given.
    const Graphics::IFont* GetKept() const { return m_kept.get(); }
    const Graphics::IFont* GetApplied() const { return m_applied.get(); }

private:
    Win32::HFONT AppliedHandle() const;

    std::unique_ptr<Graphics::IFont> m_kept;
    std::unique_ptr<Graphics::IFont> m_applied;
};

} // namespace Orlo::GUI
