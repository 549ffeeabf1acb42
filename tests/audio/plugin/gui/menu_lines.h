#pragma once

#include <string>
#include <vector>

#include "win32/menu.h"

namespace Orlo::Audio::Plugin::Testing {

using Lines = std::vector<std::string>;

// Every item of a menu and its sub-menus as a user would see them all unfolded: "[x] " for a
// check mark, " >" for a sub-menu, " (grey)" for a greyed item, "-" for a separator, two spaces
// per level.
inline void Describe(Win32::HMENU menu, const std::string& indent, Lines& lines)
{
    const int count = Win32::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char16_t text[256]{};
        Win32::MENUITEMINFOW info;
        info.fMask = Win32::MIIM_STRING | Win32::MIIM_STATE | Win32::MIIM_FTYPE | Win32::MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = 256;
        Win32::GetMenuItemInfoW(menu, Win32::UINT(i), Win32::TRUE, &info);
        if (info.fType & Win32::MFT_SEPARATOR) {
            lines.push_back(indent + "-");
            continue;
        }
        std::string line = indent + ((info.fState & Win32::MFS_CHECKED) ? "[x] " : "");
        for (const char16_t* c = text; *c; ++c)
            line += char(*c);
        if (info.hSubMenu)
            line += " >";
        if ((info.fState & Win32::MFS_GRAYED) == Win32::MFS_GRAYED)
            line += " (grey)";
        lines.push_back(line);
        if (info.hSubMenu)
            Describe(info.hSubMenu, indent + "  ", lines);
    }
}

// The position among the top menu's items of the line text.
inline int TopPosition(const Lines& lines, const std::string& text)
{
    int position = 0;
    for (const std::string& line : lines) {
        if (line == text)
            return position;
        if (line.rfind("  ", 0) != 0)
            ++position;
    }
    return -1;
}

} // namespace Orlo::Audio::Plugin::Testing
