#pragma once

#include "audio/plugin/plugin_description.h"

// What makes a plug-in instance the "Pellow Wah", besides its filter and descriptions
// (products/wah): the framework options the product chooses and its editor object.
namespace Orlo::Audio::Plugin {

// Writes every field of options with the product's choice.
void InitPluginOptions(CAudioPluginOptions& options);
// The instance's skin GUI object, owned by the caller; null when allocation fails.
IPluginGUI* CreatePluginGUI();

} // namespace Orlo::Audio::Plugin
