// The built "Pellow Wah" bundle, loaded as a host loads it.

#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "formats/vst3/host/platform/module_library.h"
#include "formats/vst3/host/plugin_instance.h"
#include "formats/vst3/host/plugin_module.h"
#include "formats/vst3/host_objects.h"
#include "formats/vst3/plugin/plugin_entry.h"
#include "formats/vst3/view_interfaces.h"

namespace {

using namespace Orlo;
using namespace Orlo::VST3;
using namespace Orlo::Audio::VST3Host;

const std::string kBundle = ORLO_WAH_VST3_BUNDLE;

TEST(WahModule, ExportsOnlyTheThreeEntryPoints)
{
    Platform::CModuleLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(CPluginModule::GetModuleFile(kBundle), error)) << error;
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(library.GetSymbol(name), nullptr);
    }
    // Windows' registration entries have no use on Linux; library code stays inside the module.
    for (const char* name : {"DllRegisterServer", "DllUnregisterServer",
                             "_ZN4Orlo13CoreUtilities11ShortenTextERKNS_4Core11CCharStringEib",
                             "_ZN7OrloExt11VST3Plugin16GetSubCategoriesEi"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(library.GetSymbol(name), nullptr);
    }
}

TEST(WahModule, CarriesTheFactoryPresetsAndSkinBesideTheModule)
{
    const std::filesystem::path module = CPluginModule::GetModuleFile(kBundle);
    EXPECT_EQ(module.filename(), "Pellow Wah.so");
    EXPECT_EQ(module.parent_path().filename(), "x86_64-linux");
    const std::filesystem::path data = module.parent_path() / "Pellow Wah data";
    EXPECT_TRUE(std::filesystem::is_directory(data / "Presets"));
    // The factory skin with its images, and the About page.
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Skins" / "default.xml"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Skins" / "images" / "knob.svg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "About" / "about.xml"));
}

TEST(WahModule, AnnouncesOneAudioEffectClassOfTheProduct)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    EXPECT_STREQ(module.GetFactoryInfo().vendor, "Tarvo Audio");
    EXPECT_EQ(module.GetFactoryInfo().flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(module.GetClasses().size(), 1u);
    const ClassDescription& effect = module.GetClasses()[0];
    EXPECT_EQ(effect.category, "Audio Module Class");
    EXPECT_EQ(effect.name, "Tarvo's Pellow Wah");
    EXPECT_EQ(effect.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(effect.subCategories, "Fx|Filter");
    EXPECT_EQ(effect.vendor, "Tarvo Audio");
    EXPECT_EQ(effect.version, "1.01");
    EXPECT_EQ(effect.sdkVersion, "VST 3.7.9");
    const Uid expected = Uid::FromWords(0x5A1E770C, 0x934B4E21, 0xB60D2F51, 0x7AC48813);
    EXPECT_EQ(effect.cid, expected);

    // A second call hands out the live factory with one more reference.
    IPluginFactory* factory = module.GetFactory();
    using GetFactoryFunction = IPluginFactory* (*)();
    Platform::CModuleLibrary library;
    ASSERT_TRUE(library.Open(CPluginModule::GetModuleFile(kBundle), error)) << error;
    auto getFactory = reinterpret_cast<GetFactoryFunction>(library.GetSymbol("GetPluginFactory"));
    IPluginFactory* again = getFactory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(again->release(), 1u);

    // The component answers for its controller; there is no controller class.
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(effect.cid.bytes, IComponent::iid.bytes, &object), kResultOk);
    auto component = TPtr<IComponent>::Adopt(static_cast<IComponent*>(object));
    TUID controllerClass{};
    EXPECT_EQ(component->getControllerClassId(controllerClass), kNotImplemented);
    auto first = TPtr<IEditController>::Query(component.Get());
    auto second = TPtr<IEditController>::Query(component.Get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    // The bundle ships its skin: hosts get the plug-in's own editor.
    EXPECT_TRUE(TPtr<IPlugView>::Adopt(first->createView("editor")));
    EXPECT_FALSE(TPtr<IPlugView>::Adopt(first->createView("other")));
}

TEST(WahModule, SubCategoriesFollowTheProductType)
{
    const std::pair<int, const char*> cases[] = {
        {1, "Instrument"}, {2, "Fx|Generator"}, {12, "Fx|Generator"}, {3, "Fx|Analyzer"}, {4, "Fx|Dynamics"},
        {5, "Fx|EQ"}, {6, "Fx|Filter"}, {7, "Fx|Distortion"}, {8, "Fx|Delay"}, {9, "Fx|Reverb"},
        {10, "Fx|Modulation"}, {0, "Fx"}, {11, "Fx"}, {-3, "Fx"}};
    for (const auto& [type, expected] : cases)
        EXPECT_STREQ(OrloExt::VST3Plugin::GetSubCategories(type), expected) << type;
}

// The host library end to end: open, parameters by title and item text, prepare, render, close.
TEST(WahModule, RendersThroughTheHostLibrary)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kBundle, error)) << error;
    auto host = MakeObject<CHostApplication>("tests");
    auto handler = MakeObject<CRecordingComponentHandler>();
    CPluginInstance instance;
    ASSERT_TRUE(instance.Open(module, module.GetClasses()[0], static_cast<IHostApplication*>(host.Get()), handler.Get(), error)) << error;
    EXPECT_EQ(instance.GetParameters().size(), 2120u);

    const std::pair<const char*, const char*> settings[] = {
        {"Lo Peak", "20"}, {"Hi Peak", "20"}, {"Position", "50"}, {"Auto Type", "LFO Wah"}};
    for (const auto& [name, text] : settings) {
        ParameterDescription parameter{};
        ASSERT_TRUE(instance.FindParameter(name, parameter)) << name;
        double normalized = 0.0;
        ASSERT_TRUE(instance.ParseValue(parameter, text, normalized)) << name;
        instance.SetParameter(parameter.id, normalized);
    }
    ASSERT_TRUE(instance.Prepare(44100.0, 256, 2, error)) << error;
    AudioData input;
    input.sampleRate = 44100.0;
    input.channels.assign(2, std::vector<float>(4410));
    for (std::size_t i = 0; i < 4410; ++i)
        input.channels[0][i] = input.channels[1][i] = 0.25f * float(std::sin(2.0 * M_PI * 1000.0 * double(i) / 44100.0));
    AudioData output;
    ASSERT_TRUE(Render(instance, input, output, 256, nullptr, error)) << error;
    ASSERT_EQ(output.channels.size(), 2u);
    ASSERT_EQ(output.GetLength(), 4410);
    // +20 dB peaks around the pedal's position: the tone comes out louder.
    double in = 0.0;
    double out = 0.0;
    for (std::size_t i = 2000; i < 4410; ++i) {
        in += std::fabs(input.channels[0][i]);
        out += std::fabs(output.channels[0][i]);
        ASSERT_TRUE(std::isfinite(output.channels[1][i]));
    }
    EXPECT_GT(out, 2.0 * in);
    instance.Close();
}

} // namespace
