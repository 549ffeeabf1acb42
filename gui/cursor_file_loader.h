#pragma once

#include "graphics/resources_proxy.h"

// The cursors of skin files for the resources manager's cursor cache: loaded by the window
// layer, shared between copies. InstallCursorFileLoader makes the process-wide manager use it
// (once, at start-up, before skins ask for cursors). Any thread.
namespace Orlo::GUI {

ICursorLoader& GetCursorFileLoader();
void InstallCursorFileLoader();

} // namespace Orlo::GUI
