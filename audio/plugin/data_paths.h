#pragma once

#include "core/char_string.h"

namespace Orlo::Audio::Plugin {

class IPackageInfo;

// Where an instance finds its read-only data (beside the module file) and keeps its writable
// files (per-user folders named after the vendor and the product). Paths use '/'; folders end
// with '/'. Every getter returns a stored text ("" when unset, never null) and may be called
// from any thread once the object is built.
class IAudioPluginDataPath
{
public:
    virtual const char* GetModelFile() const = 0;
    virtual const char* GetSharedModelFile() const = 0;
    virtual const char* GetGlobalModelFile() const = 0;
    virtual const char* GetManualFile() const = 0;
    virtual const char* GetAboutFile() const = 0;
    virtual const char* GetDefaultSkinFile() const = 0;
    // Without a trailing separator.
    virtual const char* GetDataFolder() const = 0;
    virtual const char* GetFactoryPresetsFolderPath() const = 0;
    virtual const char* GetFactorySkinsFolder() const = 0;
    virtual const char* GetLegalFolder() const = 0;
    virtual const char* GetGlobalSettingsFile() const = 0;
    virtual const char* GetUserSettingsFolder() const = 0;
    virtual const char* GetUserDataFolder() const = 0;
    virtual const char* GetUserPresetsFolderPath() const = 0;
    virtual const char* GetUserSkinsFolder() const = 0;
    // Vendor, '_', product name, '_', sub-folder name.
    virtual const char* GetProductKey() const = 0;
    virtual ~IAudioPluginDataPath() = default;
};

// The sixteen texts; a derived class fills them.
class CAudioPluginFilePathsBase : public IAudioPluginDataPath
{
public:
    // IAudioPluginDataPath
    const char* GetModelFile() const override { return m_modelFile.GetString(); }
    const char* GetSharedModelFile() const override { return m_sharedModelFile.GetString(); }
    const char* GetGlobalModelFile() const override { return m_globalModelFile.GetString(); }
    const char* GetManualFile() const override { return m_manualFile.GetString(); }
    const char* GetAboutFile() const override { return m_aboutFile.GetString(); }
    const char* GetDefaultSkinFile() const override { return m_defaultSkinFile.GetString(); }
    const char* GetDataFolder() const override { return m_dataFolder.GetString(); }
    const char* GetFactoryPresetsFolderPath() const override { return m_factoryPresetsFolder.GetString(); }
    const char* GetFactorySkinsFolder() const override { return m_factorySkinsFolder.GetString(); }
    const char* GetLegalFolder() const override { return m_legalFolder.GetString(); }
    const char* GetGlobalSettingsFile() const override { return m_globalSettingsFile.GetString(); }
    const char* GetUserSettingsFolder() const override { return m_userSettingsFolder.GetString(); }
    const char* GetUserDataFolder() const override { return m_userDataFolder.GetString(); }
    const char* GetUserPresetsFolderPath() const override { return m_userPresetsFolder.GetString(); }
    const char* GetUserSkinsFolder() const override { return m_userSkinsFolder.GetString(); }
    const char* GetProductKey() const override { return m_productKey.GetString(); }

protected:
    Core::CCharString m_modelFile;
    Core::CCharString m_sharedModelFile;
    Core::CCharString m_globalModelFile;
    Core::CCharString m_manualFile;
    Core::CCharString m_aboutFile;
    Core::CCharString m_defaultSkinFile;
    Core::CCharString m_dataFolder;
    Core::CCharString m_factoryPresetsFolder;
    Core::CCharString m_factorySkinsFolder;
    Core::CCharString m_legalFolder;
    Core::CCharString m_globalSettingsFile;
    Core::CCharString m_userSettingsFolder;
    Core::CCharString m_userDataFolder;
    Core::CCharString m_userPresetsFolder;
    Core::CCharString m_userSkinsFolder;
    Core::CCharString m_productKey;
};

// The paths of the module that holds this code: data folder D = module folder + module title +
// " data"; settings folder = config home / vendor / module title; user data folder = Documents /
// vendor / product (module title without one) / sub-folder. The per-user folders are created
// (failures are silent: readers find files missing). Built once per process.
class CAudioPluginDllFilePaths final : public CAudioPluginFilePathsBase
{
public:
    // packageInfo may be null. The three roots default to the module holding this code, the
    // user's config home and Documents folders; tests pass their own.
    explicit CAudioPluginDllFilePaths(const IPackageInfo* packageInfo, const char* modulePath = nullptr,
                                      const char* appDataFolder = nullptr,
                                      const char* documentsFolder = nullptr);
};

} // namespace Orlo::Audio::Plugin
