/*
 * Turns a product description into what a VST3 host reads when it scans the module: a factory
 * offering one audio class, with texts taken from the product and sub-categories chosen by its
 * type number. The factory is returned with its class already registered, so it can be queried at
 * once. Module exit is separate: it closes the window layer and touches no factory.
 */
#include "formats/vst3/plugin/plugin_entry.h"

#include <cstring>

#include "audio/dsp/filter_product_info.h"
#include "formats/vst3/string128.h"
#include "win32/window_driver.h"

namespace OrloExt::VST3Plugin {

using namespace Orlo;
using namespace Orlo::VST3;

const char* GetSubCategories(int productType)
{
    switch (productType) {
    case 1:
        return "Instrument";
    case 2:
    case 12:
        return "Fx|Generator";
    case 3:
        return "Fx|Analyzer";
    case 4:
        return "Fx|Dynamics";
    case 5:
        return "Fx|EQ";
    case 6:
        return "Fx|Filter";
    case 7:
        return "Fx|Distortion";
    case 8:
        return "Fx|Delay";
    case 9:
        return "Fx|Reverb";
    case 10:
        return "Fx|Modulation";
    default:
        // Type 11 has no case of its own and lands here with the unknown types.
        return "Fx";
    }
}

CPluginFactory* CreatePluginFactory(const Audio::DSP::IConstFilterProductInfo& product, const char* classId,
                                    CreateInstanceFunction create)
{
    PFactoryInfo factoryInfo;
    // Cleared first, so the fields not set below reach the host as empty text.
    std::memset(&factoryInfo, 0, sizeof(factoryInfo));
    CopyAscii(factoryInfo.vendor, PFactoryInfo::kNameSize, product.GetVendor());
    factoryInfo.flags = PFactoryInfo::kUnicode;
    auto* factory = new CPluginFactory(factoryInfo);

    PClassInfo2 classInfo;
    std::memset(&classInfo, 0, sizeof(classInfo));
    // The class id is raw bytes, not text: classId must point to at least sizeof(cid) of them, and
    // zero bytes among them are copied too.
    std::memcpy(classInfo.cid, classId, sizeof(classInfo.cid));
    classInfo.cardinality = PClassInfo::kManyInstances;
    CopyAscii(classInfo.category, PClassInfo::kCategorySize, "Audio Module Class");
    CopyAscii(classInfo.name, PClassInfo::kNameSize, product.GetName());
    classInfo.classFlags = 0;
    CopyAscii(classInfo.subCategories, PClassInfo2::kSubCategoriesSize,
              GetSubCategories(product.GetProductType()));
    CopyAscii(classInfo.vendor, PClassInfo2::kVendorSize, product.GetVendor());
    CopyAscii(classInfo.version, PClassInfo2::kVersionSize, product.GetVersion() ? product.GetVersion() : "");
    CopyAscii(classInfo.sdkVersion, PClassInfo2::kVersionSize, "VST 3.7.9");
    // The factory keeps its own copy of classInfo; create will be called with a null context.
    factory->RegisterClass(classInfo, create, nullptr);
    return factory;
}

bool ExitModule()
{
    // Refused while a window of ours lives (a host that exits the module too early): it closes
    // at the process's exit then.
    Orlo::Win32::CloseWindowLayer();
    return true;
}

} // namespace OrloExt::VST3Plugin
