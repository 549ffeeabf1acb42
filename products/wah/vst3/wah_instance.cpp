#include "products/wah/vst3/wah_instance.h"

#include "audio/plugin/plugin_description.h"
#include "formats/vst3/plugin/component.h"
#include "formats/vst3/plugin/plugin_entry.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/product_info.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo;

namespace {

void NoModelCallback(AppEngine::ICustomAppModel&, const char*) {}

// The product's choices for every instance.
Audio::Plugin::CAudioPluginOptions MakeProductOptions()
{
    Audio::Plugin::CAudioPluginOptions options;
    options.stateSaveEnabled = 1;
    options.undoDepth = 128;
    options.flag1 = 1;
    options.defaultPresetMode = 2;
    options.cpuTimingEnabled = 0;
    const uint8_t flags[5] = {1, 1, 1, 0, 0};
    for (int i = 0; i < 5; ++i)
        options.flags2[i] = flags[i];
    options.customPropsOnMainThread = 0;
    options.programChangesOnMainThread = 0;
    options.ioConfigChoiceEnabled = 0;
    options.pointer = nullptr;
    return options;
}

} // namespace

VST3::FUnknown* CreatePlugInstance(void* /*context*/)
{
    Audio::Plugin::CAudioPluginDescription description;
    // Owned by the internals as soon as they are built.
    description.filter = Audio::Plugin::CreatePluginFilter();
    // The skinned editor object comes with the editor; hosts show their own meanwhile.
    description.gui = nullptr;
    description.productInfo = &Audio::Plugin::GetProductInfo();
    description.packageInfo = &Audio::Plugin::GetPackageInfo();
    description.outputRefreshRate = Audio::Plugin::GetDefaultOutputRefreshRate();
    description.options = MakeProductOptions();
    description.modelCallback = &NoModelCallback;
    return static_cast<VST3::IComponent*>(new CVST3Plug(description));
}

VST3::CPluginFactory* BuildWahFactory()
{
    char classId[16];
    GetPluginClassID(classId);
    return CreatePluginFactory(Audio::Plugin::GetProductInfo(), classId, &CreatePlugInstance);
}

} // namespace OrloExt::VST3Plugin
