/*
 * Translates Win32 virtual keys into the framework's key codes, and those codes into display
 * names. Both steps rely on the numeric order of EVirtualKey, so a change to the enum must be
 * carried into both functions.
 */
#include "gui/keys.h"

namespace Orlo::GUI::Keys {

using namespace Win32;

EVirtualKey FromVirtualKey(unsigned virtualKey)
{
    switch (int(virtualKey)) {
    case VK_RETURN: return kEnter;
    case VK_SPACE: return kSpace;
    case VK_TAB: return kTab;
    case VK_ESCAPE: return kEscape;
    case VK_SHIFT: return kShift;
    case VK_MENU: return kAlt;
    case VK_LWIN:
    case VK_RWIN: return kCommand;
    case VK_CONTROL: return kControl;
    case VK_UP: return kArrowUp;
    case VK_DOWN: return kArrowDown;
    case VK_LEFT: return kArrowLeft;
    case VK_RIGHT: return kArrowRight;
    case VK_PRIOR: return kPageUp;
    case VK_NEXT: return kPageDown;
    case VK_INSERT: return kInsert;
    case VK_DELETE: return kDelete;
    case VK_BACK: return kBackspace;
    default: break;
    }
    // F1 to F20 are consecutive in both numberings, so an offset is enough: VK_F5 is VK_F1 + 4,
    // which gives 18 + 4 = 22, the index of "F5" in the name table.
    if (int(virtualKey) >= VK_F1 && int(virtualKey) <= VK_F20)
        return EVirtualKey(kF1 + (int(virtualKey) - VK_F1));
    return kOther;
}

const char* GetKeyName(EVirtualKey code)
{
    // Indexed by the code itself, 0 to 37, so the entries must stay in enum order.
    static const char* const kNames[] = {"",       "Enter",     "Space",      "Tab",        "Esc",
                                         "Shift",  "Alt",       "Cmd",        "Ctrl",       "ArrowUp",
                                         "ArrowDown", "ArrowLeft", "ArrowRight", "PgUp",   "PgDn",
                                         "Insert", "Delete",    "Backspace",  "F1",         "F2",
                                         "F3",     "F4",        "F5",         "F6",         "F7",
                                         "F8",     "F9",        "F10",        "F11",        "F12",
                                         "F13",    "F14",       "F15",        "F16",        "F17",
                                         "F18",    "F19",       "F20"};
    // kOther is 38, one past the last name. It and out-of-range codes give an empty string, never
    // null.
    if (code < 0 || code >= kOther)
        return "";
    return kNames[code];
}

} // namespace Orlo::GUI::Keys
