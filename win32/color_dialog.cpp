#include "win32/color_dialog.h"

#include <optional>

#include "win32/dialog_template.h"

namespace Orlo::Win32 {

namespace {

struct SScript
{
    std::vector<COLORREF> colors;
    bool ok = false;
};

std::optional<SScript> g_script;
DWORD g_lastError = 0;
HWND g_dialog = nullptr;
COLORREF g_selection = CLR_INVALID;

BOOL Fail(DWORD error)
{
    g_lastError = error;
    return FALSE;
}

void Select(const CHOOSECOLORW& request, COLORREF color)
{
    g_selection = color & 0xFFFFFF;
    if ((request.Flags & CC_ENABLEHOOK) && request.lpfnHook)
        request.lpfnHook(g_dialog, WM_COMMAND, 0, 0);
}

} // namespace

BOOL ChooseColorW(CHOOSECOLORW* request)
{
    g_lastError = 0;
    if (!request || request->lStructSize != sizeof(CHOOSECOLORW))
        return Fail(CDERR_STRUCTSIZE);
    if (!request->lpCustColors || g_dialog)
        return Fail(CDERR_INITIALIZATION);
    if (!g_script)
        return Fail(CDERR_DIALOGFAILURE);
    const SScript script = *g_script;
    g_script.reset();

    g_dialog = CreateWindowExW(0, u"Static", u"Color", WS_POPUP, 0, 0, 1, 1, request->hwndOwner, nullptr,
                               nullptr, nullptr);
    if (!g_dialog)
        return Fail(CDERR_DIALOGFAILURE);
    g_selection = (request->Flags & CC_RGBINIT) ? request->rgbResult & 0xFFFFFF : 0;
    if ((request->Flags & CC_ENABLEHOOK) && request->lpfnHook)
        request->lpfnHook(g_dialog, WM_INITDIALOG, 0, LPARAM(request));
    for (COLORREF color : script.colors)
        Select(*request, color);
    const COLORREF chosen = g_selection;
    DestroyWindow(g_dialog);
    g_dialog = nullptr;
    g_selection = CLR_INVALID;
    if (!script.ok)
        return FALSE;
    request->rgbResult = chosen;
    return TRUE;
}

DWORD CommDlgExtendedError()
{
    return g_lastError;
}

COLORREF GetChooseColorSelection(HWND dialog)
{
    return dialog && dialog == g_dialog ? g_selection : CLR_INVALID;
}

namespace Testing {

void ScriptColorDialog(const std::vector<COLORREF>& colors, bool ok)
{
    g_script = SScript{colors, ok};
}

} // namespace Testing

} // namespace Orlo::Win32
