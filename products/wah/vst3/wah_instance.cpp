/*
 * Joins the wah's filter, editor, product texts and options into one description and builds a VST
 * 3 component from it. The factory gets CreatePlugInstance as its creation callback; that makes
 * the wah's own filter and leaves the rest to CreatePlugInstanceAround.
 */
#include "products/wah/vst3/wah_instance.h"

#include "audio/plugin/plugin_description.h"
#include "formats/vst3/plugin/component.h"
#include "formats/vst3/plugin/plugin_entry.h"
#include "products/wah/pellow_wah.h"
#include "products/wah/plugin/wah_plugin.h"
#include "products/wah/product_info.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo;

namespace {

void NoModelCallback(AppEngine::ICustomAppModel&, const char*) {}

} // namespace

VST3::FUnknown* CreatePlugInstance(void* /*context*/)
{
    return CreatePlugInstanceAround(Audio::Plugin::CreatePluginFilter());
}

VST3::FUnknown* CreatePlugInstanceAround(Audio::DSP::IFilter* filter)
{
    Audio::Plugin::CAudioPluginDescription description;
    // Stays ahead of the assignments below, which replace what it sets.
    Audio::Plugin::InitPluginDescription(description);
    // Owned by the internals as soon as they are built.
    description.filter = filter;
    description.gui = Audio::Plugin::CreatePluginGUI();
    // Both descriptions have static storage in the module, so the instance only points to them and
    // must not delete them.
    description.productInfo = &Audio::Plugin::GetProductInfo();
    description.packageInfo = &Audio::Plugin::GetPackageInfo();
    description.outputRefreshRate = Audio::Plugin::GetDefaultOutputRefreshRate();
    Audio::Plugin::InitPluginOptions(description.options);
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
