// A module that lacks ModuleExit: hosts must refuse it.
#include "formats/vst3/base_interfaces.h"

extern "C" {

__attribute__((visibility("default"))) Orlo::VST3::IPluginFactory* GetPluginFactory()
{
    return nullptr;
}

__attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    return true;
}

} // extern "C"
