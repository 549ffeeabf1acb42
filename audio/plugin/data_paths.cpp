/*
 * Works out an instance's paths once, in the constructor, from three roots: the module's file, the
 * user's application data folder and the documents folder. The module title names the settings
 * folder, while the package information supplies vendor, product and sub-folder names, with
 * fallbacks for the first two. Read-only files are joined as plain names, whereas the per-user
 * folders are created on the way.
 */
#include "audio/plugin/data_paths.h"

#include <initializer_list>

#include "audio/plugin/package_info.h"
#include "system/paths.h"
#include "system/special_folders.h"

namespace Orlo::Audio::Plugin {

namespace {

constexpr const char* kDefaultVendor = "Tarvo Audio";

// Null and "" both select the fallback. The result is one of the two pointers, not a copy, so that
// text must outlive its use.
const char* TextOr(const char* text, const char* fallback)
{
    return text && text[0] ? text : fallback;
}

// The module that holds this code (the plug-in's shared object once linked into it).
Core::CCharString OwnModulePath()
{
    // A static object lies inside the module that contains this code, so its address identifies
    // that module rather than the host program.
    static const int kAnchor = 0;
    const System::CModuleFileInfo module(&kAnchor);
    return Core::CCharString(module.GetPath());
}

// A special folder, or "" when the system has none.
Core::CCharString SpecialFolder(int (*get)(char**))
{
    char* folder = nullptr;
    get(&folder);
    return folder ? Core::CCharString(folder, true) : Core::CCharString("");
}

// root / each name, creating every level on the way; normalised, with a trailing separator.
// "" without a root: nothing is created relative to the working folder.
Core::CCharString JoinAndCreate(const char* root, std::initializer_list<const char*> names)
{
    Core::CCharString path(root);
    if (path.IsEmpty())
        return path;
    System::CreateFolder(path.GetString());
    for (const char* name : names) {
        // An empty name adds no level: root "/u" with names "V" and "" gives "/u/V/".
        if (!name || !name[0])
            continue;
        System::AppendToPath(path, name);
        System::CreateFolder(path.GetString());
    }
    System::NormalizePath(path);
    System::EnsureTrailingBackslash(path);
    return path;
}

Core::CCharString Join(const Core::CCharString& folder, const char* name)
{
    Core::CCharString path(folder);
    System::AppendToPath(path, name);
    return path;
}

} // namespace

CAudioPluginDllFilePaths::CAudioPluginDllFilePaths(const IPackageInfo* packageInfo, const char* modulePath,
                                                   const char* appDataFolder, const char* documentsFolder)
{
    // Only null selects the default; an empty path passed by the caller is used as it is. The same
    // holds for the two folder arguments below.
    const Core::CCharString module = modulePath ? Core::CCharString(modulePath) : OwnModulePath();
    const Core::CCharString title(System::GetFileNameWithoutExtension(module.GetString()), true);

    // The data folder is a plain concatenation: the module's folder is kept as the loader gave it.
    if (char* data = System::GetModuleDataFolderPath(module.GetString()))
        m_dataFolder = Core::CCharString(data, true);

    const char* vendor = TextOr(packageInfo ? packageInfo->GetVendorName() : nullptr, kDefaultVendor);

    const Core::CCharString appData =
        appDataFolder ? Core::CCharString(appDataFolder) : SpecialFolder(&System::GetUserAppDataFolder);
    // Uses the module title even when the package has a product name: title "Synth" and vendor "V"
    // give "V/Synth/" under the root, so renaming the module file moves its settings.
    const Core::CCharString settings = JoinAndCreate(appData.GetString(), {vendor, title.GetString()});

    // Without a data folder these members keep their empty text, rather than becoming relative
    // paths such as "Model/model.model".
    if (!m_dataFolder.IsEmpty()) {
        const Core::CCharString model = Join(m_dataFolder, "Model");
        m_modelFile = Join(model, "model.model");
        m_sharedModelFile = Join(model, "shared.model");
        m_globalModelFile = Join(model, "global.model");
        m_manualFile = Join(m_dataFolder, "manual.pdf");
        m_aboutFile = Join(Join(m_dataFolder, "About"), "about.xml");
        // The slash is part of the name because Join, unlike JoinAndCreate, does not ask for a
        // trailing separator, and folder getters promise one.
        m_legalFolder = Join(m_dataFolder, "Legal/");
        m_factorySkinsFolder = Join(m_dataFolder, "Skins/");
        m_defaultSkinFile = Join(m_factorySkinsFolder, "default.xml");
        m_factoryPresetsFolder = Join(m_dataFolder, "Presets/");
    }

    const char* product = TextOr(packageInfo ? packageInfo->GetProductName() : nullptr, title.GetString());
    const char* subFolder = packageInfo ? packageInfo->GetSubFolderName() : nullptr;
    const Core::CCharString documents =
        documentsFolder ? Core::CCharString(documentsFolder) : SpecialFolder(&System::GetUserDocumentsFolder);
    Core::CCharString userData = JoinAndCreate(documents.GetString(), {vendor, product});
    // The sub-folder comes after JoinAndCreate has finished, so the path needs normalising, a new
    // trailing separator and its own creation step below.
    if (!userData.IsEmpty() && subFolder && subFolder[0])
        System::AppendToPath(userData, subFolder);
    System::NormalizePath(userData);
    System::EnsureTrailingBackslash(userData);
    if (!userData.IsEmpty()) {
        System::CreateFolderPath(userData.GetString());
        m_userDataFolder = userData;
        m_userSkinsFolder = JoinAndCreate(userData.GetString(), {"Skins"});
        m_userPresetsFolder = JoinAndCreate(userData.GetString(), {"Presets"});
    }

    m_productKey = vendor;
    m_productKey.Append("_");
    // The key does not fall back to the module title as the folder name does. Vendor "V", no
    // product and sub-folder "S" give "V__S": both underscores stay, so the parts keep their
    // positions.
    m_productKey.Append(packageInfo ? TextOr(packageInfo->GetProductName(), "") : "");
    m_productKey.Append("_");
    m_productKey.Append(subFolder ? subFolder : "");

    if (!settings.IsEmpty()) {
        m_globalSettingsFile = Join(settings, "global.pref");
        m_userSettingsFolder = settings;
    }
}

} // namespace Orlo::Audio::Plugin
