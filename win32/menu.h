#pragma once

#include <string>
#include <vector>

#include "win32/window.h"

// Pop-up menus: menu handles with their items (texts with "\t" shortcuts and "&&" for "&",
// separators, sub-menus, check marks, greyed items), shown by TrackPopupMenu in a loop of its own
// that keeps serving the thread's other windows. Mouse (either button chooses), keys (arrows,
// Enter, Escape) and cascading sub-menus placed inside the screen. A choice posts WM_MENUCOMMAND
// (position, menu holding the item) to the owner for MNS_NOTIFYBYPOS menus, WM_COMMAND (item id)
// otherwise; a dismissal posts nothing. Menu handles may be used from any thread; a menu is shown
// on the thread that calls TrackPopupMenu. An item and its text count in the memory share of the
// skin whose work inserts it (core/memory_share.h) for as long as it lives; past the share the
// insertion fails. A shown menu measures and draws the first 512 UTF-16 units of a label.
namespace Orlo::Win32 {

using ULONG_PTR = uintptr_t;

constexpr UINT WM_MENUCOMMAND = 0x0126;
constexpr UINT MIM_STYLE = 0x10;
constexpr DWORD MNS_NOTIFYBYPOS = 0x08000000;
constexpr UINT MIIM_STATE = 0x1, MIIM_ID = 0x2, MIIM_SUBMENU = 0x4, MIIM_CHECKMARKS = 0x8, MIIM_TYPE = 0x10,
               MIIM_DATA = 0x20, MIIM_STRING = 0x40, MIIM_BITMAP = 0x80, MIIM_FTYPE = 0x100;
constexpr UINT MFT_STRING = 0x0, MFT_SEPARATOR = 0x800;
constexpr UINT MFS_ENABLED = 0x0, MFS_GRAYED = 0x3, MFS_DISABLED = 0x3, MFS_CHECKED = 0x8, MFS_HILITE = 0x80;
constexpr UINT MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400;
constexpr UINT TPM_LEFTBUTTON = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;

struct MENUINFO
{
    DWORD cbSize = sizeof(MENUINFO);
    DWORD fMask = 0;
    DWORD dwStyle = 0;
    UINT cyMax = 0;
    HBRUSH hbrBack = nullptr;
    DWORD dwContextHelpID = 0;
    ULONG_PTR dwMenuData = 0;
};

// MENUITEMINFOW with UTF-16 texts, MENUITEMINFOA with UTF-8 ones.
template <typename TChar> struct TMENUITEMINFO
{
    UINT cbSize = sizeof(TMENUITEMINFO);
    UINT fMask = 0;
    UINT fType = 0;
    UINT fState = 0;
    UINT wID = 0;
    HMENU hSubMenu = nullptr;
    HBITMAP hbmpChecked = nullptr;
    HBITMAP hbmpUnchecked = nullptr;
    ULONG_PTR dwItemData = 0;
    TChar* dwTypeData = nullptr;
    UINT cch = 0;
    HBITMAP hbmpItem = nullptr;
};
using MENUITEMINFOW = TMENUITEMINFO<char16_t>;
using MENUITEMINFOA = TMENUITEMINFO<char>;
static_assert(sizeof(MENUITEMINFOW) == 80);

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and the sub-menus its items still hold.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL SetMenuInfo(HMENU menu, const MENUINFO* info);
BOOL GetMenuInfo(HMENU menu, MENUINFO* info);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
// UTF-8 forms: a null record counts as an all-zero one (an empty item).
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
// Reading MIIM_STRING copies at most cch - 1 units and sets cch to the text's length.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
int GetMenuItemCount(HMENU menu); // -1 for an invalid handle
HMENU GetSubMenu(HMENU menu, int position);
// Removes an item; its sub-menu stays alive.
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);
// Shows the menu at (x, y) in physical screen pixels until it closes. With TPM_RETURNCMD the
// chosen item's id (0 for none) and nothing is posted; otherwise TRUE.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
// Closes the menu the calling thread shows (a dismissal).
BOOL EndMenu();

} // namespace Orlo::Win32

namespace Orlo::Win32::Testing {

// Answers the next TrackPopupMenu of any thread as a user would: the positions of the item from
// the top menu down through its sub-menus; an empty path dismisses the menu. A greyed item, a
// separator or a position that does not exist dismisses it too. Scripts are used in order.
void ScriptMenuChoice(const std::vector<int>& path);
// The items of the menus shown by the last TrackPopupMenu, when a script answered it (no other
// menu is recorded), one line per item as drawn ("Save",
// "-" for a separator, a leading "[x] " for a check mark, a trailing " >" for a sub-menu, "(grey)"
// for greyed items, the shortcut after a tab), each level indented by two spaces.
std::vector<std::string> GetLastMenuShown();

} // namespace Orlo::Win32::Testing
