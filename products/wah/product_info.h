#pragma once

#include "audio/dsp/filter_product_info.h"
#include "audio/plugin/package_info.h"

namespace Orlo::Audio::Plugin {

// The module's descriptions of the plug-in, built when the module loads; never null.
const DSP::IConstFilterProductInfo& GetProductInfo();
const IPackageInfo& GetPackageInfo();

} // namespace Orlo::Audio::Plugin
