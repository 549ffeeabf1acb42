/*
 * Keeps a native control's font in two sizes: the kept font is unscaled and is what callers see,
 * the applied one is its copy scaled for the window. Whatever changes the font or the scale goes
 * through ApplyTo, which makes the scaled copy anew and hands it to the window. RefreshFont works
 * the other way and takes over a font the window was given by others.
 */
#include "gui/controls/native_control.h"

#include <cmath>

#include "gui/window_layer.h"
#include "win32/standard_controls.h"

namespace Orlo::GUI {
namespace {

// Returns a new font the caller owns, or null when the scale is 1 or unusable and the original
// serves as it is. At scale 1.5 a height of 15 becomes 22.5, rounded to 23; dividing 23 gives
// 15.33, so 15 again.
Graphics::IFont* ScaledCopy(Win32::HWND window, const Graphics::IFont& font, bool divide)
{
    const double scale = GetWindowScaleFactor(window);
    if (!(scale > 0) || scale == 1.0)
        return nullptr;
    Graphics::IFont* copy = font.Clone();
    auto& description = copy->GetDescription();
    const double size = divide ? description.GetHeight() / scale : description.GetHeight() * scale;
    description.SetHeight(int(std::round(size)), description.GetHeightKind()); // halves away from zero
    return copy;
}

} // namespace

Graphics::IFont* ScaleFontForWindow(Win32::HWND window, const Graphics::IFont& font)
{
    return ScaledCopy(window, font, false);
}

Graphics::IFont* UnscaleFontForWindow(Win32::HWND window, const Graphics::IFont& font)
{
    return ScaledCopy(window, font, true);
}

void InitCommonControls()
{
    Win32::RegisterStandardControls();
}

void SetCaption(Core::CCharString& caption, Win32::HWND window, const char* utf8)
{
    caption.Assign(utf8 ? utf8 : "");
    if (window)
        Win32::SetWindowTextA(window, caption.GetString());
}

void CNativeControlFont::FollowDpi(Win32::HWND window, Win32::UINT message)
{
    if (message == Win32::WM_DPICHANGED || message == Win32::WM_DPICHANGED_AFTERPARENT)
        ApplyTo(window);
}

void CNativeControlFont::SetFont(const Graphics::IFont& font, Win32::HWND window)
{
    m_kept.reset(font.Clone());
    ApplyTo(window);
}

Win32::HFONT CNativeControlFont::AppliedHandle() const
{
    if (m_applied)
        return m_applied->GetHandle();
    // No applied copy means no scaling was needed, and the window uses the kept font itself.
    return m_kept ? m_kept->GetHandle() : nullptr;
}

void CNativeControlFont::ApplyTo(Win32::HWND window)
{
    if (!window)
        return;
    if (!m_kept)
        if (Graphics::IFont* standard = Graphics::GetDefaultSystemFont())
            m_kept.reset(standard->Clone());
    if (!m_kept)
        return;
    // Always scaled from the kept font, so rounding does not add up over repeated DPI changes.
    m_applied.reset(ScaleFontForWindow(window, *m_kept));
    Win32::SendMessageW(window, Win32::WM_SETFONT, Win32::WPARAM(AppliedHandle()), 0);
}

Graphics::IFont& CNativeControlFont::RefreshFont(Win32::HWND window)
{
    const auto handle = Win32::HFONT(Win32::SendMessageW(window, Win32::WM_GETFONT, 0, 0));
    // The window still has the handle given to it last, so the kept font is current.
    if (m_kept && handle == AppliedHandle())
        return *m_kept;
    if (!handle) { // no window, or a window without a font: the kept one, else the default
        if (!m_kept)
            if (Graphics::IFont* standard = Graphics::GetDefaultSystemFont())
                m_kept.reset(standard->Clone());
        return *m_kept;
    }
    // Changed behind our back: the window's font becomes ours. The handle belongs to whoever set
    // it, so the holder keeps an equal font of its own and gives that to the window.
    Graphics::CFont wrapped(handle);
    m_applied.reset(wrapped.Clone());
    wrapped.DetachHandle();
    // At scale 1.5 a window font of height 30 stays as the applied one and is kept as 20. At scale
    // 1 the result is null, and the clone itself becomes the kept font.
    m_kept.reset(UnscaleFontForWindow(window, *m_applied));
    if (!m_kept)
        m_kept = std::move(m_applied);
    Win32::SendMessageW(window, Win32::WM_SETFONT, Win32::WPARAM(AppliedHandle()), 0);
    return *m_kept;
}

} // namespace Orlo::GUI
