/*
 * Loads real VST 3 test bundles and checks path resolution, the class list, unloading and refused
 * loads. Load turns the given path into a module file, opens it and calls its entry points; a
 * failure returns false, puts the reason in the caller's string and leaves no factory. The
 * throwing cases steer the test plugin through an environment variable, which the whole process
 * shares. Two tests bypass Load to inspect the bundle's data folder and the library's exported
 * symbols.
 */
#include "formats/vst3/host/plugin_module.h"

#include <filesystem>
#include <string>

#include <stdlib.h>

#include <gtest/gtest.h>

using namespace Orlo::Audio::VST3Host;

namespace {

const std::string kTestGain = ORLO_TEST_VST3_DIR "/Orlo Test Gain.vst3";

TEST(CPluginModule, FindsTheModuleFileInsideABundleAndTakesAnyOtherPathAsTheFile)
{
    const std::string module = kTestGain + "/Contents/x86_64-linux/Orlo Test Gain.so";
    EXPECT_EQ(CPluginModule::GetModuleFile(kTestGain), module);
    // std::filesystem sees an empty file name after a trailing slash, while the .so is expected
    // under the bundle's own stem, so the slash must not reach the name lookup.
    EXPECT_EQ(CPluginModule::GetModuleFile(kTestGain + "/"), module);
    EXPECT_EQ(CPluginModule::GetModuleFile(module), module);
    EXPECT_EQ(CPluginModule::GetModuleFile("/no/such.vst3"), "/no/such.vst3");
}

TEST(CPluginModule, LoadsABundleAndListsItsClasses)
{
    CPluginModule module;
    std::string error;
    ASSERT_TRUE(module.Load(kTestGain, error)) << error;
    EXPECT_STREQ(module.GetFactoryInfo().vendor, "Orlo Tests");
    ASSERT_EQ(module.GetClasses().size(), 10u); // eight audio classes, two controllers
    // Eight audio classes share this category; without a name the lookup has to settle on Test
    // Gain.
    const ClassDescription* effect = module.FindClass("Audio Module Class");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->name, "Test Gain");
    EXPECT_EQ(effect->cardinality, 0x7FFFFFFF);
    EXPECT_EQ(effect->subCategories, "Fx");
    EXPECT_EQ(effect->sdkVersion, "VST 3.7.9");
    EXPECT_NE(module.FindClass("Audio Module Class", "Test Gain Joint"), nullptr);
    EXPECT_EQ(module.FindClass("Audio Module Class", "Nothing"), nullptr);
    // Unload empties the class list, so a pointer from FindClass, such as effect, must not be used
    // after it.
    module.Unload();
    EXPECT_EQ(module.GetFactory(), nullptr);
    EXPECT_TRUE(module.GetClasses().empty());
}

// An exception out of the module's own calls is caught: a load fails with the file and the call,
// an unload goes on to unload the library.
TEST(CPluginModule, AThrowFromTheModulesCallsFailsTheLoadAndEndsNoUnload)
{
    for (const char* call : {"ModuleEntry", "GetPluginFactory", "ModuleExit"}) {
        SCOPED_TRACE(call);
        setenv("ORLO_TEST_VST3_THROW", call, 1);
        CPluginModule module;
        std::string error;
        const bool loaded = module.Load(kTestGain, error);
        // The variable is gone before Unload runs, yet the ModuleExit case still expects a throw
        // there, so the test plugin has to pick up its orders during Load.
        unsetenv("ORLO_TEST_VST3_THROW");
        const bool atExit = std::string(call) == "ModuleExit";
        EXPECT_EQ(loaded, atExit) << error;
        if (!atExit) {
            EXPECT_EQ(error, CPluginModule::GetModuleFile(kTestGain) + ": " + call +
                                 " threw an exception: " + call + " fails on purpose");
            EXPECT_EQ(module.GetFactory(), nullptr);
        }
        // After a failed load this call must keep the fault that Load recorded; in the ModuleExit
        // case it is the call that records one.
        module.Unload();
        EXPECT_EQ(module.GetFaultCall(), call);
        EXPECT_EQ(module.GetFaultText(), std::string(call) + " fails on purpose");
    }
}

TEST(CPluginModule, TheBundleCarriesItsDataFolderBesideTheModule)
{
    const std::filesystem::path module = CPluginModule::GetModuleFile(kTestGain);
    const std::filesystem::path data = module.parent_path() / "Orlo Test Gain data";
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "Presets" / "Quiet.preset"));
}

TEST(CPluginModule, TheModuleExportsOnlyItsThreeEntryPoints)
{
    Platform::CModuleLibrary library;
    std::string error;
    ASSERT_TRUE(library.Open(CPluginModule::GetModuleFile(kTestGain), error)) << error;
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(library.GetSymbol(name), nullptr);
    }
    // Library code linked into the module stays inside it.
    for (const char* name : {"_ZN4Orlo13CoreUtilities11ShortenTextERKNS_4Core11CCharStringEib",
                             "_ZN4Orlo4VST316GetModuleFactoryEPFPNS0_14CPluginFactoryEvE"}) {
        SCOPED_TRACE(name);
        // Null also comes back for a name that no longer exists, so these mangled names must
        // follow a change to either function's name, namespace or parameters, or the check proves
        // nothing.
        EXPECT_EQ(library.GetSymbol(name), nullptr);
    }
}

TEST(CPluginModule, RefusesWhatIsNotAUsableModuleWithOneLineSayingWhy)
{
    struct Case
    {
        const char* name;
        // Load gets the paths as they stand, so the cases fail at different stages: no file, a
        // file that is no library, and a library that lacks an entry point.
        std::string path;
        const char* expected;
    };
    const Case cases[] = {
        {"missing file", "/no/such/Plugin.vst3", "No such file"},
        {"not a shared library", ORLO_TEST_VST3_DIR "/../../CMakeCache.txt", "CMakeCache.txt"},
        {"missing export", ORLO_TEST_VST3_DIR "/Orlo Missing Exit.vst3", "does not export ModuleExit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPluginModule module;
        std::string error;
        EXPECT_FALSE(module.Load(c.path, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        EXPECT_EQ(module.GetFactory(), nullptr);
    }
}

} // namespace
