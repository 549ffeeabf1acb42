#pragma once

#include <vector>

#include "win32/gdi.h"
#include "win32/window.h"

// The colour common dialog, drawn by the layer: 48 basic colours, the 16 custom colours of the
// request, a hue and saturation field with a luminance bar, hue, saturation, luminance, red,
// green and blue boxes (arrows step them, digits type them), a preview, "Add to Custom Colors",
// "OK" and "Cancel". Modal: its owner's top-level window is disabled while the thread's other
// windows keep being served. Keys: Tab and Shift+Tab move between the parts, arrows move inside
// one, Enter confirms (or presses the focused button), Escape and the close box cancel. The hook
// hears WM_INITDIALOG, then WM_COMMAND once for each new selected colour; it reads that colour
// with GetChooseColorSelection. One dialog at a time; window thread only.
namespace Orlo::Win32 {

using LPCCHOOKPROC = UINT_PTR (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2, CC_ENABLEHOOK = 0x10, CC_ANYCOLOR = 0x100;
constexpr DWORD CDERR_DIALOGFAILURE = 0xFFFF, CDERR_STRUCTSIZE = 0x1, CDERR_INITIALIZATION = 0x2;

struct CHOOSECOLORW
{
    DWORD lStructSize = sizeof(CHOOSECOLORW);
    HWND hwndOwner = nullptr;
    HWND hInstance = nullptr;
    COLORREF rgbResult = 0;
    COLORREF* lpCustColors = nullptr; // 16 colours, required
    DWORD Flags = 0;
    LPARAM lCustData = 0;
    LPCCHOOKPROC lpfnHook = nullptr;
    const char16_t* lpTemplateName = nullptr;
};
static_assert(sizeof(CHOOSECOLORW) == 72);

// TRUE when a colour was confirmed (rgbResult holds it); FALSE on cancel or failure
// (CommDlgExtendedError tells them apart: 0 for a cancel).
BOOL ChooseColorW(CHOOSECOLORW* request);
DWORD CommDlgExtendedError();
// The colour selected in an open colour dialog (its hook's window); CLR_INVALID for others.
COLORREF GetChooseColorSelection(HWND dialog);
// Cancels the open colour dialog, if any (its ChooseColorW returns FALSE once its loop sees it),
// for an owner that goes away while the dialog is up.
void EndColorDialogs();

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// The next ChooseColorW selects these colours in turn, then confirms (ok) or cancels, without
// drawing anything.
void ScriptColorDialog(const std::vector<COLORREF>& colors, bool ok);
// The font family the drawn dialog writes with (empty: the DC's default), for golden pictures.
void SetColorDialogFontFace(const char16_t* face);

} // namespace Orlo::Win32::Testing
