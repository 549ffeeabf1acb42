/*
 * Runs the common colour dialog and turns its messages into callback calls. The hook receives no
 * object of ours, so Show shares the callback, the last reported colour and the dialog's state
 * with it through file-level variables, which is why a second dialog is refused while one is open.
 */
#include "gui/dialogs/color_dialog.h"

#include "gui/window_layer.h"
#include "win32/color_dialog.h"

namespace Orlo::GUI::Dialogs {

namespace {

IColorDialogCallback* g_callback = nullptr;
// The colour last seen by the hook; it keeps repeated commands from reporting the same colour
// twice.
Win32::COLORREF g_lastColor = 0;
bool g_open = false;
// Set by EndOpenDialog so that Show can tell an outside end from the user's cancel.
bool g_ended = false;

CRGBColor FromColorRef(Win32::COLORREF color)
{
    // Red is the lowest byte: 0x332211 gives red 17, green 34, blue 51.
    return {uint8_t(color & 0xFF), uint8_t((color >> 8) & 0xFF), uint8_t((color >> 16) & 0xFF)};
}

Win32::UINT_PTR Hook(Win32::HWND dialog, Win32::UINT message, Win32::WPARAM, Win32::LPARAM)
{
    if (message != Win32::WM_COMMAND || !g_callback)
        return 0;
    const Win32::COLORREF color = Win32::GetChooseColorSelection(dialog);
    if (color == Win32::CLR_INVALID || color == g_lastColor)
        return 0;
    // Stored before the call, so a message handled inside the callback does not report this colour
    // again.
    g_lastColor = color;
    g_callback->OnColor(FromColorRef(color));
    return 0;
}

} // namespace

void CColorDialog::EndOpenDialog()
{
    if (!g_open)
        return;
    g_callback = nullptr;
    g_ended = true;
    Win32::EndColorDialogs();
}

void CColorDialog::SetInitialColor(const CRGBColor* color)
{
    if (color)
        m_initialColor = *color;
    m_hasInitialColor = color != nullptr;
}

bool CColorDialog::Show(IWindow* owner, IColorDialogCallback* callback)
{
    return Show(owner ? owner->GetNativeHandle() : HWND(nullptr), callback);
}

bool CColorDialog::Show(HWND owner, IColorDialogCallback* callback)
{
    if (g_open)
        return false;
    Win32::COLORREF custom[16] = {};
    Win32::CHOOSECOLORW request;
    request.hwndOwner = owner;
    request.rgbResult =
        Win32::COLORREF(m_initialColor.red | (m_initialColor.green << 8) | (m_initialColor.blue << 16));
    request.Flags = Win32::CC_FULLOPEN | Win32::CC_ENABLEHOOK | Win32::CC_ANYCOLOR |
                    (m_hasInitialColor ? Win32::CC_RGBINIT : 0);
    request.lpCustColors = custom;
    request.lpfnHook = &Hook;
    // Starts at the colour the dialog opens on, so merely opening it reports nothing.
    g_lastColor = m_hasInitialColor ? request.rgbResult : 0;
    g_callback = callback;
    g_open = true;
    g_ended = false;
    Win32::BOOL ok = 0;
    {
        CThreadDpiAwarenessScope aware(Win32::DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        ok = Win32::ChooseColorW(&request);
    }
    // The shared state is released before the final report, so that callback may already show
    // another dialog.
    g_callback = nullptr;
    g_open = false;
    if (g_ended) {
        // Ended from outside: the callback may be gone.
        g_ended = false;
        return false;
    }
    if (ok) {
        if (callback)
            callback->OnColor(FromColorRef(request.rgbResult));
    } else {
        // Takes back the previewed colours; without an initial colour there is nothing to return
        // to.
        if (m_hasInitialColor && callback)
            callback->OnColor(m_initialColor);
        (void)Win32::CommDlgExtendedError();
    }
    return ok != 0;
}

} // namespace Orlo::GUI::Dialogs
