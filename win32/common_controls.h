#pragma once

#include <string>

#include "win32/window.h"

// The common controls the layer draws itself: "SysTabControl32" (a row of tabs) and
// "tooltips_class32" (a tip window following the pointer over its tools), with their messages,
// notifications and records. The image lists are stubs: tabs never show images.
namespace Orlo::Win32 {

constexpr UINT WM_NOTIFY = 0x004E;

struct NMHDR
{
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

// "SysTabControl32".
constexpr UINT TCM_GETITEMCOUNT = 0x1304, TCM_DELETEALLITEMS = 0x1309, TCM_GETCURSEL = 0x130B,
               TCM_SETCURSEL = 0x130C, TCM_INSERTITEMW = 0x133E;
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2;
constexpr UINT TCN_SELCHANGE = UINT(-551), TCN_SELCHANGING = UINT(-552);

struct TCITEMW
{
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    char16_t* pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// The height of the row of tabs at the control's top, in pixels at 96 DPI (it grows with the DPI).
constexpr int kTabRowHeight = 22;

using HIMAGELIST = struct CImageList*;
constexpr UINT ILC_COLORDDB = 0xFE;
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask); // the index; -1 on failure
BOOL ImageList_Destroy(HIMAGELIST list);

// "tooltips_class32".
constexpr DWORD TTS_ALWAYSTIP = 0x1, TTS_NOPREFIX = 0x2, TTS_BALLOON = 0x40;
constexpr UINT TTM_ACTIVATE = 0x0401, TTM_RELAYEVENT = 0x0407, TTM_SETMAXTIPWIDTH = 0x0418,
               TTM_ADDTOOLW = 0x0432, TTM_UPDATETIPTEXTW = 0x0439;
constexpr UINT TTF_IDISHWND = 0x1, TTF_TRANSPARENT = 0x100;

struct TOOLINFOW
{
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    void* hinst;
    char16_t* lpszText;
    LPARAM lParam;
    void* lpReserved;
};
static_assert(sizeof(TOOLINFOW) == 72);

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// The tooltip's state as the user would see it: shown, its text, its top-left corner (screen).
struct CTooltipView
{
    bool shown = false;
    bool active = false;
    bool balloon = false;
    std::u16string text;
};
CTooltipView GetTooltipView(HWND tooltip);

} // namespace Orlo::Win32::Testing
