#pragma once

#include <memory>
#include <vector>

#include "audio/pluginhost/hosted_plugin.h"
#include "audio/pluginhost/presets_manager_interface.h"
#include "core/char_string.h"
#include "core/event_provider.h"
#include "core/locks.h"
#include "core/replacing_file.h"

namespace Orlo::Audio::Plugin {

class CAudioPluginInternalsBase;
class CPresetsManager;

// Where the MIDI program jobs send what they decided: the presets manager. Called on the
// shared message-loop thread (or the main thread by option), never on the audio thread.
class IProgramChangeTarget
{
public:
    virtual void SelectProgram(int bank, int program, int channel) = 0;
    virtual void StepBank(int steps) = 0;
    virtual void StepPreset(int steps) = 0;
    virtual ~IProgramChangeTarget() = default;
};

// One preset of the catalogue: a "*.preset" file holding a plug-in state; Load reads it with the
// context "Preset".
class CXMLPresetFile final : public IPreset
{
public:
    CXMLPresetFile(const char* path, int programIndex, CPresetsManager& owner);

    // Null context: "Preset".
    bool Load(const char* context);

    // IPreset
    const char* GetName() const override { return m_name.GetString(); }
    const char* GetPath() const override { return m_path.GetString(); }
    int GetProgramIndex() const override { return m_programIndex; }
    bool Load() override { return Load(nullptr); }

private:
    Core::CCharString m_path;
    Core::CCharString m_name;
    int m_programIndex;
    CPresetsManager& m_owner;
};

// A folder of a preset tree: its sub-folders in scan order and the catalogue positions of the
// presets directly in it.
struct CPresetFolder
{
    Core::CCharString name;
    std::vector<CPresetFolder> children;
    std::vector<int> items;
};

// One scan of a presets folder. Never changed once published: a rescan builds a new catalogue
// and swaps it in, so a reader holding one keeps valid presets.
struct CPresetCatalogue
{
    std::vector<std::unique_ptr<CXMLPresetFile>> presets;
    CPresetFolder root;
    // Program index of the first preset of each user bank (bank b >= 1 starts at bankStarts[b-1]).
    std::vector<int> bankStarts;

    int GetCount() const { return int(presets.size()); }
};

// The catalogue of one instance, its current preset and its banks (bank 0 the factory presets,
// then one bank per first-level sub-folder of the user folder and one for its loose presets).
// Guarded by the internals' presets lock (re-entrant), which is held only over the manager's data
// and never while a load calls out (the editor takes its own lock, then reads the presets):
// file reads and state loads run outside it. Program loads are one at a time under the
// manager's load lock, which nobody else takes.
class CPresetsManager final : public IPresetsManager, public IProgramChangeTarget
{
public:
    // Scans the factory folder, settles the default preset mode, scans the user folder.
    CPresetsManager(CAudioPluginInternalsBase& owner, System::CCriticalSection& lock, const char* factoryFolder,
                    const char* userFolder, int defaultPresetMode);
    CPresetsManager(const CPresetsManager&) = delete;
    CPresetsManager& operator=(const CPresetsManager&) = delete;

    // 1 when the default preset is a factory preset under a folder whose name begins with
    // "Factory", else 0.
    int GetDefaultPresetMode() const { return m_defaultPresetMode; }
    const char* GetFactoryFolder() const { return m_factoryFolder.GetString(); }
    const char* GetUserFolder() const { return m_userFolder.GetString(); }

    // The program list a host shows: factory presets, then user presets.
    int GetProgramCount() const;
    // "" out of range.
    Core::CCharString GetProgramName(int program) const;
    int GetCurrentBank() const;
    // 1 + the number of user banks.
    int GetBankCount() const;
    int GetBankOfProgram(int program) const;
    // Loads the preset of that index, wrapped into the catalogue; true when one was loaded.
    bool LoadProgram(int program);
    // Null context: "Preset". programIndex < 0: looked up from the path.
    bool LoadPreset(const char* path, const char* context, int programIndex);
    void StepPreset(int from, int step);
    void StepBank(int from, int step);
    // A MIDI program change; false when it names no preset.
    bool SelectProgram(int bank, int program);
    void SetCurrentProgram(int program);
    void UpdateCurrentPresetIndex();

    // For the state: the program name and current preset path, under the lock.
    void SetCurrentPresetName(const char* name);
    void SetCurrentPresetPathOnly(const char* path);
    // The current path relative to the root folder holding it ('/' separators) and the root's
    // index (0 factory, 1 user), or the path as it is and -1.
    int MakeRelativeToRoot(Core::CCharString& path) const;
    // A relative path joined to the root of index (the factory folder when out of range).
    void ResolveAgainstRoot(Core::CCharString& path, int index) const;
    void FireProgramChanged() { m_programChanged.Notify(); }

    // IPresetsManager
    CPresetCatalogueRef GetFactoryPresets() const override;
    CPresetCatalogueRef GetUserPresets() const override;
    void RescanUserPresets() override;
    Core::CCharString GetCurrentPresetName() const override;
    Core::CCharString GetCurrentPresetFilePath() const override;
    int GetCurrentProgram() const override;
    void SelectPreviousPreset() override;
    void SelectNextPreset() override;
    Core::IEventProvider* GetProgramChangedEvent() override { return &m_programChanged; }
    bool SetCurrentPresetFilePath(const char* path) override;
    bool SavePresetFile(const char* path, const char* context) override;
    bool LoadPresetFile(const char* path, const char* context) override;
    bool IsInPresetFolders(const char* path) const override;
    // An absolute path of a ".preset" file in the factory or the user presets folder: what a skin
    // or a stored state may make the current preset, which "Save" then writes over.
    bool IsPresetFolderFile(const char* path) const;
    // The same judged by the text alone (normalised, whole components), asking the file system
    // nothing: what a path a project names must pass before it is looked up.
    bool IsPresetFolderText(const char* path) const;
    bool MaySavePresetFile(const char* path) const override;
    bool SaveUserDefault() override;
    bool LoadInitialState() override;
    void RemoveUserDefault() override;

    // IProgramChangeTarget (MIDI program changes and preset and bank steps)
    void SelectProgram(int bank, int program, int channel) override;
    void StepBank(int steps) override;
    void StepPreset(int steps) override;

private:
    // The program index the path has in the catalogue, or -1. Under the lock.
    int FindProgramOfPath(const char* path) const;
    IPreset* GetPresetLocked(int program) const;
    Core::CCharString UserDefaultPath() const;
    // Where a preset save of path may land: the user presets folder, and path itself when the
    // user picked it on this computer.
    CoreUtilities::CWritePlaces WritePlacesFor(const char* path) const;

    CAudioPluginInternalsBase& m_owner;
    System::CCriticalSection& m_lock;
    // Held through a program load (taken before the editor's lock and the presets lock).
    System::CCriticalSection m_loadLock;
    Core::CCharString m_factoryFolder;
    Core::CCharString m_userFolder;
    int m_defaultPresetMode = 0;

    // Under m_lock.
    CPresetCatalogueRef m_factory;
    CPresetCatalogueRef m_user;
    std::shared_ptr<const CXMLPresetFile> m_defaultPreset;
    int m_currentProgram = -1;
    int m_currentBank = 0;
    Core::CCharString m_currentName{"Default Settings"}; // until a preset loads
    Core::CCharString m_currentPath;
    Core::CCharString m_initPath;

    System::CMTEventProvider m_programChanged;
};

} // namespace Orlo::Audio::Plugin
