#pragma once

#include "formats/vst3/plugin_factory.h"

// The "Pellow Wah" as a VST 3 class: what its module's factory announces and creates.
namespace OrloExt::VST3Plugin {

// A new instance (CVST3Plug around a stereo wah) with one reference.
Orlo::VST3::FUnknown* CreatePlugInstance(void* context);
// The module's factory with the one class.
Orlo::VST3::CPluginFactory* BuildWahFactory();

} // namespace OrloExt::VST3Plugin
