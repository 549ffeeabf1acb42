#pragma once

#include "win32/window.h"

// "ComboBox" in its drop-down-list form (CBS_DROPDOWNLIST): a closed field showing the selected
// item that opens a list of up to 30 items below itself (above when the screen has no room). A
// choice in the open list (click, Enter) notifies CBN_SELENDOK then CBN_SELCHANGE; a dismissal
// (Escape, a click elsewhere, focus loss) CBN_SELENDCANCEL; Up / Down on the closed field choose
// the neighbour item the same way as a choice. CB_SETCURSEL never notifies.
namespace Orlo::Win32 {

constexpr UINT WM_SETREDRAW = 0x000B;
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr UINT CB_GETEDITSEL = 0x0140, CB_ADDSTRING = 0x0143, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147,
               CB_GETLBTEXT = 0x0148, CB_GETLBTEXTLEN = 0x0149, CB_RESETCONTENT = 0x014B, CB_SETCURSEL = 0x014E,
               CB_SHOWDROPDOWN = 0x014F, CB_GETDROPPEDSTATE = 0x0157, CB_INITSTORAGE = 0x0161;
constexpr LRESULT CB_ERR = -1, CB_ERRSPACE = -2;
constexpr WORD CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_DROPDOWN = 7,
               CBN_CLOSEUP = 8, CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;
constexpr int kComboListMaxItems = 30;

// Registers "ComboBox" and its list window's class; part of the standard controls' registration.
void RegisterComboBox();

} // namespace Orlo::Win32
