/*
 * Sets the product's framework options and creates its editor, turning a failed allocation into a
 * null pointer.
 */
#include "products/wah/plugin/wah_plugin.h"

#include <new>

#include "products/wah/plugin/wah_editor.h"

namespace Orlo::Audio::Plugin {

void InitPluginOptions(CAudioPluginOptions& options)
{
    // Each field is assigned by itself, so one added to the struct keeps the caller's value until
    // it gets a line here.
    options.stateSaveEnabled = 1;
    options.undoDepth = 128;
    options.flag1 = 1;
    // Start with the factory preset named "Default" when there is one.
    options.defaultPresetMode = 2;
    options.cpuTimingEnabled = 0;
    options.flags2[0] = 1;
    options.flags2[1] = 1;
    options.flags2[2] = 1;
    options.flags2[3] = 0;
    options.flags2[4] = 0;
    options.customPropsOnMainThread = 0;
    options.programChangesOnMainThread = 0;
    options.ioConfigChoiceEnabled = 0;
    options.pointer = nullptr;
}

IPluginGUI* CreatePluginGUI()
{
    try {
        return new CWahSkinGUI();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Orlo::Audio::Plugin
