#pragma once

#include <cstdint>

#include "win32/window.h"

// Dialogs built from in-memory templates (DLGTEMPLATE and its DLGITEMTEMPLATE items, Button and
// Static controls by class atom, sizes in dialog units), the keyboard subset of IsDialogMessage
// (Tab, Enter, Escape) and the default dialog procedure (a close becomes IDCANCEL), with the
// system icons and the small helpers a message box built on them needs. Window thread only.
namespace Orlo::Win32 {

#pragma pack(push, 2)
struct DLGTEMPLATE
{
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};

struct DLGITEMTEMPLATE
{
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);

constexpr DWORD DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_CENTER = 0x800;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr WORD kButtonAtom = 0x0080, kEditAtom = 0x0081, kStaticAtom = 0x0082;

// Answers nonzero when it handled the message; for WM_CTLCOLOR* the answer is the brush, for
// WM_ERASEBKGND nonzero means the background was painted.
using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

// Creates the dialog and its controls (the first control on top), then sends WM_INITDIALOG
// (wParam: the first tab stop; an answer of TRUE gives it the focus) and shows the dialog when
// the template asks for WS_VISIBLE. Null for a broken template or a failed creation.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, HWND owner,
                                DLGPROC proc, LPARAM initParam);
// Takes the dialog keys of a message for a dialog or its controls: Tab and Shift+Tab move through
// the tab stops, Enter chooses the focused push button (else the default one, else IDOK), Escape
// sends IDCANCEL. False for every other message, which the caller dispatches.
BOOL IsDialogMessageW(HWND dialog, MSG* message);
HWND GetDlgItem(HWND dialog, int id);
// Low word: the average character width of the system font; high word: its height.
LONG GetDialogBaseUnits();
// a * b / c rounded to the nearest, -1 when c is 0.
int MulDiv(int a, int b, int c);

using HLOCAL = void*;
constexpr UINT LMEM_MOVEABLE = 0x2, LMEM_ZEROINIT = 0x40;
HLOCAL LocalAlloc(UINT flags, size_t bytes);
void* LocalLock(HLOCAL memory);
BOOL LocalUnlock(HLOCAL memory);
HLOCAL LocalFree(HLOCAL memory); // null on success

struct OSVERSIONINFOW
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char16_t szCSDVersion[128];
};
// One answer for every caller: the look of current systems (major version 10).
BOOL GetVersionExW(OSVERSIONINFOW* info);
BOOL MessageBeep(UINT type);

// The system icons (stop, question, exclamation, information), drawn at SM_CXICON by DrawIcon.
inline const char16_t* const IDI_HAND = reinterpret_cast<const char16_t*>(32513);
inline const char16_t* const IDI_QUESTION = reinterpret_cast<const char16_t*>(32514);
inline const char16_t* const IDI_EXCLAMATION = reinterpret_cast<const char16_t*>(32515);
inline const char16_t* const IDI_ASTERISK = reinterpret_cast<const char16_t*>(32516);
// Only the system icons (instance null); shared handles that DestroyIcon leaves alone.
HICON LoadIconW(HINSTANCE instance, const char16_t* name);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DestroyIcon(HICON icon);

} // namespace Orlo::Win32
