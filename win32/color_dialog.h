#pragma once

#include <vector>

#include "win32/gdi.h"
#include "win32/window.h"

// The colour common dialog. The hook hears WM_INITDIALOG, then WM_COMMAND whenever the selected
// colour changes; it reads that colour with GetChooseColorSelection. Window thread only.
// The drawn dialog is not there yet: without scripted answers ChooseColorW fails with
// CDERR_DIALOGFAILURE.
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

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// The next ChooseColorW selects these colours in turn, then confirms (ok) or cancels.
void ScriptColorDialog(const std::vector<COLORREF>& colors, bool ok);

} // namespace Orlo::Win32::Testing
