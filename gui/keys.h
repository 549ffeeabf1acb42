#pragma once

#include "gui/gui_events.h"

// The framework's key codes: Win32 virtual keys map to them, skins show them by name.
namespace Orlo::GUI::Keys {

// Every virtual key without a code of its own gives kOther.
EVirtualKey FromVirtualKey(unsigned virtualKey);
// The name skins show ("Enter", "F1", ...); "" for kCharacter, kOther and unknown codes.
const char* GetKeyName(EVirtualKey code);

} // namespace Orlo::GUI::Keys
