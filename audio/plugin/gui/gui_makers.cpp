/*
 * Holds the two process-wide tables through which the GUI object reaches menu and hosting code
 * without calling it directly.
 */
#include "audio/plugin/gui/gui_makers.h"

namespace Orlo::Audio::Plugin {

namespace {

CSkinGUICommandMakers& Makers()
{
    // Built on first use, so a static constructor in another source file can already read and
    // replace it.
    static CSkinGUICommandMakers makers;
    return makers;
}

} // namespace

void SetSkinGUICommandMakers(const CSkinGUICommandMakers& makers)
{
    Makers() = makers;
}

const CSkinGUICommandMakers& GetSkinGUICommandMakers()
{
    return Makers();
}

CHostingActionType* GetHostingActionTypes()
{
    // Each make starts null; the hosting code fills it by index, so the order matters.
    static CHostingActionType types[kHostingActionTypeCount] = {
        {"load_plugin_action"},
        {"PluginHost::ShowPluginMenu"},
        {"PluginHost::LoadPluginPreset"},
        {"PluginHost::ListPluginParameters"},
        {"PluginHost::PluginParameterPositionToString"},
        {"PluginHost::PluginParameterStringToPosition"},
        {"PluginHost::TogglePluginParamLearn"},
        {"PluginHost::TogglePluginParamsAssign"},
    };
    return types;
}

} // namespace Orlo::Audio::Plugin
