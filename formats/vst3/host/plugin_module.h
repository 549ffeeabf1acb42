#pragma once

#include <string>
#include <vector>

#include "formats/vst3/base_interfaces.h"
#include "formats/vst3/host/platform/module_library.h"

namespace Orlo::Audio::VST3Host {

// A class the module's factory announces, in readable form.
struct ClassDescription
{
    VST3::Uid cid;
    int32_t cardinality;
    std::string category;
    std::string name;
    std::string subCategories;
    std::string vendor;
    std::string version;
    std::string sdkVersion;
};

// A loaded VST 3 module, as a host loads it: the library, its entry call, its factory and the
// classes the factory lists. Unload (also on destruction) releases the factory, calls ModuleExit
// and unloads the library; every instance must be gone before. An exception the module lets
// escape from any of these calls is caught and kept (GetFaultCall): a load fails, an unload goes
// on. Main thread.
class CPluginModule final
{
public:
    // Classes read from a factory at most.
    static constexpr int32_t kMaxClasses = 4096;

    CPluginModule() = default;
    CPluginModule(const CPluginModule&) = delete;
    CPluginModule& operator=(const CPluginModule&) = delete;
    ~CPluginModule() { Unload(); }

    // The module file of a bundle ("X.vst3" gives "X.vst3/Contents/x86_64-linux/X.so"); a path
    // that is not a folder is taken as the module file itself.
    static std::string GetModuleFile(const std::string& path);

    // Loads a bundle or module file. False with one line saying why: unreadable or not a shared
    // library, a missing export (GetPluginFactory, ModuleEntry or ModuleExit), a refused entry
    // call, no factory, an exception escaping a call into the module ("<file>: <call> threw ...").
    bool Load(const std::string& path, std::string& error);
    void Unload();

    VST3::IPluginFactory* GetFactory() const { return m_factory; }
    const VST3::PFactoryInfo& GetFactoryInfo() const { return m_factoryInfo; }
    const std::vector<ClassDescription>& GetClasses() const { return m_classes; }
    // The first class of the category (and of that name, when one is given); null when none.
    const ClassDescription* FindClass(const std::string& category, const std::string& name = {}) const;

    // The first call into the module since Load began that let an exception escape ("ModuleEntry",
    // "getClassInfo2", "ModuleExit"...), and the exception's text; both empty when none did.
    const std::string& GetFaultCall() const { return m_faultCall; }
    const std::string& GetFaultText() const { return m_faultText; }

private:
    bool ReadClasses();
    template <class F> bool Call(const char* name, F&& call) noexcept;

    Platform::CModuleLibrary m_library;
    VST3::ModuleExitProc m_exit = nullptr;
    VST3::IPluginFactory* m_factory = nullptr; // one reference, released by Unload
    VST3::PFactoryInfo m_factoryInfo{};
    std::vector<ClassDescription> m_classes;
    std::string m_faultCall;
    std::string m_faultText;
};

} // namespace Orlo::Audio::VST3Host
