#pragma once

#include "formats/vst3/plugin_factory.h"

namespace Orlo::Audio::DSP {
class IConstFilterProductInfo;
} // namespace Orlo::Audio::DSP

namespace OrloExt::VST3Plugin {

// The class sub-categories of a product type ("Fx|Filter" for 6, "Fx" for unknown types).
const char* GetSubCategories(int productType);

// A module's factory: the product's vendor, and one audio component class with the product's
// name, version and sub-categories under classId, made by create.
Orlo::VST3::CPluginFactory* CreatePluginFactory(const Orlo::Audio::DSP::IConstFilterProductInfo& product,
                                                const char* classId, Orlo::VST3::CreateInstanceFunction create);

// What a module's ModuleExit does: once no instance and no editor is left, the window layer's
// display connection closes (the clipboard handed over while the server is there), so nothing
// of the module talks to the display after the host unloads it. True, as hosts expect.
bool ExitModule();

} // namespace OrloExt::VST3Plugin
