/*
 * Describes a plug-in to skin markup as named text values, and loads a model from markup that can
 * use them. One AddPluginDefines gathers the values and hands each to a callback; the other stores
 * them in a set of attributes. LoadPluginModelMarkup sends them to a model factory, pre-parses the
 * markup to learn which ids it wants, puts the matching objects within reach of the model, and
 * then parses it in full.
 */
#include "audio/plugin/plugin_defines.h"

#include <string>

#include "appengine/model/model_exposure.h"
#include "appengine/model/skin_model.h"
#include "appengine/model/skin_model_factory.h"
#include "appengine/skin/skin_parser.h"
#include "audio/dsp/filter_product_info.h"
#include "audio/dsp/io_configuration.h"
#include "audio/plugin/builtin_skin_objects.h"
#include "audio/plugin/data_paths.h"
#include "core/named_attributes.h"
#include "system/paths.h"

namespace Orlo::Audio::Plugin {

namespace {

// A per-user folder as markup joins file names to it: '/' separators, ".." resolved, one trailing '/'.
// Empty stays empty.
std::string FolderDefine(const char* folder)
{
    // Null and empty folders give the same empty define and never reach the path calls.
    if (!folder || !*folder)
        return "";
    Core::CCharString path(folder);
    System::NormalizePath(path);
    System::EnsureTrailingBackslash(path);
    return path.GetString();
}

// Counts a missing list as 0, so the count defines below exist whether or not the plug-in has such
// a list.
template <class List> int CountOf(const List* list)
{
    return list ? list->GetCount() : 0;
}

} // namespace

// Calls define before it returns, once for each name. The I/O, product and path names are left
// undefined when their source is null; the other names are given in every case.
void AddPluginDefines(const IPluginGUIConnections& c,
                      const std::function<void(const char* name, const char* value)>& define)
{
    // The text is a temporary that dies when define returns, so a callback must copy what it
    // keeps. The folder defines below work the same way.
    auto count = [&](const char* name, int value) { define(name, std::to_string(value).c_str()); };
    if (const DSP::IProcessInfo* io = c.GetIODescription()) {
        const int index = io->GetDefaultIOConfigurationIndex();
        // The description itself stands in when the default index is out of range. With two
        // configurations, index 1 picks the second, while -1 or 2 keeps the description's own
        // inputs and outputs.
        const DSP::IIOConfiguration* main = io;
        if (index >= 0 && index < io->GetIOConfigurations().GetCount())
            main = io->GetIOConfigurations().GetAt(index);
        count("PLUGIN_AUDIO_INPUTS_COUNT", main->GetInputs().GetCount());
        count("PLUGIN_AUDIO_OUTPUTS_COUNT", main->GetOutputs().GetCount());
    }
    if (const DSP::IConstFilterProductInfo* product = c.GetProductInfo()) {
        // Turns a null product text into an empty one, so these four names are defined whenever
        // there is product info.
        auto text = [&](const char* name, const char* value) { define(name, value ? value : ""); };
        text("PLUGIN_NAME", product->GetName());
        text("PLUGIN_VERSION", product->GetVersion());
        text("PLUGIN_COPYRIGHT", product->GetCopyright());
        text("PLUGIN_MANUFACTURER", product->GetVendor());
    }
    if (const IAudioPluginDataPath* paths = c.GetDataPaths()) {
        define("PLUGIN_USER_DOCUMENTS_PATH", FolderDefine(paths->GetUserDataFolder()).c_str());
        define("PLUGIN_USER_DATA_PATH", FolderDefine(paths->GetUserSettingsFolder()).c_str());
        // The data folder as the paths hold it: no trailing separator.
        define("PLUGIN_DATA_PATH", paths->GetDataFolder());
    }
    count("PLUGIN_INPUT_PARAMS_COUNT", CountOf(c.GetInputParams()));
    count("PLUGIN_INPUT_STRINGS_COUNT", CountOf(c.GetInputStrings()));
    count("PLUGIN_INPUT_CURVES_COUNT", CountOf(c.GetInputCurves()));
    count("PLUGIN_INPUT_SURFACES_COUNT", CountOf(c.GetInputSurfaces()));
    count("PLUGIN_INPUT_CUSTOM_PROPERTIES_COUNT", CountOf(c.GetInputCustomProperties()));
    count("PLUGIN_OUTPUT_PARAMS_COUNT", CountOf(c.GetOutputParams()));
    count("PLUGIN_PRIVATE_OUTPUT_PARAMS_COUNT", CountOf(c.GetPrivateOutputParams()));
    count("PLUGIN_OUTPUT_STRINGS_COUNT", CountOf(c.GetOutputStrings()));
    count("PLUGIN_OUTPUT_CURVES_COUNT", CountOf(c.GetOutputCurves()));
    count("PLUGIN_OUTPUT_SURFACES_COUNT", CountOf(c.GetOutputSurfaces()));
    count("PLUGIN_OUTPUT_CUSTOM_PROPERTIES_COUNT", CountOf(c.GetOutputCustomProperties()));
    define("PLUGIN_FORMAT", c.GetHostFormatName());
    define("PLUGIN_HAS_CPU_METER", c.GetCpuMeter() ? "1" : "0");
    IAudioEngineControl* engine = c.GetEngineControl();
    // The engine is tested first because it may be null; "1" needs both an engine and a transport
    // control.
    define("PLUGIN_HAS_TRANSPORT_CONTROL", engine && engine->GetTransportControl() ? "1" : "0");
    define("PLUGIN_HAS_AUDIO_IO_CONFIG", c.GetSelectedIOConfig() ? "1" : "0");
}

void AddPluginDefines(const IPluginGUIConnections& connections, Containers::INamedAttributes& defines)
{
    AddPluginDefines(connections,
                     [&](const char* name, const char* value) { defines.SetValue(name, value); });
}

bool LoadPluginModelMarkup(const char* path, AppEngine::ISkinModel& model,
                           const IPluginGUIConnections& connections, Core::IMessageLog* log,
                           Core::ICommand* listenerA, Core::ICommand* listenerB,
                           AppEngine::ISkinModel* firstModel, AppEngine::ISkinModel* secondModel,
                           const ModelCallback& hook)
{
    // Declared before the factory, which is given its address, so that it is destroyed after the
    // factory.
    AppEngine::CSkinParser parser(log);
    AppEngine::CSkinModelFactory factory(log, &parser, &model, nullptr);
    AddPluginDefines(connections,
                     [&](const char* name, const char* value) { factory.SetDefine(name, value); });
    // Runs with the plug-in defines already set and before either parse, so what the hook changes
    // in the factory can affect both passes.
    if (hook)
        hook(factory, path);
    // A failure here returns before any built-in or shared object is added to the model.
    if (!factory.PreParseModel(path))
        return false;
    // Read after the pre-parse and used for every source of objects below. It points into the
    // local factory, so it is valid only until this function returns.
    AppEngine::ISkinModelExposure* referenced = &factory.GetWantedIds();
    RegisterBuiltInSkinObjects(connections, model, referenced, listenerA, listenerB, nullptr, nullptr, false);
    // Either model may be null and is then skipped; the first is exposed before the second.
    for (AppEngine::ISkinModel* other : {firstModel, secondModel}) {
        if (other)
            AppEngine::ExposeModelObjects(model, *other, referenced);
    }
    // Comes last so that the built-in objects and those of the other models are in place when the
    // markup is parsed. Its result is the result of the whole load.
    return factory.ParseModel(path, true);
}

} // namespace Orlo::Audio::Plugin
