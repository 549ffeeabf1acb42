// The "Pellow Wah" VST 3 module: the three entry points Linux hosts look for. Everything else in
// the module stays hidden (see cmake/OrloVST3Bundle.cmake).

#include "formats/vst3/plugin/plugin_entry.h"
#include "products/wah/vst3/wah_instance.h"

extern "C" {

__attribute__((visibility("default"))) Orlo::VST3::IPluginFactory* GetPluginFactory()
{
    return Orlo::VST3::GetModuleFactory(&OrloExt::VST3Plugin::BuildWahFactory);
}

__attribute__((visibility("default"))) bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    return true;
}

__attribute__((visibility("default"))) bool ModuleExit()
{
    return OrloExt::VST3Plugin::ExitModule();
}

} // extern "C"
