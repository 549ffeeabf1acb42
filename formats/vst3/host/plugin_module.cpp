/*
 * Loads a VST 3 module's shared library, enters it, takes its factory and copies the factory's
 * class list into plain descriptions. Load goes through library, exports, entry call, factory,
 * factory info and classes in that order, and Unload undoes whatever was reached, from the factory
 * back to the library. Calls through the exports and the factory run inside Call, which turns an
 * escaping exception into false and keeps the first one in the fault strings. Load builds its
 * error line from those strings, so they must survive the Unload that follows a failure.
 */
#include "formats/vst3/host/plugin_module.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>

#include "formats/vst3/string128.h"

namespace Orlo::Audio::VST3Host {

using namespace Orlo::VST3;

std::string CPluginModule::GetModuleFile(const std::string& path)
{
    std::error_code error;
    // With an error code this test does not throw; a path that does not exist counts as no folder,
    // is returned unchanged and fails later when the library is opened.
    if (!std::filesystem::is_directory(path, error))
        return path;
    std::filesystem::path bundle(path);
    // "X.vst3/" has an empty file name, and so would have an empty stem; its parent path is
    // "X.vst3".
    if (!bundle.has_filename())
        bundle = bundle.parent_path();
    // The suffix is appended as text, so a dot inside the name survives: "X.1.vst3" has the stem
    // "X.1" and gives "X.1.so".
    return (bundle / kBundleModuleFolder / bundle.stem()).string() + ".so";
}

// Runs a call into the module's code; false when an exception escaped it (the first is kept).
template <class F> bool CPluginModule::Call(const char* name, F&& call) noexcept
{
    // Kept inside the handler: the exception's text goes with it.
    auto keep = [&](const char* what) noexcept {
        // Later faults, such as one from the clean-up after a failed load, must not hide the first
        // cause.
        if (!m_faultCall.empty())
            return;
        // Copying the strings may itself throw, which would end the process inside this noexcept
        // lambda.
        try {
            m_faultCall = name;
            m_faultText = what ? what : "";
        } catch (...) {
            // Out of memory: the call still failed.
        }
    };
    try {
        call();
        return true;
    } catch (const std::exception& exception) {
        keep(exception.what());
    } catch (...) {
        keep(nullptr);
    }
    return false;
}

bool CPluginModule::Load(const std::string& path, std::string& error)
{
    Unload();
    // Cleared only after Unload, because letting go of the previous module can record a fault that
    // does not belong to this load.
    m_faultCall.clear();
    m_faultText.clear();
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
    // Call has already copied the exception's text into m_faultText, so the message does not
    // depend on the module that Unload removes.
    auto threw = [&] {
        error = file + ": " + m_faultCall + " threw an exception";
        if (!m_faultText.empty())
            error += ": " + m_faultText;
        Unload();
        return false;
    };
    // An entry that refuses, or throws, was never entered: no ModuleExit.
    bool entered = false;
    if (!Call(kModuleEntryProcName, [&] { entered = entry(m_library.GetHandle()); }))
        return threw();
    if (!entered) {
        error = file + ": ModuleEntry failed";
        m_library.Close();
        return false;
    }
    // Set only once the entry call has accepted, since Unload calls ModuleExit whenever m_exit is
    // set.
    m_exit = exit;
    if (!Call(kGetFactoryProcName, [&] { m_factory = getFactory(); }))
        return threw();
    if (!m_factory) {
        error = file + ": GetPluginFactory gave no factory";
        Unload();
        return false;
    }
    // ReadClasses gives false only when a call threw, so threw() has a fault to report here too.
    if (!Call("getFactoryInfo", [&] { m_factory->getFactoryInfo(&m_factoryInfo); }) || !ReadClasses())
        return threw();
    return true;
}

// Asks for each class through getClassInfo2 where the factory offers it, and through getClassInfo
// otherwise or when the first call refuses. After a fault the list may be partly filled; Load then
// clears it through Unload.
bool CPluginModule::ReadClasses()
{
    m_classes.clear();
    void* object = nullptr;
    if (!Call("queryInterface", [&] { m_factory->queryInterface(IPluginFactory2::iid.bytes, &object); }))
        return false;
    auto* factory2 = static_cast<IPluginFactory2*>(object);
    // A count beyond any real module is the factory's nonsense: the list stops at the cap.
    int32 count = 0;
    // A negative count passes the cap unchanged, and the loop below then does not run.
    bool ok = Call("countClasses", [&] { count = std::min(m_factory->countClasses(), kMaxClasses); });
    for (int32 i = 0; ok && i < count; ++i) {
        ClassDescription description{};
        PClassInfo2 info2{};
        PClassInfo info{};
        tresult result = kResultFalse;
        if (factory2)
            ok = Call("getClassInfo2", [&] { result = factory2->getClassInfo2(i, &info2); });
        if (ok && result == kResultOk) {
            std::memcpy(description.cid.bytes, info2.cid, 16);
            description.cardinality = info2.cardinality;
            description.category = FieldText(info2.category, sizeof(info2.category));
            description.name = FieldText(info2.name, sizeof(info2.name));
            description.subCategories = FieldText(info2.subCategories, sizeof(info2.subCategories));
            description.vendor = FieldText(info2.vendor, sizeof(info2.vendor));
            description.version = FieldText(info2.version, sizeof(info2.version));
            description.sdkVersion = FieldText(info2.sdkVersion, sizeof(info2.sdkVersion));
        } else if (ok && Call("getClassInfo", [&] { result = m_factory->getClassInfo(i, &info); }) &&
                   result == kResultOk) {
            std::memcpy(description.cid.bytes, info.cid, 16);
            description.cardinality = info.cardinality;
            description.category = FieldText(info.category, sizeof(info.category));
            description.name = FieldText(info.name, sizeof(info.name));
        } else {
            // Load emptied m_faultCall and an earlier fault would already have stopped the loop,
            // so text here means getClassInfo threw. A class that is merely refused is skipped and
            // reading goes on.
            ok = ok && m_faultCall.empty();
            continue;
        }
        m_classes.push_back(description);
    }
    // The module's calls go through the guard, also the release of what it handed out.
    if (factory2 && !Call("release", [&] { factory2->release(); }))
        ok = false;
    return ok;
}

// The pointer leads into m_classes and is valid only until the next Load or Unload.
const ClassDescription* CPluginModule::FindClass(const std::string& category, const std::string& name) const
{
    for (const ClassDescription& description : m_classes)
        if (description.category == category && (name.empty() || description.name == name))
            return &description;
    return nullptr;
}

void CPluginModule::Unload()
{
    // Each step is taken even when the one before threw: the library must go in any case.
    if (m_factory)
        Call("release", [&] { m_factory->release(); });
    // Cleared even when release threw, so that a second Unload does not release the factory again.
    m_factory = nullptr;
    m_classes.clear();
    m_factoryInfo = {};
    if (m_exit)
        Call(kModuleExitProcName, [&] { m_exit(); });
    m_exit = nullptr;
    m_library.Close();
}

} // namespace Orlo::Audio::VST3Host
