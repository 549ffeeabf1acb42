#pragma once

#include "audio/pluginhost/vst2/vst2_abi.h"

namespace Orlo::Test {

// The variant of this build of the test effect (test_vst_module.cpp lists them).
extern const int kTestVstVariant;

// Makes the effect, as its entry points do.
Audio::VSTHost::Vst2::AEffect* CreateTestVst(Audio::VSTHost::Vst2::AudioMasterCallback host);

} // namespace Orlo::Test
