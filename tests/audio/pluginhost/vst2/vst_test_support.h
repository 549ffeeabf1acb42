#pragma once

#include <memory>
#include <string>

#include "audio/pluginhost/vst2/vst_plugin_adapter.h"

namespace Orlo::Test {

// The path of a test effect module built beside the tests.
inline std::string TestVSTModule(const char* name)
{
    return std::string(ORLO_TEST_VST_DIR) + "/" + name + ".so";
}

inline std::unique_ptr<Audio::VSTHost::CVSTPluginAdapter> OpenTestVST(const char* name, int32_t id = 0)
{
    return std::unique_ptr<Audio::VSTHost::CVSTPluginAdapter>(
        Audio::VSTHost::CreateVSTPlugin(TestVSTModule(name).c_str(), id));
}

} // namespace Orlo::Test
