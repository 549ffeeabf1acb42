#include "products/wah/product_info.h"

namespace Orlo::Audio::Plugin {

namespace {

constexpr const char* kLegalNotice = "Copyright Tarvo Audio. All rights reserved.";

// Static storage: built with the module, before any host call.
const DSP::CFilterProductInfo gProductInfo("Tarvo Audio", "Tarvo's Pellow Wah", "1.01", kLegalNotice, "", 6,
                                           "QV Pellow Wah");
const CPackageInfo gPackageInfo("Tarvo Audio", "Tarvo's Pellow Wah", "");

} // namespace

const DSP::IConstFilterProductInfo& GetProductInfo()
{
    return gProductInfo;
}

const IPackageInfo& GetPackageInfo()
{
    return gPackageInfo;
}

} // namespace Orlo::Audio::Plugin
