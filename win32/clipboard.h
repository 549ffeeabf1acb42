#pragma once

#include "win32/window.h"

// The system clipboard, shaped as Win32's: the desktop's (the X11 CLIPBOARD selection) when a
// display is there, else one kept by the layer for the process. Data blocks are HGLOBALs.
// Any thread; one thread at a time has the clipboard open.
namespace Orlo::Win32 {

constexpr UINT CF_TEXT = 1, CF_UNICODETEXT = 13, CF_HDROP = 15;

// Opening again from the thread that has it open succeeds; another thread is refused until it
// is closed.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard(); // what was placed is offered to other programs now
BOOL EmptyClipboard();
// Places (or replaces) one format; the clipboard takes the block, which the caller must no
// longer free. Null on failure (clipboard not open by this thread, null or unknown block).
HANDLE SetClipboardData(UINT format, HANDLE data);
// A block owned by the clipboard, readable until the clipboard changes; null when absent.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
UINT EnumClipboardFormats(UINT format); // 0 starts; 0 after the last
int CountClipboardFormats();
DWORD GetClipboardSequenceNumber(); // moves with every change, also other programs'
// Private formats by name: the same name gives the same number (from 0xC000), for the process.
UINT RegisterClipboardFormatA(const char* name); // UTF-8
UINT RegisterClipboardFormatW(const char16_t* name);
int GetClipboardFormatNameA(UINT format, char* buffer, int size);
int GetClipboardFormatNameW(UINT format, char16_t* buffer, int size);
// True when the clipboard is the desktop's, shared with other programs.
bool HasDesktopClipboard();
// True when what the clipboard holds was placed by this process (always without a desktop
// clipboard); false once another program has taken it.
bool IsClipboardOurs();

// The dropped-files block of CF_HDROP.
struct DROPFILES
{
    DWORD pFiles; // offset of the file list
    POINT pt;
    BOOL fNC;
    BOOL fWide; // UTF-16 paths when set, else 8-bit
};

} // namespace Orlo::Win32
