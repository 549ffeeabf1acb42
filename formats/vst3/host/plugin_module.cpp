#include "formats/vst3/host/plugin_module.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "formats/vst3/string128.h"

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;

std::string CPluginModule::GetModuleFile(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_directory(path, error))
        return path;
    std::filesystem::path bundle(path);
    if (!bundle.has_filename())
        bundle = bundle.parent_path();
    return (bundle / kBundleModuleFolder / bundle.stem()).string() + ".so";
}

bool CPluginModule::Load(const std::string& path, std::string& error)
{
    Unload();
    const std::string file = GetModuleFile(path);
    if (!m_library.Open(file, error))
        return false;
    auto getFactory = reinterpret_cast<GetFactoryProc>(m_library.GetSymbol(kGetFactoryProcName));
    auto entry = reinterpret_cast<ModuleEntryProc>(m_library.GetSymbol(kModuleEntryProcName));
    auto exit = reinterpret_cast<ModuleExitProc>(m_library.GetSymbol(kModuleExitProcName));
    const char* missing = !getFactory ? kGetFactoryProcName : !entry ? kModuleEntryProcName
                                                            : !exit ? kModuleExitProcName : nullptr;
    if (missing) {
        error = file + " does not export " + missing;
        m_library.Close();
        return false;
    }
    if (!entry(m_library.GetHandle())) {
        error = file + ": ModuleEntry failed";
        m_library.Close();
        return false;
    }
    m_exit = exit;
    m_factory = getFactory();
    if (!m_factory) {
        error = file + ": GetPluginFactory gave no factory";
        Unload();
        return false;
    }
    m_factory->getFactoryInfo(&m_factoryInfo);
    ReadClasses();
    return true;
}

void CPluginModule::ReadClasses()
{
    m_classes.clear();
    auto factory2 = TPtr<IPluginFactory2>::Query(m_factory);
    // A count beyond any real module is the factory's nonsense: the list stops at the cap.
    const int32 count = std::min(m_factory->countClasses(), kMaxClasses);
    for (int32 i = 0; i < count; ++i) {
        ClassDescription description{};
        PClassInfo2 info2{};
        PClassInfo info{};
        if (factory2 && factory2->getClassInfo2(i, &info2) == kResultOk) {
            std::memcpy(description.cid.bytes, info2.cid, 16);
            description.cardinality = info2.cardinality;
            description.category = FieldText(info2.category, sizeof(info2.category));
            description.name = FieldText(info2.name, sizeof(info2.name));
            description.subCategories = FieldText(info2.subCategories, sizeof(info2.subCategories));
            description.vendor = FieldText(info2.vendor, sizeof(info2.vendor));
            description.version = FieldText(info2.version, sizeof(info2.version));
            description.sdkVersion = FieldText(info2.sdkVersion, sizeof(info2.sdkVersion));
        } else if (m_factory->getClassInfo(i, &info) == kResultOk) {
            std::memcpy(description.cid.bytes, info.cid, 16);
            description.cardinality = info.cardinality;
            description.category = FieldText(info.category, sizeof(info.category));
            description.name = FieldText(info.name, sizeof(info.name));
        } else {
            continue;
        }
        m_classes.push_back(description);
    }
}

const ClassDescription* CPluginModule::FindClass(const std::string& category, const std::string& name) const
{
    for (const ClassDescription& description : m_classes)
        if (description.category == category && (name.empty() || description.name == name))
            return &description;
    return nullptr;
}

void CPluginModule::Unload()
{
    if (m_factory)
        m_factory->release();
    m_factory = nullptr;
    m_classes.clear();
    m_factoryInfo = {};
    if (m_exit)
        m_exit();
    m_exit = nullptr;
    m_library.Close();
}

} // namespace Orlo::Audio::VST3Host
