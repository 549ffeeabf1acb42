#pragma once

#include "formats/vst3/plugin_factory.h"

namespace Orlo::Audio::DSP {
class IFilter;
}

// The "Pellow Wah" as a VST 3 class: what its module's factory announces and creates.
namespace OrloExt::VST3Plugin {

// A new instance (CVST3Plug around a stereo wah) with one reference.
Orlo::VST3::FUnknown* CreatePlugInstance(void* context);
// The same class around another filter with the wah's parameters (benchmarks time the framing
// alone with one), which the instance owns from here on.
Orlo::VST3::FUnknown* CreatePlugInstanceAround(Orlo::Audio::DSP::IFilter* filter);
// The module's factory with the one class.
Orlo::VST3::CPluginFactory* BuildWahFactory();

} // namespace OrloExt::VST3Plugin
