#pragma once

#include "win32/window.h"

// The standard controls the layer draws itself: "Button" (push buttons and check boxes),
// "Static" (text) and "Edit" (single line). CreateWindowExW finds them by name like any class;
// a class registered under the same name before the first creation wins.
namespace Orlo::Win32 {

constexpr UINT WM_SETFONT = 0x0030, WM_GETFONT = 0x0031, WM_CUT = 0x0300, WM_COPY = 0x0301, WM_PASTE = 0x0302,
               WM_CLEAR = 0x0303, WM_UNDO = 0x0304;

// Dialog codes (WM_GETDLGCODE answers).
constexpr LRESULT DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4, DLGC_HASSETSEL = 0x8,
                  DLGC_DEFPUSHBUTTON = 0x10, DLGC_UNDEFPUSHBUTTON = 0x20, DLGC_RADIOBUTTON = 0x40,
                  DLGC_WANTCHARS = 0x80, DLGC_STATIC = 0x100, DLGC_BUTTON = 0x2000;

// "Button".
constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                BS_TYPEMASK = 0xF, BS_PUSHLIKE = 0x1000;
constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2, BM_SETSTATE = 0x00F3,
               BM_SETSTYLE = 0x00F4, BM_CLICK = 0x00F5;
constexpr WPARAM BST_UNCHECKED = 0x0, BST_CHECKED = 0x1, BST_INDETERMINATE = 0x2, BST_PUSHED = 0x4, BST_FOCUS = 0x8;
constexpr WORD BN_CLICKED = 0, BN_DOUBLECLICKED = 5;

// "Static".
constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_LEFTNOWORDWRAP = 0xC, SS_TYPEMASK = 0x1F,
                SS_NOPREFIX = 0x80;

// "Edit" (single line; ES_AUTOHSCROLL is the only behaviour there is).
constexpr DWORD ES_LEFT = 0x0, ES_AUTOHSCROLL = 0x80;
constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_REPLACESEL = 0x00C2, EM_CANUNDO = 0x00C6,
               EM_UNDO = 0x00C7, EM_EMPTYUNDOBUFFER = 0x00CD;
constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400;
// The start of an edit's text that is laid out, measured, hit and drawn, in bytes of UTF-8 (as the
// text drawer's line): a line of more is wider than any window. The text is kept and edited whole.
constexpr size_t kMaxEditLaidOutBytes = 256 * 1024;

// Registers the classes above once; CreateWindowExW calls it, so callers never need to.
void RegisterStandardControls();

} // namespace Orlo::Win32
