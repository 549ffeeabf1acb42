// One variant of the test effect: its number and its entry points (no entry at all in variant 10,
// only "main" in variant 2). The effect's code, test_vst_module.cpp, is compiled once for all.
#include "tests/audio/pluginhost/vst2/test_vst_module.h"

using namespace Orlo::Audio::VSTHost::Vst2;

const int Orlo::Test::kTestVstVariant = TEST_VST_VARIANT;

namespace {
int g_entryCalls = 0;
} // namespace

// How often the host called the entry since the module was loaded: the loader tests count it.
extern "C" __attribute__((visibility("default"))) int TestVstEntryCalls()
{
    return g_entryCalls;
}

#if TEST_VST_VARIANT != 10
#if TEST_VST_VARIANT != 2
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(AudioMasterCallback host)
{
    ++g_entryCalls;
    return Orlo::Test::CreateTestVst(host);
}
#endif
extern "C" __attribute__((visibility("default"))) AEffect*
main_entry(AudioMasterCallback host) __asm__("main");
extern "C" AEffect* main_entry(AudioMasterCallback host)
{
    ++g_entryCalls;
    return Orlo::Test::CreateTestVst(host);
}
#endif
