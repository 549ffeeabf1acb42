#pragma once

#include "win32/window.h"

// The window's own scroll bars: WS_HSCROLL / WS_VSCROLL give a window a bar along its bottom /
// right edge, outside its client area. A bar shows while its style is set and its range is larger
// than its page; clicks on it send WM_HSCROLL / WM_VSCROLL to the window (arrows, page areas,
// thumb tracking), and the position stays where the window puts it with SetScrollInfo.
namespace Orlo::Win32 {

constexpr UINT WM_NCLBUTTONDOWN = 0x00A1, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115;
constexpr LRESULT HTHSCROLL = 6, HTVSCROLL = 7;
constexpr int SB_HORZ = 0, SB_VERT = 1;
constexpr WORD SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
               SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
               SB_LEFT = 6, SB_BOTTOM = 7, SB_RIGHT = 7, SB_ENDSCROLL = 8;
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_DISABLENOSCROLL = 0x8, SIF_TRACKPOS = 0x10,
               SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
constexpr int SM_CXVSCROLL = 2, SM_CYHSCROLL = 3;
// The thickness of a bar in device pixels.
constexpr int kScrollBarSize = 17;

struct SCROLLINFO
{
    UINT cbSize = 0;
    UINT fMask = 0;
    int nMin = 0;
    int nMax = 0;
    UINT nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};

// Sets what fMask names; the page is clamped to the range and the position to [nMin, nMax -
// max(nPage, 1) + 1]. A bar that appears or goes changes the client size (WM_SIZE). Returns the
// position.
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
// Reads what fMask names; nTrackPos is the thumb's place while it is dragged, else the position.
BOOL GetScrollInfo(HWND window, int bar, SCROLLINFO* info);

} // namespace Orlo::Win32
